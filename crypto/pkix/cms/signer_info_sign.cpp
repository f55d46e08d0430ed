// The signer part's signing, verification and match against a certificate. With signed
// attributes, what is signed is the DER SET OF the signed attributes, which carry the content
// type and the content digest; a signer whose signed attributes lack either is refused.

#include "signer_info.h"

#include "asn1/der_cursor.h"
#include "cms_ctx.h"
#include "base/secure_mem.h"
#include "pkix/verify/verify.h"

#include "z_alg.h"
#include "z_cert.h"
#include "z_cr.h"
#include "z_err.h"
#include "z_pkey.h"

#include <cstring>

namespace {

constexpr std::int32_t kOctetStringTag = 4;
// OID content bytes only, without tag and length, to match what the cursor hands out as an
// element's content.
constexpr std::uint8_t kSubjectKeyIdOid[] = {0x55, 0x1D, 0x0E};
// Size of the stack buffers in signing and verification; longer digests are refused before they
// are copied. 64 bytes hold a SHA-512 digest.
constexpr std::int32_t kMaxDigest = 64;
constexpr std::int32_t kInputIsDigest = 50003;
constexpr std::int32_t kByCertificate = 1;
// Roles a signature object is made for.
constexpr std::int32_t kSignRole = 0x2;
constexpr std::int32_t kVerifyRole = 0x4;

// The attribute returned still belongs to the signer's list. A failed search and an absent
// attribute both give null.
Z_ATTR* findSigned(Z_CMS_SIGNER* s, const std::uint8_t* type) {
    Z_ATTR* found = nullptr;
    return zi_attr_list_find_oid(s->signedAttrs, 0, type, ZI_SIGNER_ATTR_TYPE_LENGTH, &found) == 0 ? found : nullptr;
}

// The digest of the signed attributes' DER, written with the SET OF tag.
[[nodiscard]] int digestSignedAttributes(Z_CMS_SIGNER* s, Z_CR_CTX* crypto, std::uint8_t* out,
                                         std::uint32_t* outLength) {
    // The encoder uses the same sort flag, so the bytes digested here are in the same order as
    // those written into the message. Decoding clears the flag, which keeps a received signer's
    // attributes in their received order.
    const bool sort = (s->flags & ZI_SIGNER_SORT_SIGNED) != 0;
    std::int32_t length = 0;
    int rc = zi_attr_list_encode(s->signedAttrs, s->mem, nullptr, &length, sort, 0);
    if (rc != 0) return rc;
    std::vector<std::uint8_t> der(static_cast<std::size_t>(length));
    rc = zi_attr_list_encode(s->signedAttrs, s->mem, der.data(), &length, sort, 0);
    if (rc != 0) return rc;
    // The list is encoded under the [0] tag, but the signature covers it as a SET OF. Only the
    // identifier byte differs; length and content stay. Writing to der[0] needs a non-empty
    // encoding, so callers come here only with at least one attribute in the list.
    der[0] = 0x31;
    ZEL::UniquePtr<Z_CR> digest;
    rc = Z_CR_new_mem(crypto, s->mem, Z_CR_KIND_DIGEST, s->digestAlgorithm, 0, digest.out());
    if (rc == 0) rc = Z_CR_digest_init(digest.get());
    // *outLength is the room in out on entry, so callers set it to kMaxDigest first, and the
    // digest's real size afterwards.
    if (rc == 0) rc = Z_CR_digest(digest.get(), der.data(), static_cast<std::uint32_t>(der.size()), out, outLength);
    return rc;
}

[[nodiscard]] int cryptoOf(Z_CMS_SIGNER* s, Z_CR_CTX** crypto) {
    const int rc = zi_cms_ctx_get_info(s->ctx, ZI_CMS_CTX_CRYPTO, crypto);
    if (rc != 0) return rc;
    return *crypto != nullptr ? 0 : Z_ERR_NULL_ARG;
}

// Zero lengths compare equal without calling memcmp, which must not be given null pointers;
// negative lengths never match.
bool equalBytes(const std::uint8_t* a, std::int32_t aLength, const std::uint8_t* b, std::int32_t bLength) {
    return aLength == bLength && aLength >= 0 &&
           (aLength == 0 || std::memcmp(a, b, static_cast<std::size_t>(aLength)) == 0);
}

}  // namespace

// Signs the content digest, taken from the record or else from the signer. With signed attributes,
// that digest becomes the message digest attribute, and the digest of the attributes is signed
// instead. Signature, algorithm and version are stored only after signing succeeds, but the
// attribute may already have been replaced when a later step fails.
int zi_cms_signer_sign(Z_CMS_SIGNER* s, const ZI_SIGNER_DIGEST_REC* record) {
    const std::uint8_t* given = record != nullptr ? record->bytes : s->digest.data();
    const std::int32_t givenLength = record != nullptr ? record->length : static_cast<std::int32_t>(s->digest.size());
    if (given == nullptr || givenLength <= 0) return Z_ERR_NULL_ARG;
    // This bound is what keeps the copy into buffer within its size.
    if (givenLength > kMaxDigest) return Z_ERR_BAD_LENGTH;
    if (s->privateKey == nullptr) return Z_ERR_DENIED;
    std::int32_t digestAlgorithm = 0;
    int rc = zi_cms_signer_part_get_info(s, ZI_SIGNER_DIGEST_ALG, &digestAlgorithm);
    if (rc != 0) return rc;
    Z_CR_CTX* crypto = nullptr;
    rc = cryptoOf(s, &crypto);
    if (rc != 0) return rc;

    std::uint8_t buffer[kMaxDigest];
    std::uint32_t length = static_cast<std::uint32_t>(givenLength);
    std::memcpy(buffer, given, length);
    if (findSigned(s, ZI_OID_CONTENT_TYPE) != nullptr) {
        Z_ATTR digestValue{};
        digestValue.type = const_cast<std::uint8_t*>(ZI_OID_MESSAGE_DIGEST);
        digestValue.typeLength = ZI_SIGNER_ATTR_TYPE_LENGTH;
        digestValue.valueTag = kOctetStringTag;
        digestValue.value = buffer;
        digestValue.valueLength = static_cast<std::int32_t>(length);
        // Adding with replace keeps a second signing from leaving two message digests. It must
        // come before buffer is reused: the content digest goes into the attribute, then the same
        // buffer receives the digest of all signed attributes.
        rc = zi_attr_list_add(s->signedAttrs, -1, 0, ZI_ATTR_REPLACE, &digestValue);
        if (rc == 0) {
            // length held the content digest's size; it now has to state the full room in buffer.
            length = kMaxDigest;
            rc = digestSignedAttributes(s, crypto, buffer, &length);
        }
        if (rc != 0) return rc;
    } else if (zi_attr_list_count(s->signedAttrs) > 0) {
        // Signed attributes without a content type would leave the content type unsigned.
        return Z_ERR_BAD_DATA;
    }

    const std::int32_t keyType = Z_PKEY_get_type(s->privateKey);
    if (keyType == -1) return Z_ERR_FAILED;
    std::int32_t algorithm = 0;
    // RSA signers name the key type as their signature algorithm; EC signers the combined
    // ECDSA-with-digest algorithm (RFC 5753, 2.1.1).
    std::int32_t named = keyType;
    rc = Z_CR_CTX_alg_from_pair(crypto, digestAlgorithm, keyType, &algorithm);
    // Tried when the key type has no pairing with the digest. With an RSA key and SHA-256 the
    // first lookup succeeds and named stays the key type; with an EC key this one succeeds and
    // named becomes the combined algorithm. If both fail, rc still holds the first error.
    if (rc != 0 && Z_CR_CTX_alg_from_pair(crypto, digestAlgorithm, Z_ALG_ECDSA, &algorithm) == 0) {
        named = algorithm;
        rc = 0;
    }
    if (rc != 0) return rc;
    ZEL::UniquePtr<Z_CR> signer;
    std::int32_t one = 1;
    rc = Z_CR_new_mem(crypto, s->mem, Z_CR_KIND_SIGNATURE, algorithm, kSignRole, signer.out());
    // The buffer already holds a digest, so the signature object must not hash it again;
    // verification sets the same option.
    if (rc == 0) rc = Z_CR_set_info(signer.get(), kInputIsDigest, &one);
    if (rc == 0) rc = Z_CR_sign_init(signer.get(), s->privateKey);
    if (rc != 0) return rc;
    // The key size decides the room for the signature: 2048 bits give 256 * 2 + 16 = 528 bytes,
    // and 256 bits give 32 * 2 + 16 = 80, where a DER ECDSA signature takes at most 72.
    const std::int32_t bits = Z_PKEY_get_num_bits(s->privateKey);
    if (bits <= 0) return Z_ERR_FAILED;
    // ECDSA signatures in DER are longer than the key; room for either.
    std::vector<std::uint8_t> signature(static_cast<std::size_t>((bits + 7) / 8) * 2 + 16);
    std::uint32_t signatureLength = static_cast<std::uint32_t>(signature.size());
    rc = Z_CR_sign(signer.get(), buffer, length, signature.data(), &signatureLength);
    // Wiped before rc is looked at, so this happens whether or not signing succeeded.
    zi_mem_wipe(buffer, sizeof buffer);
    if (rc != 0) return rc;
    // signatureLength went in as capacity and came back as the real size; the spare bytes must not
    // reach the message.
    signature.resize(signatureLength);
    s->signature = std::move(signature);
    s->signatureAlgorithm = named;
    // RSA PKCS #1 is written with NULL parameters, the combined ECDSA algorithms with none.
    s->signatureParamsNull = named == Z_ALG_RSA_PKCS1;
    if ((s->flags & ZI_SIGNER_BY_KEY_ID) && !s->keyId.empty()) s->version = 3;
    else if (!s->issuer.empty()) s->version = 1;
    return 0;
}

// Mirrors signing: it rebuilds the digest that was signed and checks the signature over it with
// the record's key. The outcome goes to record->result, which returns before the final call leave
// untouched, so the return code has to be looked at first.
int zi_cms_signer_verify(Z_CMS_SIGNER* s, ZI_SIGNER_VERIFY_REC* record) {
    if (record == nullptr || record->key == nullptr) return Z_ERR_NULL_ARG;
    const std::uint8_t* given = record->digest != nullptr ? record->digest : s->digest.data();
    const std::int32_t givenLength =
        record->digest != nullptr ? record->digestLength : static_cast<std::int32_t>(s->digest.size());
    if (given == nullptr || givenLength <= 0) return Z_ERR_NULL_ARG;
    if (givenLength > kMaxDigest) return Z_ERR_BAD_LENGTH;
    Z_CR_CTX* crypto = nullptr;
    int rc = cryptoOf(s, &crypto);
    if (rc != 0) return rc;

    std::uint8_t buffer[kMaxDigest];
    std::uint32_t length = static_cast<std::uint32_t>(givenLength);
    std::memcpy(buffer, given, length);
    if (zi_attr_list_count(s->signedAttrs) > 0) {
        // Signed attributes must name the content type and carry the content digest; what
        // is verified is then their DER, never the bare content digest.
        const Z_ATTR* contentType = findSigned(s, ZI_OID_CONTENT_TYPE);
        const Z_ATTR* messageDigest = findSigned(s, ZI_OID_MESSAGE_DIGEST);
        if (contentType == nullptr || messageDigest == nullptr) return Z_ERR_FAILED;
        // These comparisons tie the attributes to the content. The signature covers only the
        // attributes, so without them a valid signature could stand beside different content.
        // given still points to the content digest, since buffer is overwritten only below.
        if (!equalBytes(contentType->value, contentType->valueLength, record->contentType, record->contentTypeLength) ||
            messageDigest->valueTag != kOctetStringTag ||
            !equalBytes(messageDigest->value, messageDigest->valueLength, given, givenLength)) {
            return Z_ERR_FAILED;
        }
        length = kMaxDigest;
        rc = digestSignedAttributes(s, crypto, buffer, &length);
        if (rc != 0) return rc;
    }

    std::int32_t algorithm = s->signatureAlgorithm;
    std::int32_t first = 0, second = 0;
    // The signer may name a combined algorithm or only a key type. ECDSA with SHA-256 splits into
    // a pair whose first half must equal the signer's digest; a plain RSA key type does not split
    // and is joined with that digest instead.
    const int known = Z_CR_CTX_alg_to_pair(crypto, algorithm, &first, &second);
    if (known == Z_ERR_NOT_FOUND || known == Z_ERR_NOT_SUPPORTED) {
        rc = Z_CR_CTX_alg_from_pair(crypto, s->digestAlgorithm, s->signatureAlgorithm, &algorithm);
        if (rc != 0) return rc;
    } else if (known != 0) {
        return known;
    } else if (first != s->digestAlgorithm) {
        // A combined signature algorithm must name the signer's own digest.
        return Z_ERR_FAILED;
    }
    ZEL::UniquePtr<Z_CR> verifier;
    std::int32_t one = 1;
    rc = Z_CR_new_mem(crypto, s->mem, Z_CR_KIND_SIGNATURE, algorithm, kVerifyRole, verifier.out());
    if (rc == 0) rc = Z_CR_set_info(verifier.get(), kInputIsDigest, &one);
    if (rc == 0) rc = Z_CR_verify_init(verifier.get(), record->key);
    if (rc != 0) return rc;
    return Z_CR_verify(verifier.get(), buffer, length, s->signature.data(),
                       static_cast<std::uint32_t>(s->signature.size()), &record->result);
}

// Finding no match is not an error: the call returns 0 with record->result null, so callers must
// look at result. A signer named by key identifier is compared by that alone, without falling back
// to issuer and serial.
int zi_cms_signer_match(Z_CMS_SIGNER* s, ZI_CMS_FIND_PART* record) {
    if (record == nullptr) return Z_ERR_NULL_ARG;
    record->result = nullptr;
    if (record->kind != kByCertificate || record->certificate == nullptr) return 0;
    auto* certificate = static_cast<Z_CERT*>(record->certificate);
    if ((s->flags & ZI_SIGNER_BY_KEY_ID) && !s->keyId.empty()) {
        std::vector<std::uint8_t> keyId;
        // A certificate without the extension yields success and an empty keyId, which cannot
        // equal the signer's non-empty one.
        if (zi_cms_cert_key_id(certificate, keyId) == 0 && keyId == s->keyId) record->result = s;
        return 0;
    }
    Z_CERT_ITEM issuer{};
    Z_DATA serial{};
    if (Z_CERT_get_info(certificate, Z_CERT_INFO_ISSUER, &issuer) != 0 ||
        Z_CERT_get_info(certificate, Z_CERT_INFO_SERIAL, &serial) != 0) {
        return 0;
    }
    // Brings the certificate's issuer into the form the decoder stores, with its SEQUENCE header,
    // so that the two can be compared byte for byte.
    const std::vector<std::uint8_t> name = zi_cms_der_sequence(issuer.data, issuer.length);
    if (name == s->issuer && serial.length == s->serial.size() &&
        (serial.length == 0 || std::memcmp(serial.data, s->serial.data(), serial.length) == 0)) {
        record->result = s;
    }
    return 0;
}

// Walks the certificate's DER to the subject key identifier extension and copies its value.
// Success with an empty out means that the certificate has no such extension.
int zi_cms_cert_key_id(Z_CERT* certificate, std::vector<std::uint8_t>& out) {
    out.clear();
    std::uint32_t length = 0;
    int rc = Z_CERT_to_binary(certificate, 0, nullptr, &length);
    if (rc != 0) return rc;
    std::vector<std::uint8_t> der(length);
    rc = Z_CERT_to_binary(certificate, length, der.data(), &length);
    if (rc != 0) return rc;
    // Certificate { tbsCertificate { ... [3] { Extensions { Extension ... } } } }
    ZiDerElement cert{}, tbs{}, element{};
    if (zi_der_read(der.data(), length, &cert) != 0) return Z_ERR_BAD_DATA;
    ZiDerCursor outer(cert);
    if (outer.expect(ZI_DER_SEQUENCE, &tbs) != 0) return Z_ERR_BAD_DATA;
    ZiDerCursor fields(tbs);
    while (!fields.atEnd()) {
        if (fields.next(&element) != 0) return Z_ERR_BAD_DATA;
        // Of the TBSCertificate fields only [3] holds the extensions; the rest are stepped over
        // whole.
        if (element.identifier != (ZI_DER_CONTEXT_CONSTRUCTED | 3)) continue;
        ZiDerCursor wrapper(element);
        ZiDerElement extensions{}, extension{};
        if (wrapper.expect(ZI_DER_SEQUENCE, &extensions) != 0) return Z_ERR_BAD_DATA;
        ZiDerCursor list(extensions);
        while (!list.atEnd()) {
            if (list.expect(ZI_DER_SEQUENCE, &extension) != 0) return Z_ERR_BAD_DATA;
            ZiDerCursor parts(extension);
            ZiDerElement oid{}, value{}, keyId{};
            if (parts.expect(ZI_DER_OID, &oid) != 0) return Z_ERR_BAD_DATA;
            if (oid.contentLength != sizeof kSubjectKeyIdOid ||
                std::memcmp(oid.content, kSubjectKeyIdOid, sizeof kSubjectKeyIdOid) != 0) {
                continue;
            }
            ZiDerElement critical{};
            // The critical flag is a BOOLEAN that may be left out, so both answers are fine; the
            // OCTET STRING must follow either way.
            static_cast<void>(parts.nextIs(0x01, &critical));
            if (parts.expect(ZI_DER_OCTET_STRING, &value) != 0) return Z_ERR_BAD_DATA;
            // The extension value wraps another OCTET STRING. For a 20-byte identifier the outer
            // content is 22 bytes, 04 14 and then the identifier.
            if (zi_der_read(value.content, value.contentLength, &keyId) != 0 ||
                keyId.identifier != ZI_DER_OCTET_STRING) {
                return Z_ERR_BAD_DATA;
            }
            out.assign(keyId.content, keyId.content + keyId.contentLength);
            return 0;
        }
    }
    return 0;
}

// No new certificate is made: *out is the same object with one more reference, which its holder
// must release. On failure *out is left alone.
int zi_cms_cert_copy(Z_CERT* certificate, Z_MEM*, Z_CERT** out) {
    const int rc = Z_CERT_reference(certificate);
    if (rc == 0) *out = certificate;
    return rc;
}

// Returns the bytes unchanged when they are exactly one SEQUENCE, and otherwise wraps them in one.
// For example, 13 bytes starting with 31 0B become 30 0D and those 13, 15 in all; empty input
// becomes 30 00.
std::vector<std::uint8_t> zi_cms_der_sequence(const std::uint8_t* bytes, std::uint32_t length) {
    ZiDerElement element{};
    if (length > 0 && zi_der_read(bytes, length, &element) == 0 && element.identifier == ZI_DER_SEQUENCE &&
        element.total() == length) {
        return std::vector<std::uint8_t>(bytes, bytes + length);
    }
    std::vector<std::uint8_t> out(zi_der_header_length(length) + length);
    const std::uint32_t header = zi_der_write_header(ZI_DER_SEQUENCE, length, out.data());
    if (length > 0) std::memcpy(out.data() + header, bytes, length);
    return out;
}

// The pointer must be a Z_VERIFY_CTX. The result of freeing it is dropped, as this function has no
// way to report it.
void zi_cms_release_verify_ctx(void* verifyCtx) {
    static_cast<void>(zi_verify_ctx_free(static_cast<Z_VERIFY_CTX*>(verifyCtx)));
}
