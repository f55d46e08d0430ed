// The algorithm-pair table (resource 600/100003): combined signature algorithms and the
// digest and scheme they are made of.

#include "objects/alg_pair.h"

#include "objects/cr_internal.h"
#include "objects/objects_items.h"
#include "dispatch/providers.h"
#include "base/status.h"

namespace {

// {combined; digest; scheme}, ending with a row of zeros.
constexpr ZI_ALG_PAIR kPairs[] = {
    {Z_ALG_SHA1_RSA, Z_ALG_SHA1, Z_ALG_RSA_PKCS1},
    {Z_ALG_SHA1_RSA_RAW, Z_ALG_SHA1, Z_ALG_RSA_PKCS1_RAW},
    {Z_ALG_SHA224_RSA, Z_ALG_SHA224, Z_ALG_RSA_PKCS1},
    {Z_ALG_SHA256_RSA, Z_ALG_SHA256, Z_ALG_RSA_PKCS1},
    {Z_ALG_SHA384_RSA, Z_ALG_SHA384, Z_ALG_RSA_PKCS1},
    {Z_ALG_SHA512_RSA, Z_ALG_SHA512, Z_ALG_RSA_PKCS1},
    {Z_ALG_SHA1_RSA_X931, Z_ALG_SHA1, Z_ALG_RSA_X931},
    {Z_ALG_SHA256_RSA_X931, Z_ALG_SHA256, Z_ALG_RSA_X931},
    {Z_ALG_SHA384_RSA_X931, Z_ALG_SHA384, Z_ALG_RSA_X931},
    {Z_ALG_SHA512_RSA_X931, Z_ALG_SHA512, Z_ALG_RSA_X931},
    {Z_ALG_SHA256_RSA_PSS, Z_ALG_SHA256, Z_ALG_RSA_PSS},
    {Z_ALG_SHA1_RSA_PSS, Z_ALG_SHA1, Z_ALG_RSA_PSS_SHA1},
    {Z_ALG_SHA384_RSA_PSS, Z_ALG_SHA384, Z_ALG_RSA_PSS_SHA384},
    {Z_ALG_SHA512_RSA_PSS, Z_ALG_SHA512, Z_ALG_RSA_PSS_SHA512},
    {Z_ALG_SHA224_RSA_PSS, Z_ALG_SHA224, Z_ALG_RSA_PSS_SHA224},
    {Z_ALG_MD2_RSA, Z_ALG_MD2, Z_ALG_RSA_PKCS1},
    {Z_ALG_MD5_RSA, Z_ALG_MD5, Z_ALG_RSA_PKCS1},
    {Z_ALG_SHA1_DSA, Z_ALG_SHA1, Z_ALG_DSA},
    {Z_ALG_SHA224_DSA, Z_ALG_SHA224, Z_ALG_DSA},
    {Z_ALG_SHA256_DSA, Z_ALG_SHA256, Z_ALG_DSA},
    {Z_ALG_SHA384_DSA, Z_ALG_SHA384, Z_ALG_DSA},
    {Z_ALG_SHA512_DSA, Z_ALG_SHA512, Z_ALG_DSA},
    {Z_ALG_SHA1_ECDSA, Z_ALG_SHA1, Z_ALG_ECDSA},
    {Z_ALG_SHA224_ECDSA, Z_ALG_SHA224, Z_ALG_ECDSA},
    {Z_ALG_SHA256_ECDSA, Z_ALG_SHA256, Z_ALG_ECDSA},
    {Z_ALG_SHA384_ECDSA, Z_ALG_SHA384, Z_ALG_ECDSA},
    {Z_ALG_SHA512_ECDSA, Z_ALG_SHA512, Z_ALG_ECDSA},
    {0, 0, 0},
};

// The getter hands out the data field unchanged and fetchTable reads it as ZI_ALG_PAIR rows, so
// the two must stay in step.
constexpr Z_RES_ITEM kPairItem = {ZI_RES_CR_GLUE, ZI_RES_CR_ALG_PAIRS, 0, &ZI_PROVIDER_DEFAULT,
                                  zi_alg_pair_table_get, nullptr, kPairs};

// Finds the pair item through the context's resource lookup, then asks the item for its extra
// data. The caller borrows the rows and must not free them.
[[nodiscard]] int fetchTable(Z_CR_CTX* ctx, const ZI_ALG_PAIR** out) {
    const Z_RES_ITEM* item = nullptr;
    int rc = Z_CR_CTX_get_resource(ctx, nullptr, ZI_RES_CR_GLUE, ZI_RES_CR_ALG_PAIRS, 0, nullptr, 0, nullptr, &item);
    if (rc != 0) return rc;
    return Z_RES_ITEM_get_extra(item, out);
}

}  // namespace

// Gives item->data itself, not a copy; for kPairItem that is the static kPairs. With any other
// request, out is left untouched.
int zi_alg_pair_table_get(const Z_RES_ITEM* item, std::int32_t request, void* out) {
    if (request != ZI_RES_REQ_EXTRA) return Z_ERR_NOT_SUPPORTED;
    *static_cast<const void**>(out) = item->data;
    return 0;
}

const Z_RES_ITEM* zi_alg_pair_item() { return &kPairItem; }

// All three pointers are read as well as written, so none may be null. They change only on a hit,
// when the whole row is copied back.
int zi_alg_pair_lookup(const ZI_ALG_PAIR* table, std::int32_t* combined, std::int32_t* first, std::int32_t* second) {
    // The zero row is the only bound: a table without it would be read past its end, and rows
    // placed after it would never be found.
    for (const ZI_ALG_PAIR* row = table; row->combined != 0; ++row) {
        // For example, *combined 0 with Z_ALG_SHA256 and Z_ALG_RSA_PKCS1 passes three rows and
        // stops at the fourth, Z_ALG_SHA256_RSA. With a non-zero *combined the other two inputs
        // are ignored.
        bool hit = *combined != 0 ? row->combined == *combined : row->first == *first && row->second == *second;
        if (!hit) continue;
        *combined = row->combined;
        *first = row->first;
        *second = row->second;
        return 0;
    }
    return Z_ERR_NOT_SUPPORTED;
}

// Both halves must match one row exactly. Z_ALG_SHA256 goes with Z_ALG_RSA_PSS, but Z_ALG_SHA384
// needs Z_ALG_RSA_PSS_SHA384, so Z_ALG_SHA384 with plain Z_ALG_RSA_PSS gives Z_ERR_NOT_SUPPORTED.
// Except after a null argument, *out is 0 on failure.
int Z_CR_CTX_alg_from_pair(Z_CR_CTX* ctx, std::int32_t first, std::int32_t second, std::int32_t* out) {
    if (ctx == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    *out = 0;
    const ZI_ALG_PAIR* table = nullptr;
    int rc = fetchTable(ctx, &table);
    if (rc != 0) return rc;
    // Zero selects the search by pair. The lookup writes back into first and second too, which are
    // this function's own copies.
    std::int32_t combined = 0;
    rc = zi_alg_pair_lookup(table, &combined, &first, &second);
    if (rc == 0) *out = combined;
    return rc;
}

// The reverse of Z_CR_CTX_alg_from_pair. Both outputs are cleared once the pointers are checked,
// so a later failure leaves two zeros and never half a pair.
int Z_CR_CTX_alg_to_pair(Z_CR_CTX* ctx, std::int32_t combined, std::int32_t* first, std::int32_t* second) {
    if (ctx == nullptr || first == nullptr || second == nullptr) return Z_ERR_NULL_ARG;
    *first = 0;
    *second = 0;
    // Combined id 0 would ask for the reverse search; as a combined id it names nothing.
    if (combined == 0) return Z_ERR_NOT_SUPPORTED;
    const ZI_ALG_PAIR* table = nullptr;
    int rc = fetchTable(ctx, &table);
    if (rc != 0) return rc;
    // These only receive the result; with a non-zero combined id their starting values play no
    // part in the match.
    std::int32_t a = 0, b = 0;
    rc = zi_alg_pair_lookup(table, &combined, &a, &b);
    if (rc == 0) *first = a, *second = b;
    return rc;
}
