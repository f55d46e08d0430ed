// Signing an object's to-be-signed part (method 3), verifying its signature (method 2) and
// turning its subjectPublicKeyInfo into a key object (method 6).

#include "cert_sign.h"

#include "base/mem.h"
#include "cert_algorithms.h"
#include "cert_builder.h"
#include "cert/codec/cert_decode.h"
#include "cert/extensions/cert_ext_programs.h"
#include "asn1/der_cursor.h"
#include "cert_info.h"
#include "cert_internal.h"
#include "keys/key_internal.h"
#include "keys/pkey_services.h"
#include "z_cr.h"
#include "z_err.h"
#include "z_pkey.h"

namespace {

// Crypto-object flags: a signature object made for signing, or for verifying only.
constexpr std::int32_t kSignFlags = 2;
constexpr std::int32_t kVerifyFlags = 4;
// The signature object's info that gives the size of its signatures.
constexpr std::int32_t kSignatureSizeInfo = 50002;
// The format bit of the certificate's subject-public-key-info decoders.
constexpr std::uint32_t kCertificateKeyFormat = 0x100000;

// Writes the algorithm into the object: nodes (105, 1) and (19, 21), field 3 and field 13 as
// SEQUENCE { OID, NULL } for the RSA ids and SEQUENCE { OID } for DSA and ECDSA.
[[nodiscard]] int writeAlgorithm(Z_CERT* object, std::int32_t algorithm) {
    // An id without a known OID ends the call here, before any field of the object has been
    // touched.
    const std::uint8_t* oid = nullptr;
    std::uint32_t oidLength = 0;
    if (!zi_cert_sig_alg_oid(algorithm, &oid, &oidLength)) return Z_ERR_FAILED;
    // The signing node has to be filled first: the identifier encoder below is handed the field
    // store and the NULL choice but no OID of its own.
    int rc = zi_cert_put(object->fields, ZI_CERT_NODE_SIGNING, ZI_CERT_SIGNING_OID, ZI_TAG_OID, oid, oidLength,
                         ZI_CERT_COPY);
    if (rc != 0) return rc;
    std::uint32_t length = 0;
    std::uint8_t* der = nullptr;
    rc = zi_cert_alg_encode_identifier(object->fields, zi_cert_sig_alg_has_null(algorithm), object->mem, &der,
                                       &length);
    // The holder takes the block before rc is looked at, so the early return below also goes
    // through its release. As the holder ends with this function, the puts that use the bytes ask
    // for a copy.
    const ZiMemBlock identifier(object->mem, der, length);
    if (rc != 0) return rc;
    rc = zi_cert_put(object->fields, ZI_CERT_FIELDS, Z_CERT_INFO_INNER_SIGNATURE_ALG, ZI_TAG_SEQUENCE, der, length,
                     ZI_CERT_COPY);
    // Only the inner identifier is marked as changed, and only once it is stored. It lies inside
    // the to-be-signed part, while the outer one written below stands beside that part.
    if (rc == 0) zi_cert_mark_changed(object, Z_CERT_INFO_INNER_SIGNATURE_ALG);
    if (rc == 0) {
        rc = zi_cert_put(object->fields, ZI_CERT_NODE_SIGNATURE, ZI_CERT_SIG_OID, ZI_TAG_OID, oid, oidLength,
                         ZI_CERT_COPY);
    }
    if (rc == 0) {
        // The outer identifier gets the very bytes of the inner one, because X.509 wants both to
        // be the same.
        rc = zi_cert_put(object->fields, ZI_CERT_FIELDS, Z_CERT_INFO_SIGNATURE_ALG, ZI_TAG_SEQUENCE, der, length,
                         ZI_CERT_COPY);
    }
    return rc;
}

// Gives the room a signature needs: the signer's own answer when it has a positive one, else the
// key's bit count rounded up to whole octets. A 2048-bit key gives (2048 + 7) / 8 = 256 and a
// 521-bit key gives 66.
[[nodiscard]] int signatureSize(Z_CR* signer, Z_PKEY* key, std::uint32_t* size) {
    std::int32_t fromObject = 0;
    int rc = Z_CR_get_info(signer, kSignatureSizeInfo, &fromObject);
    // An answer of zero or less counts as no answer, even when the query itself succeeded.
    if (rc == 0 && fromObject > 0) {
        *size = static_cast<std::uint32_t>(fromObject);
        return 0;
    }
    const std::int32_t bits = Z_PKEY_get_num_bits(key);
    // Both ways have failed now. The signer's error is passed on if it gave one; a signer that
    // merely answered nothing useful becomes Z_ERR_FAILED.
    if (bits <= 0) return rc != 0 ? rc : Z_ERR_FAILED;
    *size = (static_cast<std::uint32_t>(bits) + 7) / 8;
    return 0;
}

// Writes the algorithm, reads the to-be-signed bytes, signs them, stores the signature and then
// builds the signature part and the total length from it. Each step reads what an earlier one left
// in the object, so the order is fixed.
[[nodiscard]] int sign(Z_CERT* object, Z_PKEY* key, std::int32_t algorithm) {
    if (object == nullptr || key == nullptr) return Z_ERR_NULL_ARG;
    // Signing rewrites fields in place, so an object that fails the unshared check is refused
    // before the first write.
    if (!zi_cert_unshared(object)) return Z_ERR_DENIED;
    // This must come before the body is fetched: the inner algorithm identifier is part of the
    // signed bytes, and a body read earlier would still name the former algorithm.
    int rc = writeAlgorithm(object, algorithm);
    if (rc != 0) return rc;
    Z_CERT_ITEM body{};
    rc = Z_CERT_get_info(object, Z_CERT_INFO_TO_BE_SIGNED, &body);
    if (rc != 0) return rc;
    Z_CR_CTX* crypto = object->ctx->crCtx;
    if (crypto == nullptr) return Z_ERR_FAILED;
    // The id decides which type of key fits, so an RSA key given with an ECDSA id ends in
    // Z_ERR_BAD_VALUE and no signer is made.
    if (Z_PKEY_get_type(key) != zi_cert_sig_alg_key_type(algorithm)) return Z_ERR_BAD_VALUE;
    ZEL::UniquePtr<Z_CR> signer;
    rc = Z_CR_new_mem(crypto, object->mem, Z_CR_KIND_SIGNATURE, algorithm, kSignFlags, signer.out());
    if (rc == 0) rc = Z_CR_sign_init(signer.get(), key);
    std::uint32_t size = 0;
    // The signer is asked only after it has been given the key, since the size of a signature
    // depends on the key.
    if (rc == 0) rc = signatureSize(signer.get(), key, &size);
    if (rc != 0) return rc;
    void* block = nullptr;
    rc = zi_mem_alloc(object->mem, size == 0 ? 1 : size, &block);
    if (rc != 0) return rc;
    const ZiMemBlock signature(object->mem, block, size);
    auto* bytes = signature.get<std::uint8_t>();
    // On entry size is the room in the block; afterwards it is taken as the signature's real
    // length, and that is what the fields below store. An ECDSA signature in DER can come out
    // shorter than the room set aside for it.
    rc = Z_CR_sign(signer.get(), body.data, body.length, bytes, &size);
    if (rc != 0) return rc;
    rc = zi_cert_put(object->fields, ZI_CERT_FIELDS, Z_CERT_INFO_SIGNATURE, ZI_TAG_BIT_STRING, bytes, size,
                     ZI_CERT_COPY);
    if (rc == 0) {
        // The signature is kept twice, as a field that callers can query and in the signature
        // node, next to the algorithm OID stored there by writeAlgorithm.
        rc = zi_cert_put(object->fields, ZI_CERT_NODE_SIGNATURE, ZI_CERT_SIG_VALUE, ZI_TAG_BIT_STRING, bytes, size,
                         ZI_CERT_COPY);
    }
    // Needs both the outer algorithm and the signature value in place, so it follows all the puts.
    if (rc == 0) rc = zi_cert_build_signature_part(object);
    if (rc != 0) return rc;
    const Z_ITEM* part = zi_cert_field(object, Z_CERT_INFO_SIGNATURE_PART);
    // The whole encoding is one outer DER element around the body and the signature part. With a
    // body of 300 octets and a part of 150, the 450 octets of content take a 4-octet header, which
    // makes 454.
    object->encodedLength =
        static_cast<std::int32_t>(zi_der_total(body.length + static_cast<std::uint32_t>(part->length)));
    return 0;
}

// The return code tells whether the check could be carried out, and *valid tells its outcome. A
// signature that does not match gives 0 with *valid at 0, so a caller has to look at both.
[[nodiscard]] int verify(Z_CERT* object, Z_PKEY* key, std::int32_t* valid) {
    if (valid == nullptr) return Z_ERR_NULL_ARG;
    // Nothing is valid until every step has run and the outcome said so.
    *valid = 0;
    if (object == nullptr || key == nullptr) return Z_ERR_NULL_ARG;
    Z_CR_CTX* crypto = object->ctx->crCtx;
    if (crypto == nullptr) return Z_ERR_FAILED;
    // The algorithm comes from the object's own outer identifier, read through its method table
    // because certificates and revocation lists share this code. Zero means that no usable
    // algorithm was found.
    const std::int32_t algorithm = object->method->outerAlgorithm(object);
    if (algorithm == 0) return Z_ERR_FAILED;
    Z_CERT_ITEM body{};
    int rc = Z_CERT_get_info(object, Z_CERT_INFO_TO_BE_SIGNED, &body);
    if (rc != 0) return rc;
    ZEL::UniquePtr<Z_CR> verifier;
    rc = Z_CR_new(crypto, Z_CR_KIND_SIGNATURE, algorithm, kVerifyFlags, verifier.out());
    if (rc == 0) rc = Z_CR_verify_init(verifier.get(), key);
    if (rc == 0) rc = Z_CR_verify_update(verifier.get(), body.data, body.length);
    Z_CERT_ITEM signature{};
    if (rc == 0) rc = Z_CERT_get_info(object, Z_CERT_INFO_SIGNATURE, &signature);
    // Starts as a mismatch, so a final call that succeeds without writing the outcome cannot make
    // the signature count as valid.
    std::int32_t mismatch = 1;
    if (rc == 0) rc = Z_CR_verify_final(verifier.get(), signature.data, signature.length, &mismatch);
    if (rc != 0) return rc;
    *valid = mismatch == 0 ? 1 : 0;
    return 0;
}

// The subjectPublicKeyInfo's algorithm OID.
[[nodiscard]] int spkiAlgorithm(const std::uint8_t* der, std::uint32_t length, ZiDerElement* oid) {
    // Walks SEQUENCE { SEQUENCE { OID, parameters }, BIT STRING } down to the OID and goes no
    // further. The parameters and the key bits are left to the decoder of the key type.
    ZiDerElement spki;
    int rc = zi_der_read(der, length, &spki);
    if (rc == 0 && spki.identifier != ZI_DER_SEQUENCE) rc = Z_ERR_BAD_DATA;
    if (rc != 0) return rc;
    ZiDerCursor inside(spki);
    ZiDerElement algorithm;
    rc = inside.expect(ZI_DER_SEQUENCE, &algorithm);
    if (rc != 0) return rc;
    ZiDerCursor identifier(algorithm);
    return identifier.expect(ZI_DER_OID, oid);
}

// Finds the key type from the OID, makes an empty key of that type and lets the decoder registered
// for the type fill it from the whole subjectPublicKeyInfo. *out is written only on success, and
// the key then belongs to the caller.
[[nodiscard]] int keyFromInfo(Z_CERT* object, Z_MEM* mem, const Z_ITEM* spki, Z_PKEY** out) {
    ZiDerElement oid;
    int rc = spkiAlgorithm(spki->data, static_cast<std::uint32_t>(spki->length), &oid);
    if (rc != 0) return rc;
    const std::int32_t type = zi_cert_spki_key_type(oid.content, oid.contentLength);
    // Zero stands for an algorithm OID that maps to no key type.
    if (type == 0) return Z_ERR_FAILED;
    // EC keys are made in a key context of their own on the same library context.
    Z_PKEY_CTX* keyContext = object->ctx->pkeyCtx;
    Z_PKEY_CTX* own = nullptr;
    if (type == Z_PKEY_EC) {
        rc = Z_PKEY_CTX_new_mem(object->ctx->libCtx, object->mem, &own);
        if (rc != 0) return rc;
        keyContext = own;
    }
    ZEL::UniquePtr<Z_PKEY> key;
    // The caller's memory context is preferred, with the object's as the fallback, so the key can
    // be made in memory chosen by the caller.
    rc = Z_PKEY_new_mem(keyContext, mem != nullptr ? mem : object->mem, type, key.out());
    const ZI_PKEY_MODULE* decoder = nullptr;
    // The lookup needs both the type and the format bit: the type alone would not say that the
    // input is a subjectPublicKeyInfo.
    if (rc == 0) rc = zi_pkey_find_type_method(keyContext, ZI_PKEY_OP_DECODE, type, kCertificateKeyFormat, &decoder);
    if (rc == 0) {
        auto decode = reinterpret_cast<ZI_PKEY_DECODE_FN>(decoder->function);
        std::uint32_t used = 0;
        // A lookup that yields no function and a decoder that fails end alike in Z_ERR_BAD_DATA;
        // the decoder's own code is not passed on.
        if (decode == nullptr ||
            decode(keyContext, type, static_cast<std::uint32_t>(spki->length), spki->data, &used, key.get()) != 0) {
            rc = Z_ERR_BAD_DATA;
        }
    }
    if (own != nullptr) static_cast<void>(Z_PKEY_CTX_free(own));
    if (rc != 0) return rc;
    *out = key.release();
    return 0;
}

// Keeps a copy of a decoded key so that later calls can skip the decoding. This is best effort: a
// failure leaves the object without a cached key, and the next call decodes again.
void cacheKey(Z_CERT* object, Z_PKEY* key) {
    // A shared object is not written to, since other holders may be reading it, and a key that is
    // already cached is not replaced.
    if (!zi_cert_unshared(object) || object->publicKey != nullptr) return;
    Z_PKEY* copy = nullptr;
    // The original goes to the caller, who may free it at any time, so the object needs a
    // duplicate, made in its own memory context.
    if (Z_PKEY_dup(key, object->mem, 0, &copy) != 0) return;
    void* block = nullptr;
    if (zi_mem_alloc_zero(object->mem, sizeof(ZI_CERT_KEY_HOLDER), &block) != 0) {
        // Without a holder nothing would own the duplicate, so it is freed here.
        static_cast<void>(Z_PKEY_free(copy));
        return;
    }
    object->publicKey = static_cast<ZI_CERT_KEY_HOLDER*>(block);
    object->publicKey->type = Z_PKEY_get_type(copy);
    object->publicKey->key = copy;
}

// Gives the caller a key of its own on both paths: a fresh key filled from the cached one, or one
// decoded from the object's key info. The cached key itself is never handed out, so freeing the
// result leaves the object intact.
[[nodiscard]] int publicKey(Z_CERT* object, Z_MEM* mem, std::int32_t copy, Z_PKEY** out) {
    if (object == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    if (object->publicKey != nullptr && object->publicKey->key != nullptr) {
        Z_PKEY* cached = object->publicKey->key;
        ZEL::UniquePtr<Z_PKEY> fresh;
        int rc = Z_PKEY_new_mem(Z_PKEY_get_ctx(cached), mem != nullptr ? mem : object->mem, object->publicKey->type,
                                fresh.out());
        // Only 1 is passed on as 1; another value, such as 2, becomes 0.
        if (rc == 0) rc = Z_PKEY_copy(cached, fresh.get(), copy == 1 ? 1 : 0);
        if (rc != 0) return rc;
        *out = fresh.release();
        return 0;
    }
    const Z_ITEM* spki = zi_cert_field(object, Z_CERT_INFO_PUBLIC_KEY_INFO);
    if (spki == nullptr) return Z_ERR_NOT_FOUND;
    Z_PKEY* key = nullptr;
    int rc = keyFromInfo(object, mem, spki, &key);
    if (rc != 0) return rc;
    // Comes after the decoding has succeeded and returns nothing, so a failure to cache does not
    // cost the caller the key.
    cacheKey(object, key);
    *out = key;
    return 0;
}

}  // namespace

int zi_cert_sign(Z_CERT* object, Z_PKEY* key, std::int32_t algorithm) { return sign(object, key, algorithm); }
int zi_cert_verify(Z_CERT* object, Z_PKEY* key, std::int32_t* valid) { return verify(object, key, valid); }
int zi_cert_public_key(Z_CERT* object, Z_MEM* mem, std::int32_t copy, Z_PKEY** out) {
    return publicKey(object, mem, copy, out);
}

// ---- public entry points -------------------------------------------------------------------------

int Z_CERT_get_public_key(Z_CERT* object, Z_MEM* mem, std::int32_t copy, Z_PKEY** out) {
    // Checked before the lookup, which needs the object to find the implementation. The three
    // public calls all pick their function by method number this way instead of calling the code
    // above directly.
    if (object == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    ZiCertPublicKeyFn entry = nullptr;
    int rc = zi_cert_find_op(object, ZI_CERT_M_PUBLIC_KEY, 0, &entry);
    // A missing method is reported as an unsupported operation, while other lookup errors reach
    // the caller unchanged.
    if (rc == Z_ERR_NOT_AVAILABLE) return Z_ERR_NOT_SUPPORTED;
    if (rc != 0) return rc;
    return entry(object, mem, copy, out);
}

int Z_CERT_verify_signature(Z_CERT* object, Z_PKEY* key, std::int32_t* valid) {
    // Cleared ahead of the argument checks, so a null object or key, or a failed lookup, also
    // leaves the outcome at not valid.
    if (valid != nullptr) *valid = 0;
    if (object == nullptr || key == nullptr || valid == nullptr) return Z_ERR_NULL_ARG;
    ZiCertVerifyFn entry = nullptr;
    int rc = zi_cert_find_op(object, ZI_CERT_M_VERIFY, 0, &entry);
    if (rc == Z_ERR_NOT_AVAILABLE) return Z_ERR_NOT_SUPPORTED;
    if (rc != 0) return rc;
    return entry(object, key, valid);
}

int Z_CERT_sign(Z_CERT* object, Z_PKEY* key, std::int32_t algorithm) {
    if (object == nullptr || key == nullptr) return Z_ERR_NULL_ARG;
    ZiCertSignFn entry = nullptr;
    // The algorithm is not checked here: an unknown id is turned down by the signing method
    // itself.
    int rc = zi_cert_find_op(object, ZI_CERT_M_SIGN, 0, &entry);
    if (rc == Z_ERR_NOT_AVAILABLE) return Z_ERR_NOT_SUPPORTED;
    if (rc != 0) return rc;
    return entry(object, key, algorithm);
}
