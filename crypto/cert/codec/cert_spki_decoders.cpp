// The subject-public-key-info decoders through which a certificate's key becomes a key object:
// one item per key type (resource 1600, subtype 5, the certificate-key format bit with the
// type's bit), each taking the SPKI DER as it stands in the certificate.

#include "cert/cert_sign.h"

#include "cert/cert_algorithms.h"
#include "cert/cert_builder.h"
#include "asn1/der_cursor.h"
#include "dispatch/providers.h"
#include "keys/key_internal.h"
#include "z_err.h"
#include "z_pkey.h"

#include <cstring>
#include <iterator>

namespace {

constexpr std::uint32_t kCertificateKeyFormat = 0x100000;
constexpr std::uint32_t kSpkiFormat = 0x80000;
constexpr std::uint32_t kRsaBit = 0x2;
constexpr std::uint32_t kDsaBit = 0x4;
constexpr std::uint32_t kDhBit = 0x10;
constexpr std::uint32_t kEcBit = 0x20;

// id-dsa, the name the DSA module reads; its older name 1.3.14.3.2.12 is written as it.
constexpr std::uint8_t kIdDsa[] = {0x2A, 0x86, 0x48, 0xCE, 0x38, 0x04, 0x01};
// dhKeyAgreement (PKCS #3 parameters); dhpublicnumber takes X9.42 domain parameters.
constexpr std::uint8_t kDhKeyAgreement[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x03, 0x01};
// Key items of a DH key.
enum : std::int32_t { kDhPrime = 1, kDhBase = 2, kDhPublicValue = 3, kDhSubprime = 6, kDhCofactor = 7 };

// The algorithm OID and the rest of a subjectPublicKeyInfo.
struct SpkiParts {
    ZiDerElement algorithm;  // the AlgorithmIdentifier SEQUENCE
    ZiDerElement oid;
    ZiDerElement key;        // the BIT STRING
};

[[nodiscard]] int split(const std::uint8_t* data, std::uint32_t length, SpkiParts* parts) {
    ZiDerElement spki;
    int rc = zi_der_read(data, length, &spki);
    if (rc == 0 && spki.identifier != ZI_DER_SEQUENCE) rc = Z_ERR_BAD_DATA;
    if (rc != 0) return rc;
    ZiDerCursor inside(spki);
    rc = inside.expect(ZI_DER_SEQUENCE, &parts->algorithm);
    if (rc == 0) rc = inside.expect(ZI_DER_BIT_STRING, &parts->key);
    if (rc != 0) return rc;
    ZiDerCursor identifier(parts->algorithm);
    return identifier.expect(ZI_DER_OID, &parts->oid);
}

// RSA: the RSA module's own subjectPublicKeyInfo decoder takes the DER unchanged.
[[nodiscard]] int decodeRsa(Z_PKEY_CTX* ctx, std::int32_t type, std::uint32_t length, const std::uint8_t* data,
                            std::uint32_t* consumed, Z_PKEY* key) {
    const ZI_PKEY_MODULE* module = nullptr;
    int rc = zi_pkey_find_type_method(ctx, ZI_PKEY_OP_DECODE, type, kSpkiFormat, &module);
    if (rc != 0) return rc;
    auto decode = reinterpret_cast<ZI_PKEY_DECODE_FN>(module->function);
    if (decode == nullptr) return Z_ERR_NOT_AVAILABLE;
    return decode(ctx, type, length, data, consumed, key);
}

// The SPKI again with another algorithm OID; the parameters and key stay as they were.
[[nodiscard]] int withAlgorithm(const SpkiParts& parts, const std::uint8_t* oid, std::uint32_t oidLength,
                                ZiCertBuilder& out) {
    const std::uint8_t* rest = parts.oid.content + parts.oid.contentLength;
    const auto restLength = static_cast<std::uint32_t>(parts.algorithm.content + parts.algorithm.contentLength - rest);
    const std::uint32_t algorithmContent = zi_der_total(oidLength) + restLength;
    out.header(ZI_DER_SEQUENCE, zi_der_total(algorithmContent) + parts.key.total());
    out.header(ZI_DER_SEQUENCE, algorithmContent);
    out.element(ZI_DER_OID, oid, oidLength);
    out.raw(rest, restLength);
    out.raw(parts.key.start, parts.key.total());
    return out.status();
}

Z_MEM* memoryOf(Z_PKEY_CTX* ctx) {
    Z_MEM* mem = nullptr;
    return Z_PKEY_CTX_get_mem(ctx, &mem) == 0 ? mem : nullptr;
}

// EC: id-ecPublicKey as it stands; the algorithm's second name is written as id-ecPublicKey
// first, so the EC module reads both the same.
[[nodiscard]] int decodeEc(Z_PKEY_CTX* ctx, std::int32_t type, std::uint32_t length, const std::uint8_t* data,
                           std::uint32_t* consumed, Z_PKEY* key) {
    SpkiParts parts;
    int rc = split(data, length, &parts);
    if (rc != 0) return rc;
    if (zi_cert_spki_key_type(parts.oid.content, parts.oid.contentLength) != Z_PKEY_EC) return Z_ERR_FAILED;
    ZiCertBuilder rewritten(memoryOf(ctx));
    const std::uint8_t* input = data;
    std::uint32_t inputLength = length;
    if (zi_cert_spki_is_ec_alias(parts.oid.content, parts.oid.contentLength)) {
        const std::uint8_t* oid = nullptr;
        std::uint32_t oidLength = 0;
        zi_cert_ec_public_key_oid(&oid, &oidLength);
        rc = withAlgorithm(parts, oid, oidLength, rewritten);
        if (rc != 0) return rc;
        input = rewritten.data();
        inputLength = rewritten.length();
    }
    Z_PKEY* target = key;
    rc = Z_PKEY_from_binary(ctx, 0, type, inputLength, input, nullptr, &target);
    if (rc != 0) return Z_ERR_BAD_DATA;
    if (consumed != nullptr) *consumed = length;
    return 0;
}

// DSA: the DSA module's subjectPublicKeyInfo decoder, the older OID written as id-dsa first.
[[nodiscard]] int decodeDsa(Z_PKEY_CTX* ctx, std::int32_t type, std::uint32_t length, const std::uint8_t* data,
                            std::uint32_t* consumed, Z_PKEY* key) {
    SpkiParts parts;
    int rc = split(data, length, &parts);
    if (rc != 0) return rc;
    if (zi_cert_spki_key_type(parts.oid.content, parts.oid.contentLength) != Z_PKEY_DSA) return Z_ERR_FAILED;
    ZiCertBuilder rewritten(memoryOf(ctx));
    const std::uint8_t* input = data;
    std::uint32_t inputLength = length;
    if (parts.oid.contentLength != sizeof kIdDsa || std::memcmp(parts.oid.content, kIdDsa, sizeof kIdDsa) != 0) {
        rc = withAlgorithm(parts, kIdDsa, sizeof kIdDsa, rewritten);
        if (rc != 0) return rc;
        input = rewritten.data();
        inputLength = rewritten.length();
    }
    const ZI_PKEY_MODULE* module = nullptr;
    rc = zi_pkey_find_type_method(ctx, ZI_PKEY_OP_DECODE, type, kSpkiFormat, &module);
    if (rc != 0) return rc;
    auto decode = reinterpret_cast<ZI_PKEY_DECODE_FN>(module->function);
    if (decode == nullptr) return Z_ERR_NOT_AVAILABLE;
    rc = decode(ctx, type, inputLength, input, nullptr, key);
    if (rc == 0 && consumed != nullptr) *consumed = length;
    return rc;
}

[[nodiscard]] int setInteger(Z_PKEY* key, std::int32_t id, const ZiDerElement& integer) {
    if (integer.identifier != ZI_DER_INTEGER || integer.contentLength == 0) return Z_ERR_BAD_DATA;
    Z_DATA value{integer.contentLength, const_cast<std::uint8_t*>(integer.content)};
    return Z_PKEY_set_info(key, id, &value);
}

// DH: PKCS #3 parameters {p, g, privateValueLength?} or X9.42 domain parameters {p, g, q, j?,
// validation?}, set on the key item by item, and the public value: the content of the INTEGER
// inside the key's BIT STRING.
[[nodiscard]] int decodeDh(Z_PKEY_CTX*, std::int32_t, std::uint32_t length, const std::uint8_t* data,
                           std::uint32_t* consumed, Z_PKEY* key) {
    SpkiParts parts;
    int rc = split(data, length, &parts);
    if (rc != 0) return rc;
    if (zi_cert_spki_key_type(parts.oid.content, parts.oid.contentLength) != Z_PKEY_DH) return Z_ERR_FAILED;
    const bool pkcs3 = parts.oid.contentLength == sizeof kDhKeyAgreement &&
                       std::memcmp(parts.oid.content, kDhKeyAgreement, sizeof kDhKeyAgreement) == 0;
    ZiDerCursor identifier(parts.algorithm);
    ZiDerElement oid;
    ZiDerElement parameters;
    rc = identifier.expect(ZI_DER_OID, &oid);
    if (rc == 0) rc = identifier.expect(ZI_DER_SEQUENCE, &parameters);
    if (rc != 0) return rc;
    ZiDerCursor numbers(parameters);
    ZiDerElement p;
    ZiDerElement g;
    rc = numbers.next(&p);
    if (rc == 0) rc = numbers.next(&g);
    if (rc == 0) rc = setInteger(key, kDhPrime, p);
    if (rc == 0) rc = setInteger(key, kDhBase, g);
    if (rc == 0 && !pkcs3) {
        ZiDerElement q;
        rc = numbers.next(&q);
        if (rc == 0) rc = setInteger(key, kDhSubprime, q);
        ZiDerElement j;
        if (rc == 0 && numbers.nextIs(ZI_DER_INTEGER, &j)) rc = setInteger(key, kDhCofactor, j);
    }
    if (rc != 0) return rc;
    if (parts.key.contentLength < 1 || parts.key.content[0] != 0) return Z_ERR_BAD_DATA;
    ZiDerElement publicValue;
    rc = zi_der_read(parts.key.content + 1, parts.key.contentLength - 1, &publicValue);
    if (rc == 0 && publicValue.total() != parts.key.contentLength - 1) rc = Z_ERR_BAD_DATA;
    if (rc == 0) rc = setInteger(key, kDhPublicValue, publicValue);
    if (rc == 0 && consumed != nullptr) *consumed = length;
    return rc;
}

template <typename Fn>
ZI_PKEY_MODULE module(Fn fn) {
    return {nullptr, reinterpret_cast<ZI_SLOT>(fn)};
}
const ZI_PKEY_MODULE kRsa = module(decodeRsa);
const ZI_PKEY_MODULE kEc = module(decodeEc);
const ZI_PKEY_MODULE kDsa = module(decodeDsa);
const ZI_PKEY_MODULE kDh = module(decodeDh);

const Z_RES_ITEM kItems[] = {
    {ZI_RES_PKEY, ZI_PKEY_OP_DECODE, kCertificateKeyFormat | kRsaBit, &ZI_PROVIDER_DEFAULT, zi_res_get_plain, nullptr,
     &kRsa},
    {ZI_RES_PKEY, ZI_PKEY_OP_DECODE, kCertificateKeyFormat | kDsaBit, &ZI_PROVIDER_DEFAULT, zi_res_get_plain, nullptr,
     &kDsa},
    {ZI_RES_PKEY, ZI_PKEY_OP_DECODE, kCertificateKeyFormat | kDhBit, &ZI_PROVIDER_DEFAULT, zi_res_get_plain, nullptr,
     &kDh},
    {ZI_RES_PKEY, ZI_PKEY_OP_DECODE, kCertificateKeyFormat | kEcBit, &ZI_PROVIDER_DEFAULT, zi_res_get_plain, nullptr,
     &kEc},
};

}  // namespace

const Z_RES_ITEM* zi_cert_spki_decoder_item(int index) {
    return index >= 0 && index < static_cast<int>(std::size(kItems)) ? &kItems[index] : nullptr;
}
