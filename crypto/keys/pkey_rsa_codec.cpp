// RSA keys in DER: RSAPublicKey and RSAPrivateKey (PKCS #1) and the rsaEncryption
// SubjectPublicKeyInfo (X.509), read into and written from the key's items of class 16.

#include "keys/pkey_rsa_codec.h"

#include "asn1/tmpl_engine.h"
#include "asn1/tmpl_programs.h"
#include "asn1/tmpl_words.h"
#include "dispatch/providers.h"
#include "keys/pkey_codec_util.h"
#include "keys/pkey_std.h"

#include <cstring>
#include <iterator>

namespace {

using namespace zi_tmpl;

// The contents of the rsaEncryption object identifier, 1.2.840.113549.1.1.1.
constexpr std::uint8_t kRsaEncryption[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01};
constexpr std::uint8_t kNullParameters[] = {0x05, 0x00};

constexpr std::uint32_t kRsaPublicKeyEncode[] = {
    buildEmpty(kSequence), childMode(),
    buildInteger(ZI_NODES_RSA, ZI_RSA_N), buildInteger(ZI_NODES_RSA, ZI_RSA_E),
    0};

// Two primes, version 0.
constexpr std::uint32_t kRsaPrivateKeyEncode[] = {
    buildEmpty(kSequence), childMode(),
    buildIntegerValue(0),
    buildInteger(ZI_NODES_RSA, ZI_RSA_N), buildInteger(ZI_NODES_RSA, ZI_RSA_E), buildInteger(ZI_NODES_RSA, ZI_RSA_D),
    buildInteger(ZI_NODES_RSA, ZI_RSA_P), buildInteger(ZI_NODES_RSA, ZI_RSA_Q),
    buildInteger(ZI_NODES_RSA, ZI_RSA_DP), buildInteger(ZI_NODES_RSA, ZI_RSA_DQ),
    buildInteger(ZI_NODES_RSA, ZI_RSA_QINV),
    0};

// More primes, version 1: the third and later primes follow as otherPrimeInfos, each a
// (prime, exponent, coefficient) triple of consecutive ids from 25 on. Register 3 holds the
// next id.
constexpr std::uint32_t kRsaMultiPrimeKeyEncode[] = {
    buildEmpty(kSequence), childMode(),
    buildIntegerValue(1),
    buildInteger(ZI_NODES_RSA, ZI_RSA_N), buildInteger(ZI_NODES_RSA, ZI_RSA_E), buildInteger(ZI_NODES_RSA, ZI_RSA_D),
    buildInteger(ZI_NODES_RSA, ZI_RSA_P), buildInteger(ZI_NODES_RSA, ZI_RSA_Q),
    buildInteger(ZI_NODES_RSA, ZI_RSA_DP), buildInteger(ZI_NODES_RSA, ZI_RSA_DQ),
    buildInteger(ZI_NODES_RSA, ZI_RSA_QINV),
    buildEmpty(kSequence), childMode(),
    load(R(3), ZI_RSA_OTHER_PRIMES),
    label(1), itemExists(ZI_NODES_RSA, R(3)), jumpIfZero(R(0), 2),
    buildEmpty(kSequence), childMode(),
    buildInteger(ZI_NODES_RSA, R(3)), addRegisters(R(3), R(3), 1),
    buildInteger(ZI_NODES_RSA, R(3)), addRegisters(R(3), R(3), 1),
    buildInteger(ZI_NODES_RSA, R(3)), addRegisters(R(3), R(3), 1),
    up(), jump(1),
    label(2), up(),
    0};
// Item ids of the primes past the second end here.
constexpr std::int32_t kLastOtherPrimeId = 18175;

Z_MEM* keyMem(Z_PKEY* key) { return reinterpret_cast<ZI_STD_PKEY*>(key)->mem; }

[[nodiscard]] int checkLength(std::uint32_t length) { return length > 0x7FFFFFFFu ? Z_ERR_BAD_LENGTH : 0; }

// Runs one decode program into the key's items; a failure leaves the key with an empty tree.
[[nodiscard]] int decodeInto(Z_PKEY* key, const std::uint32_t* program, const std::uint8_t* data, std::uint32_t length,
                             std::int32_t* consumed) {
    return zi_pkey_std_decode_program(key, program, data, length, consumed);
}

// SubjectPublicKeyInfo of rsaEncryption: the RSAPublicKey inside its BIT STRING.
// Z_ERR_NOT_FOUND when the data are no SubjectPublicKeyInfo at all.
[[nodiscard]] int decodeSpkiInto(Z_PKEY* key, const std::uint8_t* data, std::uint32_t length, std::int32_t* consumed) {
    const ZEL::UniquePtr<Z_NODE_TREE> spki(zi_node_tree_new(keyMem(key)));
    if (spki == nullptr) return Z_ERR_ALLOC_FAILURE;
    std::int32_t used = 0;
    if (zi_node_tree_from_der(spki.get(), data, static_cast<std::int32_t>(length), &used) != 0) return Z_ERR_NOT_FOUND;
    Z_ITEM* oid = nullptr;
    Z_ITEM* bits = nullptr;
    if (zi_node_tree_find(spki.get(), ZI_NODES_SPKI, ZI_SPKI_ALGORITHM, nullptr, &oid, 0) != 0 ||
        zi_node_tree_find(spki.get(), ZI_NODES_SPKI, ZI_SPKI_KEY, nullptr, &bits, 0) != 0) {
        return Z_ERR_NOT_FOUND;
    }
    if (oid->length != static_cast<std::int32_t>(sizeof kRsaEncryption) ||
        std::memcmp(oid->data, kRsaEncryption, sizeof kRsaEncryption) != 0) {
        return Z_ERR_FAILED;
    }
    // The BIT STRING's contents begin with the count of unused bits, which must be 0.
    if (bits->length < 1 || bits->data[0] != 0) return Z_ERR_BAD_DATA;
    std::int32_t inner = 0;
    int rc = decodeInto(key, zi_tmpl_program_rsa_public_key(), bits->data + 1,
                        static_cast<std::uint32_t>(bits->length - 1), &inner);
    if (rc != 0) return rc;
    *consumed = used;
    return 0;
}

// What both public decoders ask of their arguments: an RSA key of this module, a length that fits.
[[nodiscard]] int checkPublicDecode(Z_PKEY_CTX* ctx, std::int32_t type, std::uint32_t length, const std::uint8_t* data,
                                    Z_PKEY* key) {
    if (ctx == nullptr || key == nullptr || (length != 0 && data == nullptr)) return Z_ERR_NULL_ARG;
    if (type != Z_PKEY_RSA || !zi_pkey_is_std(key) || Z_PKEY_get_type(key) != Z_PKEY_RSA) return Z_ERR_NOT_SUPPORTED;
    return checkLength(length);
}

// More primes than the item ids of other primes can hold (their triples end at id 18175).
bool tooManyPrimes(Z_PKEY* key) {
    constexpr std::int32_t kMaxPrimes = 2 + (kLastOtherPrimeId - ZI_RSA_OTHER_PRIMES + 1) / 3;
    Z_ITEM* count = nullptr;
    return zi_node_tree_find(zi_pkey_std_items(key), ZI_PKEY_CLASS_RSA, ZI_RSA_PRIME_COUNT, nullptr, &count, 0) == 0 &&
           count->length > kMaxPrimes;
}

[[nodiscard]] int finishDecode(Z_PKEY_CTX* ctx, Z_PKEY* key, std::int32_t used, std::uint32_t* consumed) {
    // Checked while the items still point into the input: nothing has been copied or sized.
    if (tooManyPrimes(key)) {
        const int reset = zi_pkey_std_reset_items(key);
        return reset != 0 ? reset : Z_ERR_BAD_DATA;
    }
    if (!zi_pkey_std_has(key, ZI_PKEY_CLASS_RSA, ZI_PKEY_RSA_MODULUS) ||
        !zi_pkey_std_has(key, ZI_PKEY_CLASS_RSA, ZI_PKEY_RSA_PUBLIC_EXPONENT)) {
        const int reset = zi_pkey_std_reset_items(key);
        return reset != 0 ? reset : Z_ERR_NOT_FOUND;
    }
    return zi_pkey_std_finish_decode(ctx, key, Z_PKEY_RSA, used, consumed);
}

// Method 5, own form: an RSAPrivateKey, else an rsaEncryption SubjectPublicKeyInfo, else an
// RSAPublicKey.
[[nodiscard]] int decodePublic(Z_PKEY_CTX* ctx, std::int32_t type, std::uint32_t length, const std::uint8_t* data,
                               std::uint32_t* consumed, Z_PKEY* key) {
    int rc = checkPublicDecode(ctx, type, length, data, key);
    if (rc != 0) return rc;
    std::int32_t used = 0;
    if (decodeInto(key, zi_tmpl_program_rsa_private_key(), data, length, &used) == 0) {
        return finishDecode(ctx, key, used, consumed);
    }
    rc = decodeSpkiInto(key, data, length, &used);
    if (rc == 0) return finishDecode(ctx, key, used, consumed);
    if (rc != Z_ERR_NOT_FOUND) return rc;
    rc = decodeInto(key, zi_tmpl_program_rsa_public_key(), data, length, &used);
    if (rc != 0) return rc;
    return finishDecode(ctx, key, used, consumed);
}

// Method 5 with the SubjectPublicKeyInfo bit.
[[nodiscard]] int decodeSpki(Z_PKEY_CTX* ctx, std::int32_t type, std::uint32_t length, const std::uint8_t* data,
                             std::uint32_t* consumed, Z_PKEY* key) {
    int rc = checkPublicDecode(ctx, type, length, data, key);
    if (rc != 0) return rc;
    std::int32_t used = 0;
    rc = decodeSpkiInto(key, data, length, &used);
    if (rc == Z_ERR_NOT_FOUND) rc = Z_ERR_FAILED;
    return rc != 0 ? rc : finishDecode(ctx, key, used, consumed);
}

// Method 6, own form: an RSAPrivateKey; an untyped key becomes an RSA key.
[[nodiscard]] int decodePrivate(Z_PKEY_CTX* ctx, std::int32_t type, std::uint32_t length, const std::uint8_t* data,
                                std::uint32_t* consumed, Z_PKEY** keyAddress) {
    if (ctx == nullptr || keyAddress == nullptr || *keyAddress == nullptr || (length != 0 && data == nullptr)) {
        return Z_ERR_NULL_ARG;
    }
    Z_PKEY* key = *keyAddress;
    const std::int32_t keyType = Z_PKEY_get_type(key);
    if (type != Z_PKEY_RSA || !zi_pkey_is_std(key) || (keyType != Z_PKEY_RSA && keyType != Z_PKEY_ANY)) {
        return Z_ERR_NOT_SUPPORTED;
    }
    int rc = checkLength(length);
    if (rc != 0) return rc;
    // PKCS #8 is kept in the key for a later unwrapping.
    rc = zi_pkey_offer_pkcs8(ctx, type, length, data, consumed, keyAddress);
    if (rc == Z_ERR_PARTIAL_KEY) return rc;
    std::int32_t used = 0;
    rc = decodeInto(key, zi_tmpl_program_rsa_private_key(), data, length, &used);
    if (rc != 0) return Z_ERR_BAD_DATA;
    if (!zi_pkey_std_has(key, ZI_PKEY_CLASS_RSA, ZI_PKEY_RSA_PRIVATE_EXPONENT)) return Z_ERR_BAD_DATA;
    return finishDecode(ctx, key, used, consumed);
}

// Runs an encode program over the key's items: a null buffer asks the length alone.
[[nodiscard]] int encodeItems(Z_PKEY* key, const std::uint32_t* program, std::uint32_t size, std::uint8_t* buffer,
                              std::uint32_t* length) {
    return zi_pkey_std_encode_program(key, program, size, buffer, length) == 0 ? 0 : Z_ERR_BAD_DATA;
}

[[nodiscard]] int checkEncodeArguments(Z_PKEY* key, std::uint32_t* length) {
    if (key == nullptr || length == nullptr) return Z_ERR_NULL_ARG;
    if (!zi_pkey_is_std(key) || Z_PKEY_get_type(key) != Z_PKEY_RSA) return Z_ERR_NOT_SUPPORTED;
    return 0;
}

// Method 3, own form: RSAPublicKey.
[[nodiscard]] int encodePublic(Z_PKEY* key, std::uint32_t size, std::uint8_t* buffer, std::uint32_t* length) {
    int rc = checkEncodeArguments(key, length);
    return rc != 0 ? rc : encodeItems(key, kRsaPublicKeyEncode, size, buffer, length);
}

// Method 4, own form: the PKCS #8 DER the key holds, else RSAPrivateKey when the key has its
// private numbers, else the public form.
[[nodiscard]] int encodeFull(Z_PKEY* key, std::uint32_t size, std::uint8_t* buffer, std::uint32_t* length) {
    int rc = checkEncodeArguments(key, length);
    if (rc != 0) return rc;
    Z_NODE_TREE* tree = zi_pkey_std_items(key);
    const int held = zi_pkey_held_pkcs8(key, size, buffer, length);
    if (held != Z_ERR_NOT_FOUND) return held;
    if (zi_pkey_std_has(key, ZI_PKEY_CLASS_RSA, ZI_PKEY_RSA_PRIVATE_EXPONENT)) {
        Z_ITEM* count = nullptr;
        const std::int32_t primes =
            zi_node_tree_find(tree, ZI_PKEY_CLASS_RSA, ZI_RSA_PRIME_COUNT, nullptr, &count, 0) == 0 ? count->length : 2;
        if (primes <= 2) return encodeItems(key, kRsaPrivateKeyEncode, size, buffer, length);
        // Exactly the triples of the primes counted: the program writes every triple it finds.
        const std::int64_t end = ZI_RSA_OTHER_PRIMES + 3 * std::int64_t{primes - 2};
        if (end - 1 > kLastOtherPrimeId || !zi_pkey_std_has(key, ZI_PKEY_CLASS_RSA, static_cast<std::int32_t>(end - 1)) ||
            zi_pkey_std_has(key, ZI_PKEY_CLASS_RSA, static_cast<std::int32_t>(end))) {
            return Z_ERR_BAD_DATA;
        }
        for (std::int64_t id = ZI_RSA_OTHER_PRIMES; id < end; ++id) {
            if (!zi_pkey_std_has(key, ZI_PKEY_CLASS_RSA, static_cast<std::int32_t>(id))) return Z_ERR_BAD_DATA;
        }
        return encodeItems(key, kRsaMultiPrimeKeyEncode, size, buffer, length);
    }
    return encodeItems(key, kRsaPublicKeyEncode, size, buffer, length);
}

// Method 3 with the SubjectPublicKeyInfo bit.
[[nodiscard]] int encodeSpki(Z_PKEY* key, std::uint32_t size, std::uint8_t* buffer, std::uint32_t* length) {
    int rc = checkEncodeArguments(key, length);
    if (rc != 0) return rc;
    ZiKeyBlock inner;
    rc = zi_pkey_encode_to_block(key, encodePublic, inner);
    if (rc != 0) return rc;
    return zi_pkey_spki_encode(key, kRsaEncryption, sizeof kRsaEncryption, kNullParameters, sizeof kNullParameters,
                               inner->data, inner->length, size, buffer, length);
}

constexpr std::uint64_t kRsaBit = 0x2;
constexpr std::uint64_t kOwnForm = 0x10000;
constexpr std::uint64_t kSpkiForm = 0x80000;

const ZI_PKEY_MODULE kEncodePublic = {nullptr, reinterpret_cast<ZI_SLOT>(encodePublic)};
const ZI_PKEY_MODULE kEncodeSpki = {nullptr, reinterpret_cast<ZI_SLOT>(encodeSpki)};
const ZI_PKEY_MODULE kEncodeFull = {nullptr, reinterpret_cast<ZI_SLOT>(encodeFull)};
const ZI_PKEY_MODULE kDecodePublic = {nullptr, reinterpret_cast<ZI_SLOT>(decodePublic)};
const ZI_PKEY_MODULE kDecodeSpki = {nullptr, reinterpret_cast<ZI_SLOT>(decodeSpki)};
const ZI_PKEY_MODULE kDecodePrivate = {nullptr, reinterpret_cast<ZI_SLOT>(decodePrivate)};

const Z_RES_ITEM kItems[] = {
    {ZI_RES_PKEY, ZI_PKEY_OP_ENCODE_PUBLIC, kRsaBit | kOwnForm, &ZI_PROVIDER_DEFAULT, zi_res_get_plain, nullptr, &kEncodePublic},
    {ZI_RES_PKEY, ZI_PKEY_OP_ENCODE_PUBLIC, kRsaBit | kSpkiForm, &ZI_PROVIDER_DEFAULT, zi_res_get_plain, nullptr, &kEncodeSpki},
    {ZI_RES_PKEY, ZI_PKEY_OP_ENCODE, kRsaBit | kOwnForm, &ZI_PROVIDER_DEFAULT, zi_res_get_plain, nullptr, &kEncodeFull},
    {ZI_RES_PKEY, ZI_PKEY_OP_DECODE, kRsaBit | kOwnForm, &ZI_PROVIDER_DEFAULT, zi_res_get_plain, nullptr, &kDecodePublic},
    {ZI_RES_PKEY, ZI_PKEY_OP_DECODE, kRsaBit | kSpkiForm, &ZI_PROVIDER_DEFAULT, zi_res_get_plain, nullptr, &kDecodeSpki},
    {ZI_RES_PKEY, ZI_PKEY_OP_DECODE_PRIVATE, kRsaBit | kOwnForm, &ZI_PROVIDER_DEFAULT, zi_res_get_plain, nullptr, &kDecodePrivate},
};

}  // namespace

const Z_RES_ITEM* zi_pkey_rsa_codec_item(int index) {
    return index >= 0 && index < static_cast<int>(std::size(kItems)) ? &kItems[index] : nullptr;
}

int zi_pkey_rsa_codec_item_count() { return static_cast<int>(std::size(kItems)); }
