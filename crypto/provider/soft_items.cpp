// The software provider's algorithm items for the algorithms whose kernel methods exist:
// their data records (fixed key lengths, method accessors), flags and list order.
//
// The implementation records are the operation objects. The key-derivation objects are part
// of the toolkit; the symmetric cipher, digest, HMAC and key-wrap objects are not yet, so
// their records are null and request 1 answers 10011. Items of algorithms without kernel
// methods (DES, RC2, RC5, Camellia, CCM, GCM, XTS, the password-based ciphers) and of the
// public-key, random, key-agreement and generation kinds come with their methods and objects.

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
#include "provider/entropy/entropy_items.h"
#include "provider/kdf/kdf_objects.h"
#include "provider/random/random_glue.h"
#include "provider/method_accessors.h"

#include <iterator>

namespace {

constexpr Z_RES_ITEM algorithmItem(std::int32_t id, std::uint64_t flags, ZI_RES_GET_DATA_FN get, const void* data) {
    return {ZI_RES_CR_IMPL, id, flags, &ZI_PROVIDER_SOFTWARE, get, nullptr, data};
}

// ---- symmetric ciphers ------------------------------------------------------------------------

constexpr std::int32_t kVariable = -1;

const ZI_PROV_CIPHER_DATA kCipherNull = {nullptr, kVariable, zi_method_cipher_null, &zi_prov_cipher_null_alternatives};
const ZI_PROV_CIPHER_DATA kRc4 = {nullptr, kVariable, zi_method_rc4_c_small, nullptr};
const ZI_PROV_CIPHER_DATA kRc4_40 = {nullptr, 5, zi_method_rc4_c_small, nullptr};

// Ciphertext stealing runs over the CBC record the processor suits best.
const ZI_PROV_CIPHER_DATA kAes128Cts = {nullptr, 16, zi_aes_cbc_method_select, nullptr};
const ZI_PROV_CIPHER_DATA kAes192Cts = {nullptr, 24, zi_aes_cbc_method_select, nullptr};
const ZI_PROV_CIPHER_DATA kAes256Cts = {nullptr, 32, zi_aes_cbc_method_select, nullptr};

const ZI_PROV_CIPHER_DATA kAes128Cbc = {nullptr, 16, zi_prov_aes_cbc_method, nullptr};
const ZI_PROV_CIPHER_DATA kAes128Ecb = {nullptr, 16, zi_prov_aes_ecb_method, nullptr};
const ZI_PROV_CIPHER_DATA kAes128Cfb = {nullptr, 16, zi_prov_aes_cfb128_method, nullptr};
const ZI_PROV_CIPHER_DATA kAes128Ofb = {nullptr, 16, zi_prov_aes_ofb128_method, nullptr};
const ZI_PROV_CIPHER_DATA kAes128Ctr = {nullptr, 16, zi_prov_aes_ctr_method, nullptr};
const ZI_PROV_CIPHER_DATA kAes192Cbc = {nullptr, 24, zi_prov_aes_cbc_method, nullptr};
const ZI_PROV_CIPHER_DATA kAes192Ecb = {nullptr, 24, zi_prov_aes_ecb_method, nullptr};
const ZI_PROV_CIPHER_DATA kAes192Cfb = {nullptr, 24, zi_prov_aes_cfb128_method, nullptr};
const ZI_PROV_CIPHER_DATA kAes192Ofb = {nullptr, 24, zi_prov_aes_ofb128_method, nullptr};
const ZI_PROV_CIPHER_DATA kAes192Ctr = {nullptr, 24, zi_prov_aes_ctr_method, nullptr};
const ZI_PROV_CIPHER_DATA kAes256Cbc = {nullptr, 32, zi_prov_aes_cbc_method, nullptr};
const ZI_PROV_CIPHER_DATA kAes256Ecb = {nullptr, 32, zi_prov_aes_ecb_method, nullptr};
const ZI_PROV_CIPHER_DATA kAes256Cfb = {nullptr, 32, zi_prov_aes_cfb128_method, nullptr};
const ZI_PROV_CIPHER_DATA kAes256Ofb = {nullptr, 32, zi_prov_aes_ofb128_method, nullptr};
const ZI_PROV_CIPHER_DATA kAes256Ctr = {nullptr, 32, zi_prov_aes_ctr_method, nullptr};

const Z_RES_ITEM kCipherNullItem = algorithmItem(41001, ZI_PROV_CIPHER_FLAGS, zi_prov_get_cipher, &kCipherNull);
const Z_RES_ITEM kRc4Item = algorithmItem(5, ZI_PROV_CIPHER_FLAGS, zi_prov_get_cipher, &kRc4);
const Z_RES_ITEM kRc4_40Item = algorithmItem(97, ZI_PROV_CIPHER_FLAGS, zi_prov_get_cipher, &kRc4_40);
const Z_RES_ITEM kAes128CtsItem = algorithmItem(20004, ZI_PROV_CIPHER_FLAGS, zi_prov_get_cipher, &kAes128Cts);
const Z_RES_ITEM kAes192CtsItem = algorithmItem(20005, ZI_PROV_CIPHER_FLAGS, zi_prov_get_cipher, &kAes192Cts);
const Z_RES_ITEM kAes256CtsItem = algorithmItem(20006, ZI_PROV_CIPHER_FLAGS, zi_prov_get_cipher, &kAes256Cts);
const Z_RES_ITEM kAes128CbcItem = algorithmItem(142, ZI_PROV_CIPHER_FLAGS, zi_prov_get_cipher, &kAes128Cbc);
const Z_RES_ITEM kAes128EcbItem = algorithmItem(141, ZI_PROV_CIPHER_FLAGS, zi_prov_get_cipher, &kAes128Ecb);
const Z_RES_ITEM kAes128CfbItem = algorithmItem(144, ZI_PROV_CIPHER_FLAGS, zi_prov_get_cipher, &kAes128Cfb);
const Z_RES_ITEM kAes128OfbItem = algorithmItem(143, ZI_PROV_CIPHER_FLAGS, zi_prov_get_cipher, &kAes128Ofb);
const Z_RES_ITEM kAes128CtrItem = algorithmItem(198, ZI_PROV_CIPHER_FLAGS, zi_prov_get_cipher, &kAes128Ctr);
const Z_RES_ITEM kAes192CbcItem = algorithmItem(146, ZI_PROV_CIPHER_FLAGS, zi_prov_get_cipher, &kAes192Cbc);
const Z_RES_ITEM kAes192EcbItem = algorithmItem(145, ZI_PROV_CIPHER_FLAGS, zi_prov_get_cipher, &kAes192Ecb);
const Z_RES_ITEM kAes192CfbItem = algorithmItem(148, ZI_PROV_CIPHER_FLAGS, zi_prov_get_cipher, &kAes192Cfb);
const Z_RES_ITEM kAes192OfbItem = algorithmItem(147, ZI_PROV_CIPHER_FLAGS, zi_prov_get_cipher, &kAes192Ofb);
const Z_RES_ITEM kAes192CtrItem = algorithmItem(199, ZI_PROV_CIPHER_FLAGS, zi_prov_get_cipher, &kAes192Ctr);
const Z_RES_ITEM kAes256CbcItem = algorithmItem(150, ZI_PROV_CIPHER_FLAGS, zi_prov_get_cipher, &kAes256Cbc);
const Z_RES_ITEM kAes256EcbItem = algorithmItem(149, ZI_PROV_CIPHER_FLAGS, zi_prov_get_cipher, &kAes256Ecb);
const Z_RES_ITEM kAes256CfbItem = algorithmItem(152, ZI_PROV_CIPHER_FLAGS, zi_prov_get_cipher, &kAes256Cfb);
const Z_RES_ITEM kAes256OfbItem = algorithmItem(151, ZI_PROV_CIPHER_FLAGS, zi_prov_get_cipher, &kAes256Ofb);
const Z_RES_ITEM kAes256CtrItem = algorithmItem(200, ZI_PROV_CIPHER_FLAGS, zi_prov_get_cipher, &kAes256Ctr);

// ---- digests ----------------------------------------------------------------------------------

constexpr ZI_PROV_DIGEST_ITEM digestData(std::int32_t id, ZI_DIGEST_METHOD_FN method) {
    return {nullptr, {method, nullptr, ZI_RES_CR_IMPL, id}};
}

const ZI_PROV_DIGEST_ITEM kDigestNull = digestData(50001, zi_method_digest_null);
const ZI_PROV_DIGEST_ITEM kSha1 = digestData(64, zi_method_sha1_c_small32);
const ZI_PROV_DIGEST_ITEM kSha224 = digestData(165, zi_method_sha224_c_small);
const ZI_PROV_DIGEST_ITEM kSha256 = digestData(162, zi_method_sha256_c_small);
const ZI_PROV_DIGEST_ITEM kSha384 = digestData(163, zi_method_sha384_c_small);
const ZI_PROV_DIGEST_ITEM kSha512 = digestData(164, zi_method_sha512_c_small);
const ZI_PROV_DIGEST_ITEM kMd2 = digestData(3, zi_method_md2_c_small);
const ZI_PROV_DIGEST_ITEM kMd4 = digestData(9, zi_method_md4_c_small);
const ZI_PROV_DIGEST_ITEM kMd5 = digestData(4, zi_method_md5_c_small);

// The null digest is left out of the lookups that ask for the common bit.
const Z_RES_ITEM kDigestNullItem = algorithmItem(50001, 0, zi_prov_get_digest, &kDigestNull);
const Z_RES_ITEM kSha1Item = algorithmItem(64, ZI_PROV_DEFAULT_SET, zi_prov_get_digest, &kSha1);
const Z_RES_ITEM kSha224Item = algorithmItem(165, ZI_PROV_DEFAULT_SET, zi_prov_get_digest, &kSha224);
const Z_RES_ITEM kSha256Item = algorithmItem(162, ZI_PROV_DEFAULT_SET, zi_prov_get_digest, &kSha256);
const Z_RES_ITEM kSha384Item = algorithmItem(163, ZI_PROV_DEFAULT_SET, zi_prov_get_digest, &kSha384);
const Z_RES_ITEM kSha512Item = algorithmItem(164, ZI_PROV_DEFAULT_SET, zi_prov_get_digest, &kSha512);
const Z_RES_ITEM kMd2Item = algorithmItem(3, ZI_PROV_DEFAULT_SET, zi_prov_get_digest, &kMd2);
const Z_RES_ITEM kMd4Item = algorithmItem(9, ZI_PROV_DEFAULT_SET, zi_prov_get_digest, &kMd4);
const Z_RES_ITEM kMd5Item = algorithmItem(4, ZI_PROV_DEFAULT_SET, zi_prov_get_digest, &kMd5);

// ---- HMAC -------------------------------------------------------------------------------------

constexpr ZI_PROV_HMAC_ITEM hmacData(ZI_DIGEST_METHOD_FN digest) { return {nullptr, {zi_method_hmac, digest, nullptr}}; }

const ZI_PROV_HMAC_ITEM kHmacSha1 = hmacData(zi_method_sha1_c_small32);
const ZI_PROV_HMAC_ITEM kHmacSha224 = hmacData(zi_method_sha224_c_small);
const ZI_PROV_HMAC_ITEM kHmacSha256 = hmacData(zi_method_sha256_c_small);
const ZI_PROV_HMAC_ITEM kHmacSha384 = hmacData(zi_method_sha384_c_small);
const ZI_PROV_HMAC_ITEM kHmacSha512 = hmacData(zi_method_sha512_c_small);
const ZI_PROV_HMAC_ITEM kHmacMd5 = hmacData(zi_method_md5_c_small);

const Z_RES_ITEM kHmacSha1Item = algorithmItem(50100, ZI_PROV_HMAC_FLAGS, zi_prov_get_hmac, &kHmacSha1);
const Z_RES_ITEM kHmacSha224Item = algorithmItem(50101, ZI_PROV_HMAC_FLAGS, zi_prov_get_hmac, &kHmacSha224);
const Z_RES_ITEM kHmacSha256Item = algorithmItem(50102, ZI_PROV_HMAC_FLAGS, zi_prov_get_hmac, &kHmacSha256);
const Z_RES_ITEM kHmacSha384Item = algorithmItem(50103, ZI_PROV_HMAC_FLAGS, zi_prov_get_hmac, &kHmacSha384);
const Z_RES_ITEM kHmacSha512Item = algorithmItem(50104, ZI_PROV_HMAC_FLAGS, zi_prov_get_hmac, &kHmacSha512);
const Z_RES_ITEM kHmacMd5Item = algorithmItem(50105, ZI_PROV_HMAC_FLAGS, zi_prov_get_hmac, &kHmacMd5);

// ---- key derivation ---------------------------------------------------------------------------

// {algorithm, digest or HMAC algorithm, type, maximum key length in bytes}
const ZI_PROV_KDF_DATA kPbkdf1Md2 = {60001, 3, ZI_KDF_TYPE_PBKDF1, 16};
const ZI_PROV_KDF_DATA kPbkdf1Md5 = {60002, 4, ZI_KDF_TYPE_PBKDF1, 16};
const ZI_PROV_KDF_DATA kPbkdf1Sha1 = {60003, 64, ZI_KDF_TYPE_PBKDF1, 20};
const ZI_PROV_KDF_DATA kPbkdf2Sha1 = {60004, 50100, ZI_KDF_TYPE_PBKDF2, 4294967295u};
const ZI_PROV_KDF_DATA kPbkdf2Sha224 = {60005, 50101, ZI_KDF_TYPE_PBKDF2, 4294967295u};
const ZI_PROV_KDF_DATA kPbkdf2Sha256 = {60006, 50102, ZI_KDF_TYPE_PBKDF2, 4294967295u};
const ZI_PROV_KDF_DATA kPbkdf2Sha384 = {60007, 50103, ZI_KDF_TYPE_PBKDF2, 4294967295u};
const ZI_PROV_KDF_DATA kPbkdf2Sha512 = {60008, 50104, ZI_KDF_TYPE_PBKDF2, 4294967295u};
const ZI_PROV_KDF_DATA kX963Sha1 = {60009, 64, ZI_KDF_TYPE_X963, 0};
const ZI_PROV_KDF_DATA kX963Sha256 = {60010, 162, ZI_KDF_TYPE_X963, 0};
const ZI_PROV_KDF_DATA kX963Sha384 = {60011, 163, ZI_KDF_TYPE_X963, 0};
const ZI_PROV_KDF_DATA kX963Sha512 = {60012, 164, ZI_KDF_TYPE_X963, 0};
const ZI_PROV_KDF_DATA kX963Sha224 = {60013, 165, ZI_KDF_TYPE_X963, 0};

constexpr ZI_PROV_ITEM_DATA pbkdf(const ZI_PROV_KDF_DATA& data) { return {&zi_pbkdf_object.base, &data}; }
constexpr ZI_PROV_ITEM_DATA x963(const ZI_PROV_KDF_DATA& data) { return {&zi_x963_kdf_object.base, &data}; }

const ZI_PROV_ITEM_DATA kPbkdf1Md2Data = pbkdf(kPbkdf1Md2);
const ZI_PROV_ITEM_DATA kPbkdf1Md5Data = pbkdf(kPbkdf1Md5);
const ZI_PROV_ITEM_DATA kPbkdf1Sha1Data = pbkdf(kPbkdf1Sha1);
const ZI_PROV_ITEM_DATA kPbkdf2Sha1Data = pbkdf(kPbkdf2Sha1);
const ZI_PROV_ITEM_DATA kPbkdf2Sha224Data = pbkdf(kPbkdf2Sha224);
const ZI_PROV_ITEM_DATA kPbkdf2Sha256Data = pbkdf(kPbkdf2Sha256);
const ZI_PROV_ITEM_DATA kPbkdf2Sha384Data = pbkdf(kPbkdf2Sha384);
const ZI_PROV_ITEM_DATA kPbkdf2Sha512Data = pbkdf(kPbkdf2Sha512);
const ZI_PROV_ITEM_DATA kX963Sha1Data = x963(kX963Sha1);
const ZI_PROV_ITEM_DATA kX963Sha256Data = x963(kX963Sha256);
const ZI_PROV_ITEM_DATA kX963Sha384Data = x963(kX963Sha384);
const ZI_PROV_ITEM_DATA kX963Sha512Data = x963(kX963Sha512);
const ZI_PROV_ITEM_DATA kX963Sha224Data = x963(kX963Sha224);

const Z_RES_ITEM kPbkdf1Md2Item = algorithmItem(60001, 0, zi_prov_get_kdf, &kPbkdf1Md2Data);
const Z_RES_ITEM kPbkdf1Md5Item = algorithmItem(60002, 0, zi_prov_get_kdf, &kPbkdf1Md5Data);
const Z_RES_ITEM kPbkdf1Sha1Item = algorithmItem(60003, 0, zi_prov_get_kdf, &kPbkdf1Sha1Data);
const Z_RES_ITEM kPbkdf2Sha1Item = algorithmItem(60004, 0, zi_prov_get_kdf, &kPbkdf2Sha1Data);
const Z_RES_ITEM kPbkdf2Sha224Item = algorithmItem(60005, 0, zi_prov_get_kdf, &kPbkdf2Sha224Data);
const Z_RES_ITEM kPbkdf2Sha256Item = algorithmItem(60006, 0, zi_prov_get_kdf, &kPbkdf2Sha256Data);
const Z_RES_ITEM kPbkdf2Sha384Item = algorithmItem(60007, 0, zi_prov_get_kdf, &kPbkdf2Sha384Data);
const Z_RES_ITEM kPbkdf2Sha512Item = algorithmItem(60008, 0, zi_prov_get_kdf, &kPbkdf2Sha512Data);
const Z_RES_ITEM kX963Sha1Item = algorithmItem(60009, ZI_PROV_DEFAULT_SET, zi_prov_get_kdf, &kX963Sha1Data);
const Z_RES_ITEM kX963Sha256Item = algorithmItem(60010, ZI_PROV_DEFAULT_SET, zi_prov_get_kdf, &kX963Sha256Data);
const Z_RES_ITEM kX963Sha384Item = algorithmItem(60011, ZI_PROV_DEFAULT_SET, zi_prov_get_kdf, &kX963Sha384Data);
const Z_RES_ITEM kX963Sha512Item = algorithmItem(60012, ZI_PROV_DEFAULT_SET, zi_prov_get_kdf, &kX963Sha512Data);
const Z_RES_ITEM kX963Sha224Item = algorithmItem(60013, ZI_PROV_DEFAULT_SET, zi_prov_get_kdf, &kX963Sha224Data);

// ---- the unique-value generator and the one-time-pad random ------------------------------------

// The unique-value item keeps the generator's shared state as its second element.
const ZI_PROV_ITEM_DATA kUniqueValue = {&zi_unique_value_record.base, &zi_unique_state};
const Z_RES_ITEM kUniqueValueItem = algorithmItem(ZI_ALG_UNIQUE_VALUE, 0, zi_prov_get_kdf, &kUniqueValue);

const ZI_PROV_ITEM_DATA kRandomOtp = {&zi_otp_random_object.base, nullptr};
const Z_RES_ITEM kRandomOtpItem = algorithmItem(100009, 0, zi_prov_get_random, &kRandomOtp);

// ---- key wrap ---------------------------------------------------------------------------------

// RFC 3394 over AES-ECB of the key-encryption key's size, with the 8-byte initial value.
const ZI_PROV_KEYWRAP_DATA kAes128Kw = {nullptr, {16, 8, zi_keywrap_method, nullptr, 141}};
const ZI_PROV_KEYWRAP_DATA kAes192Kw = {nullptr, {24, 8, zi_keywrap_method, nullptr, 145}};
const ZI_PROV_KEYWRAP_DATA kAes256Kw = {nullptr, {32, 8, zi_keywrap_method, nullptr, 149}};

const Z_RES_ITEM kAes128KwItem = algorithmItem(230, ZI_PROV_KEYWRAP_FLAGS, zi_prov_get_keywrap, &kAes128Kw);
const Z_RES_ITEM kAes192KwItem = algorithmItem(231, ZI_PROV_KEYWRAP_FLAGS, zi_prov_get_keywrap, &kAes192Kw);
const Z_RES_ITEM kAes256KwItem = algorithmItem(232, ZI_PROV_KEYWRAP_FLAGS, zi_prov_get_keywrap, &kAes256Kw);

// ---- "PADDING RANDOM" -------------------------------------------------------------------------

// Its chooser answers every size with math library B's generic word method, which is not
// part of the toolkit yet. Until it is, the item hands out no chooser: a word selector
// without one falls back to the generic method for every size, which is the same answer.
const ZI_PROV_PADDING_RANDOM_DATA kPaddingRandom = {nullptr};
const Z_RES_ITEM kPaddingRandomItem =
    algorithmItem(100002, ZI_PROV_DEFAULT_SET, zi_prov_get_padding_random, &kPaddingRandom);

// ---- the list ---------------------------------------------------------------------------------

const Z_RES_ITEM* const kItems[] = {
    // kind 0
    &kUniqueValueItem,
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
    // kind 4, random generators
    &kRandomOtpItem,
    // kind 7, MACs
    &kHmacSha1Item,
    &kHmacSha224Item,
    &kHmacSha256Item,
    &kHmacSha384Item,
    &kHmacSha512Item,
    &kHmacMd5Item,
    // kind 10, key derivation
    &kPbkdf1Sha1Item,
    &kPbkdf1Md2Item,
    &kPbkdf1Md5Item,
    &kPbkdf2Sha1Item,
    &kPbkdf2Sha224Item,
    &kPbkdf2Sha256Item,
    &kPbkdf2Sha384Item,
    &kPbkdf2Sha512Item,
    &kX963Sha1Item,
    &kX963Sha256Item,
    &kX963Sha384Item,
    &kX963Sha512Item,
    &kX963Sha224Item,
    // kind 11, key wrap
    &kAes128KwItem,
    &kAes192KwItem,
    &kAes256KwItem,
    // no kind
    &kPaddingRandomItem,
    // entropy sources (type 602), twice
    &zi_prov_entropy_item_list[0], &zi_prov_entropy_item_list[1], &zi_prov_entropy_item_list[2],
    &zi_prov_entropy_item_list[3], &zi_prov_entropy_item_list[4], &zi_prov_entropy_item_list[5],
    &zi_prov_entropy_item_list[6], &zi_prov_entropy_item_list[7], &zi_prov_entropy_item_list[8],
    &zi_prov_entropy_item_list[9], &zi_prov_entropy_item_list[0], &zi_prov_entropy_item_list[1],
    &zi_prov_entropy_item_list[2], &zi_prov_entropy_item_list[3], &zi_prov_entropy_item_list[4],
    &zi_prov_entropy_item_list[5], &zi_prov_entropy_item_list[6], &zi_prov_entropy_item_list[7],
    &zi_prov_entropy_item_list[8], &zi_prov_entropy_item_list[9],
    // the 40-bit RC4 stands at the end of the list
    &kRc4_40Item,
    nullptr,
};

}  // namespace

static_assert(std::size(kItems) == ZI_PROV_ITEM_COUNT + 1, "ZI_PROV_ITEM_COUNT counts the provider's items");

Z_RES_LIST zi_prov_items() { return kItems; }
