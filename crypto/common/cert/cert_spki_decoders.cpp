// The subject-public-key-info decoders through which a certificate's key becomes a key object:
// one item per key type (resource 1600, subtype 5, the certificate-key format bit with the
// type's bit), each taking the SPKI DER as it stands in the certificate.

#include "common/cert/cert_sign.h"

#include "common/cert/cert_algorithms.h"
#include "common/cert/cert_builder.h"
#include "common/cert/cert_der.h"
#include "dispatch/providers.h"
#include "keys/key_internal.h"
#include "z_err.h"
#include "z_pkey.h"

#include <iterator>

namespace {

constexpr std::uint32_t kCertificateKeyFormat = 0x100000;
constexpr std::uint32_t kSpkiFormat = 0x80000;
constexpr std::uint32_t kRsaBit = 0x2;
constexpr std::uint32_t kEcBit = 0x20;

// The algorithm OID and the rest of a subjectPublicKeyInfo.
struct SpkiParts {
    ZiDerElement algorithm;  // the AlgorithmIdentifier SEQUENCE
    ZiDerElement oid;
    ZiDerElement key;        // the BIT STRING
};

int split(const std::uint8_t* data, std::uint32_t length, SpkiParts* parts) {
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
int decodeRsa(Z_PKEY_CTX* ctx, std::int32_t type, std::uint32_t length, const std::uint8_t* data,
              std::uint32_t* consumed, Z_PKEY* key) {
    const ZI_PKEY_MODULE* module = nullptr;
    int rc = zi_pkey_find_type_method(ctx, ZI_PKEY_OP_DECODE, type, kSpkiFormat, &module);
    if (rc != 0) return rc;
    auto decode = reinterpret_cast<ZI_PKEY_DECODE_FN>(module->function);
    if (decode == nullptr) return Z_ERR_NOT_AVAILABLE;
    return decode(ctx, type, length, data, consumed, key);
}

// EC: id-ecPublicKey as it stands; the algorithm's second name is written as id-ecPublicKey
// first, so the EC module reads both the same.
int decodeEc(Z_PKEY_CTX* ctx, std::int32_t type, std::uint32_t length, const std::uint8_t* data,
             std::uint32_t* consumed, Z_PKEY* key) {
    SpkiParts parts;
    int rc = split(data, length, &parts);
    if (rc != 0) return rc;
    if (zi_cert_spki_key_type(parts.oid.content, parts.oid.contentLength) != Z_PKEY_EC) return Z_ERR_FAILED;
    Z_MEM* mem = nullptr;
    rc = Z_PKEY_CTX_get_mem(ctx, &mem);
    if (rc != 0) return rc;
    ZiCertBuilder rewritten(mem);
    const std::uint8_t* input = data;
    std::uint32_t inputLength = length;
    if (zi_cert_spki_is_ec_alias(parts.oid.content, parts.oid.contentLength)) {
        const std::uint8_t* oid = nullptr;
        std::uint32_t oidLength = 0;
        zi_cert_ec_public_key_oid(&oid, &oidLength);
        // The parameters after the OID stay as they were.
        const std::uint8_t* rest = parts.oid.content + parts.oid.contentLength;
        const auto restLength =
            static_cast<std::uint32_t>(parts.algorithm.content + parts.algorithm.contentLength - rest);
        const std::uint32_t algorithmContent = zi_der_total(oidLength) + restLength;
        rewritten.header(ZI_DER_SEQUENCE, zi_der_total(algorithmContent) + parts.key.total());
        rewritten.header(ZI_DER_SEQUENCE, algorithmContent);
        rewritten.element(ZI_DER_OID, oid, oidLength);
        rewritten.raw(rest, restLength);
        rewritten.raw(parts.key.start, parts.key.total());
        if (rewritten.status() != 0) return rewritten.status();
        input = rewritten.data();
        inputLength = rewritten.length();
    }
    Z_PKEY* target = key;
    rc = Z_PKEY_from_binary(ctx, 0, type, inputLength, input, nullptr, &target);
    if (rc != 0) return Z_ERR_BAD_DATA;
    if (consumed != nullptr) *consumed = length;
    return 0;
}

template <typename Fn>
ZI_PKEY_MODULE module(Fn fn) {
    return {nullptr, reinterpret_cast<ZI_SLOT>(fn)};
}
const ZI_PKEY_MODULE kRsa = module(decodeRsa);
const ZI_PKEY_MODULE kEc = module(decodeEc);

const Z_RES_ITEM kItems[] = {
    {ZI_RES_PKEY, ZI_PKEY_OP_DECODE, kCertificateKeyFormat | kRsaBit, &ZI_PROVIDER_DEFAULT, zi_res_get_plain, nullptr,
     &kRsa},
    {ZI_RES_PKEY, ZI_PKEY_OP_DECODE, kCertificateKeyFormat | kEcBit, &ZI_PROVIDER_DEFAULT, zi_res_get_plain, nullptr,
     &kEc},
};

}  // namespace

const Z_RES_ITEM* zi_cert_spki_decoder_item(int index) {
    return index >= 0 && index < static_cast<int>(std::size(kItems)) ? &kItems[index] : nullptr;
}
