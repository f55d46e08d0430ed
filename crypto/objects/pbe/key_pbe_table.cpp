// The twelve password-based schemes of encrypted private keys, and the sizes of their output.

#include "objects/pbe/key_pbe.h"

#include "asn1/oid.h"
#include "base/mem.h"
#include "base/status.h"
#include "z_alg.h"
#include "z_oid.h"

#include <cstring>
#include <iterator>

namespace {

// Searched in this order; the PKCS #5 rows come first.
constexpr ZI_KEY_PBE_SCHEME kSchemes[] = {
    {Z_ALG_PBE_MD2_DES, Z_ALG_DES_CBC, Z_ALG_MD2, 56, 8, ZI_PBE_FAMILY_PKCS5},
    {Z_ALG_PBE_MD2_RC2_64, Z_ALG_RC2_CBC, Z_ALG_MD2, 64, 8, ZI_PBE_FAMILY_PKCS5},
    {Z_ALG_PBE_MD5_DES, Z_ALG_DES_CBC, Z_ALG_MD5, 56, 8, ZI_PBE_FAMILY_PKCS5},
    {Z_ALG_PBE_MD5_RC2_64, Z_ALG_RC2_CBC, Z_ALG_MD5, 64, 8, ZI_PBE_FAMILY_PKCS5},
    {Z_ALG_PBE_SHA1_DES, Z_ALG_DES_CBC, Z_ALG_SHA1, 56, 8, ZI_PBE_FAMILY_PKCS5},
    {Z_ALG_PBE_SHA1_RC2_64, Z_ALG_RC2_CBC, Z_ALG_SHA1, 64, 8, ZI_PBE_FAMILY_PKCS5},
    {Z_ALG_PBE_SHA1_RC4_128, Z_ALG_RC4, Z_ALG_SHA1, 128, 0, ZI_PBE_FAMILY_PKCS12},
    {Z_ALG_PBE_SHA1_RC4_40, Z_ALG_RC4_40, Z_ALG_SHA1, 40, 0, ZI_PBE_FAMILY_PKCS12},
    {Z_ALG_PBE_SHA1_3DES, Z_ALG_DES_EDE3_CBC, Z_ALG_SHA1, 192, 8, ZI_PBE_FAMILY_PKCS12},
    {Z_ALG_PBE_SHA1_2DES, Z_ALG_DES_EDE_CBC, Z_ALG_SHA1, 128, 8, ZI_PBE_FAMILY_PKCS12},
    {Z_ALG_PBE_SHA1_RC2_128, Z_ALG_RC2_CBC, Z_ALG_SHA1, 128, 8, ZI_PBE_FAMILY_PKCS12},
    {Z_ALG_PBE_SHA1_RC2_40, Z_ALG_RC2_40_CBC, Z_ALG_SHA1, 40, 8, ZI_PBE_FAMILY_PKCS12},
};

static_assert(static_cast<int>(Z_ALG_PBE_SHA1_RC2_40) < static_cast<int>(Z_OID_COUNT), "every scheme has its identifier in the table");

bool sameIdentifier(const Z_ITEM* oid, std::int32_t scheme) {
    const Z_OID_RECORD& record = zi_oid_table()[scheme];
    return oid->length == record.length && oid->length > 0 && oid->data != nullptr &&
           std::memcmp(oid->data, record.bytes, static_cast<std::size_t>(record.length)) == 0;
}

}  // namespace

const ZI_KEY_PBE_SCHEME* zi_key_pbe_lookup(const Z_ITEM* oid) {
    if (oid == nullptr) return nullptr;
    for (const ZI_KEY_PBE_SCHEME& row : kSchemes) {
        if (sameIdentifier(oid, row.scheme)) return &row;
    }
    return nullptr;
}

int zi_key_pbe_output_length(const Z_ITEM* oid, std::int32_t inputLength, std::int32_t* out) {
    if (oid == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    const ZI_KEY_PBE_SCHEME* row = zi_key_pbe_lookup(oid);
    if (row == nullptr) return Z_ERR_FAILED;
    if (inputLength < 0) return Z_ERR_BAD_LENGTH;
    const std::int32_t block = row->ivLength;
    if (block == 0) {
        *out = inputLength;
        return 0;
    }
    // One to `block` padding bytes, without overflowing the 32-bit length.
    if (inputLength > INT32_MAX - block) return Z_ERR_BAD_LENGTH;
    *out = inputLength + block - ((inputLength + block) % block);
    return 0;
}

int zi_key_pbe_alloc_output(Z_MEM* mem, const Z_ITEM* oid, std::int32_t inputLength, Z_ITEM** out) {
    if (oid == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    std::int32_t length = 0;
    int rc = zi_key_pbe_output_length(oid, inputLength, &length);
    if (rc != 0) return rc;
    Z_ITEM* item = zi_item_new(mem);
    if (item == nullptr) return Z_ERR_ALLOC_FAILURE;
    void* block = nullptr;
    // A zero-length block still gets one byte, so the item always has a buffer to fill.
    if (zi_mem_alloc_zero(item->mem, static_cast<std::uint32_t>(length > 0 ? length : 1), &block) != 0) {
        zi_item_free(item);
        return Z_ERR_ALLOC_FAILURE;
    }
    // The block will hold a decrypted key on the way back: it is wiped when it goes.
    rc = zi_item_set(item, 0, 0, block, length, ZI_ITEM_TAKE_OVER | ZI_ITEM_MARK_WIPE);
    if (rc != 0) {
        zi_mem_free(item->mem, block);
        zi_item_free(item);
        return rc;
    }
    *out = item;
    return 0;
}
