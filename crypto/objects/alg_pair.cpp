// The algorithm-pair table (resource 600/100003): combined signature algorithms and the
// digest and scheme they are made of.

#include "objects/alg_pair.h"

#include "objects/cr_internal.h"
#include "dispatch/default_items.h"
#include "dispatch/providers.h"
#include "base/status.h"

namespace {

// {combined; digest; scheme}, ending with a row of zeros.
constexpr ZI_ALG_PAIR kPairs[] = {
    {65, 64, 6},          // SHA1_RSA
    {10101, 64, 10002},   // SHA1_RSA_RAW
    {133, 165, 6},        // SHA224_RSA
    {130, 162, 6},        // SHA256_RSA
    {131, 163, 6},        // SHA384_RSA
    {132, 164, 6},        // SHA512_RSA
    {10102, 64, 10003},   // SHA1_RSA_X931
    {10103, 162, 10003},  // SHA256_RSA_X931
    {10104, 163, 10003},  // SHA384_RSA_X931
    {10105, 164, 10003},  // SHA512_RSA_X931
    {10107, 162, 10106},  // SHA256_RSA_PSS
    {10109, 64, 10108},   // SHA1_RSA_PSS
    {10111, 163, 10110},  // SHA384_RSA_PSS
    {10113, 164, 10112},  // SHA512_RSA_PSS
    {10115, 165, 10114},  // SHA224_RSA_PSS
    {7, 3, 6},            // MD2_RSA
    {8, 4, 6},            // MD5_RSA
    {113, 64, 116},       // SHA1_DSA
    {273, 165, 116},      // SHA224_DSA
    {274, 162, 116},      // SHA256_DSA
    {275, 163, 116},      // SHA384_DSA
    {276, 164, 116},      // SHA512_DSA
    {179, 64, 10204},     // SHA1_ECDSA
    {233, 165, 10204},    // SHA224_ECDSA
    {234, 162, 10204},    // SHA256_ECDSA
    {235, 163, 10204},    // SHA384_ECDSA
    {236, 164, 10204},    // SHA512_ECDSA
    {0, 0, 0},
};

constexpr Z_RES_ITEM kPairItem = {ZI_RES_CR_GLUE, ZI_RES_CR_ALG_PAIRS, 0, &ZI_PROVIDER_DEFAULT,
                                  zi_alg_pair_table_get, nullptr, kPairs};

int fetchTable(Z_CR_CTX* ctx, const ZI_ALG_PAIR** out) {
    const Z_RES_ITEM* item = nullptr;
    int rc = Z_CR_CTX_get_resource(ctx, nullptr, ZI_RES_CR_GLUE, ZI_RES_CR_ALG_PAIRS, 0, nullptr, 0, nullptr, &item);
    if (rc != 0) return rc;
    return Z_RES_ITEM_get_extra(item, out);
}

}  // namespace

int zi_alg_pair_table_get(const Z_RES_ITEM* item, std::int32_t request, void* out) {
    if (request != ZI_RES_REQ_EXTRA) return Z_ERR_NOT_SUPPORTED;
    *static_cast<const void**>(out) = item->data;
    return 0;
}

const Z_RES_ITEM* zi_alg_pair_item() { return &kPairItem; }

int zi_alg_pair_lookup(const ZI_ALG_PAIR* table, std::int32_t* combined, std::int32_t* first, std::int32_t* second) {
    for (const ZI_ALG_PAIR* row = table; row->combined != 0; ++row) {
        bool hit = *combined != 0 ? row->combined == *combined : row->first == *first && row->second == *second;
        if (!hit) continue;
        *combined = row->combined;
        *first = row->first;
        *second = row->second;
        return 0;
    }
    return Z_ERR_NOT_SUPPORTED;
}

int Z_CR_CTX_alg_from_pair(Z_CR_CTX* ctx, std::int32_t first, std::int32_t second, std::int32_t* out) {
    if (ctx == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    *out = 0;
    const ZI_ALG_PAIR* table = nullptr;
    int rc = fetchTable(ctx, &table);
    if (rc != 0) return rc;
    std::int32_t combined = 0;
    rc = zi_alg_pair_lookup(table, &combined, &first, &second);
    if (rc == 0) *out = combined;
    return rc;
}

int Z_CR_CTX_alg_to_pair(Z_CR_CTX* ctx, std::int32_t combined, std::int32_t* first, std::int32_t* second) {
    if (ctx == nullptr || first == nullptr || second == nullptr) return Z_ERR_NULL_ARG;
    *first = 0;
    *second = 0;
    // Combined id 0 would ask for the reverse search; as a combined id it names nothing.
    if (combined == 0) return Z_ERR_NOT_SUPPORTED;
    const ZI_ALG_PAIR* table = nullptr;
    int rc = fetchTable(ctx, &table);
    if (rc != 0) return rc;
    std::int32_t a = 0, b = 0;
    rc = zi_alg_pair_lookup(table, &combined, &a, &b);
    if (rc == 0) *first = a, *second = b;
    return rc;
}
