// The software provider's algorithm items for the algorithms whose kernel methods exist:
// their implementation records (the operation objects of ops/), data records (fixed key
// lengths, method accessors), flags and list order.
//
// Items of algorithms without kernel methods (DES, RC2, RC5, Camellia, CCM, GCM, XTS, the
// password-based ciphers) and of the public-key, key-agreement, key-derivation and
// generation kinds come with their methods and objects.

#include "dispatch/default_items.h"

#include "dispatch/providers.h"
#include "kernel/aes/aes.h"
#include "kernel/keywrap/keywrap.h"
#include "kernel/mac/mac.h"
#include "kernel/md/md_methods.h"
#include "kernel/null/null_algorithms.h"
#include "kernel/rc4/rc4.h"
#include "kernel/sha/sha_methods.h"
#include "provider/item_data.h"
#include "provider/method_accessors.h"
#include "provider/ops/op_records.h"

#include <iterator>

namespace {

constexpr Z_RES_ITEM algorithmItem(std::int32_t id, std::uint64_t flags, ZI_RES_GET_DATA_FN get, const void* data) {
    return {ZI_RES_CR_IMPL, id, flags, &ZI_PROVIDER_SOFTWARE, get, nullptr, data};
}

// ---- symmetric ciphers ------------------------------------------------------------------------

constexpr std::int32_t kVariable = -1;

const ZI_PROV_CIPHER_DATA kCipherNull = {&zi_cipher_op_impl.base, kVariable, zi_method_cipher_null, &zi_prov_cipher_null_alternatives};
const ZI_PROV_CIPHER_DATA kRc4 = {&zi_cipher_op_impl.base, kVariable, zi_method_rc4_c_small, nullptr};
const ZI_PROV_CIPHER_DATA kRc4_40 = {&zi_cipher_op_rc4_40_impl.base, 5, zi_method_rc4_c_small, nullptr};

// Ciphertext stealing runs over the CBC record the processor suits best.
const ZI_PROV_CIPHER_DATA kAes128Cts = {&zi_cipher_op_cts_impl.base, 16, zi_aes_cbc_method_select, nullptr};
const ZI_PROV_CIPHER_DATA kAes192Cts = {&zi_cipher_op_cts_impl.base, 24, zi_aes_cbc_method_select, nullptr};
const ZI_PROV_CIPHER_DATA kAes256Cts = {&zi_cipher_op_cts_impl.base, 32, zi_aes_cbc_method_select, nullptr};

const ZI_PROV_CIPHER_DATA kAes128Cbc = {&zi_cipher_op_impl.base, 16, zi_prov_aes_cbc_method, nullptr};
const ZI_PROV_CIPHER_DATA kAes128Ecb = {&zi_cipher_op_impl.base, 16, zi_prov_aes_ecb_method, nullptr};
const ZI_PROV_CIPHER_DATA kAes128Cfb = {&zi_cipher_op_impl.base, 16, zi_prov_aes_cfb128_method, nullptr};
const ZI_PROV_CIPHER_DATA kAes128Ofb = {&zi_cipher_op_impl.base, 16, zi_prov_aes_ofb128_method, nullptr};
const ZI_PROV_CIPHER_DATA kAes128Ctr = {&zi_cipher_op_impl.base, 16, zi_prov_aes_ctr_method, nullptr};
const ZI_PROV_CIPHER_DATA kAes192Cbc = {&zi_cipher_op_impl.base, 24, zi_prov_aes_cbc_method, nullptr};
const ZI_PROV_CIPHER_DATA kAes192Ecb = {&zi_cipher_op_impl.base, 24, zi_prov_aes_ecb_method, nullptr};
const ZI_PROV_CIPHER_DATA kAes192Cfb = {&zi_cipher_op_impl.base, 24, zi_prov_aes_cfb128_method, nullptr};
const ZI_PROV_CIPHER_DATA kAes192Ofb = {&zi_cipher_op_impl.base, 24, zi_prov_aes_ofb128_method, nullptr};
const ZI_PROV_CIPHER_DATA kAes192Ctr = {&zi_cipher_op_impl.base, 24, zi_prov_aes_ctr_method, nullptr};
const ZI_PROV_CIPHER_DATA kAes256Cbc = {&zi_cipher_op_impl.base, 32, zi_prov_aes_cbc_method, nullptr};
const ZI_PROV_CIPHER_DATA kAes256Ecb = {&zi_cipher_op_impl.base, 32, zi_prov_aes_ecb_method, nullptr};
const ZI_PROV_CIPHER_DATA kAes256Cfb = {&zi_cipher_op_impl.base, 32, zi_prov_aes_cfb128_method, nullptr};
const ZI_PROV_CIPHER_DATA kAes256Ofb = {&zi_cipher_op_impl.base, 32, zi_prov_aes_ofb128_method, nullptr};
const ZI_PROV_CIPHER_DATA kAes256Ctr = {&zi_cipher_op_impl.base, 32, zi_prov_aes_ctr_method, nullptr};

const Z_RES_ITEM kCipherNullItem =
    algorithmItem(Z_ALG_CIPHER_NULL, ZI_PROV_CIPHER_FLAGS, zi_prov_get_cipher, &kCipherNull);
const Z_RES_ITEM kRc4Item = algorithmItem(Z_ALG_RC4, ZI_PROV_CIPHER_FLAGS, zi_prov_get_cipher, &kRc4);
const Z_RES_ITEM kRc4_40Item = algorithmItem(Z_ALG_RC4_40, ZI_PROV_CIPHER_FLAGS, zi_prov_get_cipher, &kRc4_40);
const Z_RES_ITEM kAes128CtsItem =
    algorithmItem(Z_ALG_AES_128_CTS, ZI_PROV_CIPHER_FLAGS, zi_prov_get_cipher, &kAes128Cts);
const Z_RES_ITEM kAes192CtsItem =
    algorithmItem(Z_ALG_AES_192_CTS, ZI_PROV_CIPHER_FLAGS, zi_prov_get_cipher, &kAes192Cts);
const Z_RES_ITEM kAes256CtsItem =
    algorithmItem(Z_ALG_AES_256_CTS, ZI_PROV_CIPHER_FLAGS, zi_prov_get_cipher, &kAes256Cts);
const Z_RES_ITEM kAes128CbcItem =
    algorithmItem(Z_ALG_AES_128_CBC, ZI_PROV_CIPHER_FLAGS, zi_prov_get_cipher, &kAes128Cbc);
const Z_RES_ITEM kAes128EcbItem =
    algorithmItem(Z_ALG_AES_128_ECB, ZI_PROV_CIPHER_FLAGS, zi_prov_get_cipher, &kAes128Ecb);
const Z_RES_ITEM kAes128CfbItem =
    algorithmItem(Z_ALG_AES_128_CFB, ZI_PROV_CIPHER_FLAGS, zi_prov_get_cipher, &kAes128Cfb);
const Z_RES_ITEM kAes128OfbItem =
    algorithmItem(Z_ALG_AES_128_OFB, ZI_PROV_CIPHER_FLAGS, zi_prov_get_cipher, &kAes128Ofb);
const Z_RES_ITEM kAes128CtrItem =
    algorithmItem(Z_ALG_AES_128_CTR, ZI_PROV_CIPHER_FLAGS, zi_prov_get_cipher, &kAes128Ctr);
const Z_RES_ITEM kAes192CbcItem =
    algorithmItem(Z_ALG_AES_192_CBC, ZI_PROV_CIPHER_FLAGS, zi_prov_get_cipher, &kAes192Cbc);
const Z_RES_ITEM kAes192EcbItem =
    algorithmItem(Z_ALG_AES_192_ECB, ZI_PROV_CIPHER_FLAGS, zi_prov_get_cipher, &kAes192Ecb);
const Z_RES_ITEM kAes192CfbItem =
    algorithmItem(Z_ALG_AES_192_CFB, ZI_PROV_CIPHER_FLAGS, zi_prov_get_cipher, &kAes192Cfb);
const Z_RES_ITEM kAes192OfbItem =
    algorithmItem(Z_ALG_AES_192_OFB, ZI_PROV_CIPHER_FLAGS, zi_prov_get_cipher, &kAes192Ofb);
const Z_RES_ITEM kAes192CtrItem =
    algorithmItem(Z_ALG_AES_192_CTR, ZI_PROV_CIPHER_FLAGS, zi_prov_get_cipher, &kAes192Ctr);
const Z_RES_ITEM kAes256CbcItem =
    algorithmItem(Z_ALG_AES_256_CBC, ZI_PROV_CIPHER_FLAGS, zi_prov_get_cipher, &kAes256Cbc);
const Z_RES_ITEM kAes256EcbItem =
    algorithmItem(Z_ALG_AES_256_ECB, ZI_PROV_CIPHER_FLAGS, zi_prov_get_cipher, &kAes256Ecb);
const Z_RES_ITEM kAes256CfbItem =
    algorithmItem(Z_ALG_AES_256_CFB, ZI_PROV_CIPHER_FLAGS, zi_prov_get_cipher, &kAes256Cfb);
const Z_RES_ITEM kAes256OfbItem =
    algorithmItem(Z_ALG_AES_256_OFB, ZI_PROV_CIPHER_FLAGS, zi_prov_get_cipher, &kAes256Ofb);
const Z_RES_ITEM kAes256CtrItem =
    algorithmItem(Z_ALG_AES_256_CTR, ZI_PROV_CIPHER_FLAGS, zi_prov_get_cipher, &kAes256Ctr);

// ---- digests ----------------------------------------------------------------------------------

constexpr ZI_PROV_DIGEST_ITEM digestData(std::int32_t id, ZI_DIGEST_METHOD_FN method) {
    return {&zi_digest_op_impl.base, {method, nullptr, ZI_RES_CR_IMPL, id}};
}

const ZI_PROV_DIGEST_ITEM kDigestNull = digestData(Z_ALG_DIGEST_NULL, zi_method_digest_null);
const ZI_PROV_DIGEST_ITEM kSha1 = digestData(Z_ALG_SHA1, zi_method_sha1_c_small32);
const ZI_PROV_DIGEST_ITEM kSha224 = digestData(Z_ALG_SHA224, zi_method_sha224_c_small);
const ZI_PROV_DIGEST_ITEM kSha256 = digestData(Z_ALG_SHA256, zi_method_sha256_c_small);
const ZI_PROV_DIGEST_ITEM kSha384 = digestData(Z_ALG_SHA384, zi_method_sha384_c_small);
const ZI_PROV_DIGEST_ITEM kSha512 = digestData(Z_ALG_SHA512, zi_method_sha512_c_small);
const ZI_PROV_DIGEST_ITEM kMd2 = digestData(Z_ALG_MD2, zi_method_md2_c_small);
const ZI_PROV_DIGEST_ITEM kMd4 = digestData(Z_ALG_MD4, zi_method_md4_c_small);
const ZI_PROV_DIGEST_ITEM kMd5 = digestData(Z_ALG_MD5, zi_method_md5_c_small);

// The null digest is left out of the lookups that ask for the common bit.
const Z_RES_ITEM kDigestNullItem = algorithmItem(Z_ALG_DIGEST_NULL, 0, zi_prov_get_digest, &kDigestNull);
const Z_RES_ITEM kSha1Item = algorithmItem(Z_ALG_SHA1, ZI_PROV_DEFAULT_SET, zi_prov_get_digest, &kSha1);
const Z_RES_ITEM kSha224Item = algorithmItem(Z_ALG_SHA224, ZI_PROV_DEFAULT_SET, zi_prov_get_digest, &kSha224);
const Z_RES_ITEM kSha256Item = algorithmItem(Z_ALG_SHA256, ZI_PROV_DEFAULT_SET, zi_prov_get_digest, &kSha256);
const Z_RES_ITEM kSha384Item = algorithmItem(Z_ALG_SHA384, ZI_PROV_DEFAULT_SET, zi_prov_get_digest, &kSha384);
const Z_RES_ITEM kSha512Item = algorithmItem(Z_ALG_SHA512, ZI_PROV_DEFAULT_SET, zi_prov_get_digest, &kSha512);
const Z_RES_ITEM kMd2Item = algorithmItem(Z_ALG_MD2, ZI_PROV_DEFAULT_SET, zi_prov_get_digest, &kMd2);
const Z_RES_ITEM kMd4Item = algorithmItem(Z_ALG_MD4, ZI_PROV_DEFAULT_SET, zi_prov_get_digest, &kMd4);
const Z_RES_ITEM kMd5Item = algorithmItem(Z_ALG_MD5, ZI_PROV_DEFAULT_SET, zi_prov_get_digest, &kMd5);

// ---- HMAC -------------------------------------------------------------------------------------

constexpr ZI_PROV_HMAC_ITEM hmacData(ZI_DIGEST_METHOD_FN digest) {
    return {&zi_hmac_op_impl.base, {zi_method_hmac, digest, nullptr}};
}

const ZI_PROV_HMAC_ITEM kHmacSha1 = hmacData(zi_method_sha1_c_small32);
const ZI_PROV_HMAC_ITEM kHmacSha224 = hmacData(zi_method_sha224_c_small);
const ZI_PROV_HMAC_ITEM kHmacSha256 = hmacData(zi_method_sha256_c_small);
const ZI_PROV_HMAC_ITEM kHmacSha384 = hmacData(zi_method_sha384_c_small);
const ZI_PROV_HMAC_ITEM kHmacSha512 = hmacData(zi_method_sha512_c_small);
const ZI_PROV_HMAC_ITEM kHmacMd5 = hmacData(zi_method_md5_c_small);

const Z_RES_ITEM kHmacSha1Item = algorithmItem(Z_ALG_HMAC_SHA1, ZI_PROV_HMAC_FLAGS, zi_prov_get_hmac, &kHmacSha1);
const Z_RES_ITEM kHmacSha224Item = algorithmItem(Z_ALG_HMAC_SHA224, ZI_PROV_HMAC_FLAGS, zi_prov_get_hmac, &kHmacSha224);
const Z_RES_ITEM kHmacSha256Item = algorithmItem(Z_ALG_HMAC_SHA256, ZI_PROV_HMAC_FLAGS, zi_prov_get_hmac, &kHmacSha256);
const Z_RES_ITEM kHmacSha384Item = algorithmItem(Z_ALG_HMAC_SHA384, ZI_PROV_HMAC_FLAGS, zi_prov_get_hmac, &kHmacSha384);
const Z_RES_ITEM kHmacSha512Item = algorithmItem(Z_ALG_HMAC_SHA512, ZI_PROV_HMAC_FLAGS, zi_prov_get_hmac, &kHmacSha512);
const Z_RES_ITEM kHmacMd5Item = algorithmItem(Z_ALG_HMAC_MD5, ZI_PROV_HMAC_FLAGS, zi_prov_get_hmac, &kHmacMd5);

// ---- key wrap ---------------------------------------------------------------------------------

// RFC 3394 over AES-ECB of the key-encryption key's size, with the 8-byte initial value.
const ZI_PROV_KEYWRAP_DATA kAes128Kw = {&zi_keywrap_op_impl.base, {16, 8, zi_keywrap_method, nullptr, Z_ALG_AES_128_ECB}};
const ZI_PROV_KEYWRAP_DATA kAes192Kw = {&zi_keywrap_op_impl.base, {24, 8, zi_keywrap_method, nullptr, Z_ALG_AES_192_ECB}};
const ZI_PROV_KEYWRAP_DATA kAes256Kw = {&zi_keywrap_op_impl.base, {32, 8, zi_keywrap_method, nullptr, Z_ALG_AES_256_ECB}};

const Z_RES_ITEM kAes128KwItem =
    algorithmItem(Z_ALG_AES_128_KW, ZI_PROV_KEYWRAP_FLAGS, zi_prov_get_keywrap, &kAes128Kw);
const Z_RES_ITEM kAes192KwItem =
    algorithmItem(Z_ALG_AES_192_KW, ZI_PROV_KEYWRAP_FLAGS, zi_prov_get_keywrap, &kAes192Kw);
const Z_RES_ITEM kAes256KwItem =
    algorithmItem(Z_ALG_AES_256_KW, ZI_PROV_KEYWRAP_FLAGS, zi_prov_get_keywrap, &kAes256Kw);

// ---- "PADDING RANDOM" -------------------------------------------------------------------------

// Its chooser answers every size with math library B's generic word method, which is not
// part of the toolkit yet. Until it is, the item hands out no chooser: a word selector
// without one falls back to the generic method for every size, which is the same answer.
const ZI_PROV_PADDING_RANDOM_DATA kPaddingRandom = {nullptr};
const Z_RES_ITEM kPaddingRandomItem =
    algorithmItem(Z_ALG_PADDING_RANDOM, ZI_PROV_DEFAULT_SET, zi_prov_get_padding_random, &kPaddingRandom);

// ---- the list ---------------------------------------------------------------------------------

const Z_RES_ITEM* const kItems[] = {
    // kind 2, symmetric ciphers
    &kCipherNullItem,
    &kRc4Item,
    &kAes128CtsItem,
    &kAes192CtsItem,
    &kAes256CtsItem,
    &kAes128CbcItem,
    &kAes128EcbItem,
    &kAes128CfbItem,
    &kAes128OfbItem,
    &kAes128CtrItem,
    &kAes192CbcItem,
    &kAes192EcbItem,
    &kAes192CfbItem,
    &kAes192OfbItem,
    &kAes192CtrItem,
    &kAes256CbcItem,
    &kAes256EcbItem,
    &kAes256CfbItem,
    &kAes256OfbItem,
    &kAes256CtrItem,
    // kind 3, digests
    &kDigestNullItem,
    &kSha1Item,
    &kSha224Item,
    &kSha256Item,
    &kSha384Item,
    &kSha512Item,
    &kMd2Item,
    &kMd4Item,
    &kMd5Item,
    // kind 7, MACs
    &kHmacSha1Item,
    &kHmacSha224Item,
    &kHmacSha256Item,
    &kHmacSha384Item,
    &kHmacSha512Item,
    &kHmacMd5Item,
    // kind 11, key wrap
    &kAes128KwItem,
    &kAes192KwItem,
    &kAes256KwItem,
    // no kind
    &kPaddingRandomItem,
    // the 40-bit RC4 stands at the end of the list
    &kRc4_40Item,
    nullptr,
};

}  // namespace

static_assert(std::size(kItems) == ZI_PROV_ITEM_COUNT + 1, "ZI_PROV_ITEM_COUNT counts the provider's items");

Z_RES_LIST zi_prov_items() { return kItems; }
