// Decoding the three signed structures into an object's fields (the method-5 helpers), and
// the method-5 entry that makes the object and runs them. Every header is checked against the
// bytes that remain before it is followed; fields point into the stored encoding (field 127).

#include "common/cert/cert_decode.h"

#include "common/cert/cert_builder.h"
#include "common/cert/cert_der.h"
#include "common/cert/cert_internal.h"
#include "z_err.h"

namespace {

constexpr std::uint8_t kVersionTag = ZI_DER_CONTEXT_CONSTRUCTED | 0;
// The unique ids are primitive, as their context tag replaces the BIT STRING tag. The version and
// the extensions are constructed, since their tag is wrapped around a complete element.
constexpr std::uint8_t kIssuerUidTag = ZI_DER_CONTEXT | 1;
constexpr std::uint8_t kSubjectUidTag = ZI_DER_CONTEXT | 2;
constexpr std::uint8_t kExtensionsTag = ZI_DER_CONTEXT_CONSTRUCTED | 3;
constexpr std::uint8_t kAttributesTag = ZI_DER_CONTEXT_CONSTRUCTED | 0;

// Stores one element's parts: the whole element, or its content, under the field's tag.
int putWhole(Z_CERT* object, std::int32_t id, const ZiDerElement& e) {
    // Kept by reference, so e must have been read from the stored encoding.
    return zi_cert_put(object->fields, ZI_CERT_FIELDS, id, static_cast<std::int32_t>(e.tag), e.start, e.total(),
                       ZI_CERT_REFERENCE);
}
// The tag is passed separately because an element under a context tag does not show its real type:
// the unique ids are stored as BIT STRING although their own tags are 1 and 2.
int putContent(Z_CERT* object, std::int32_t parent, std::int32_t id, const ZiDerElement& e, std::int32_t tag) {
    return zi_cert_put(object->fields, parent, id, tag, e.content, e.contentLength, ZI_CERT_REFERENCE);
}

// AlgorithmIdentifier: a SEQUENCE whose first element is the OID; its content goes to (parent, id).
int putAlgorithm(Z_CERT* object, const ZiDerElement& sequence, std::int32_t parent, std::int32_t id) {
    // Only the OID is taken out; parameters after it remain available through the field that holds
    // the whole SEQUENCE.
    ZiDerCursor inside(sequence);
    ZiDerElement oid;
    int rc = inside.expect(ZI_DER_OID, &oid);
    if (rc != 0) return rc;
    return putContent(object, parent, id, oid, ZI_TAG_OID);
}

// subjectPublicKeyInfo: the whole SEQUENCE as field 9, its algorithm OID as (48, 1).
int putPublicKeyInfo(Z_CERT* object, const ZiDerElement& spki) {
    int rc = putWhole(object, Z_CERT_INFO_PUBLIC_KEY_INFO, spki);
    if (rc != 0) return rc;
    ZiDerCursor inside(spki);
    ZiDerElement algorithm;
    ZiDerElement key;
    rc = inside.expect(ZI_DER_SEQUENCE, &algorithm);
    // The key is read only to check the shape, exactly an algorithm and a BIT STRING. Its bits
    // stay reachable through the whole field.
    if (rc == 0) rc = inside.expect(ZI_DER_BIT_STRING, &key);
    if (rc == 0 && !inside.atEnd()) rc = Z_ERR_BAD_DATA;
    if (rc != 0) return rc;
    return putAlgorithm(object, algorithm, ZI_CERT_NODE_SPKI, ZI_CERT_SPKI_ALG_OID);
}

// Stores the encoded number without adjustment, so an X.509 v3 certificate, whose INTEGER is 2,
// gets the value 2.
int putVersion(Z_CERT* object, const ZiDerElement& integer) {
    std::int32_t version = 0;
    int rc = zi_der_small_integer(integer, &version);
    if (rc != 0) return rc;
    return zi_cert_put_int(object->fields, ZI_CERT_FIELDS, Z_CERT_INFO_VERSION, ZI_TAG_INTEGER, version);
}

// signatureAlgorithm and signatureValue after the to-be-signed part: fields 13, (19, 21), 14 and
// (19, 16), then field 65 from field 13's own DER and the signature's BIT STRING.
int putSignature(Z_CERT* object, ZiDerCursor& outer) {
    // outer must stand just behind the to-be-signed part, and nothing may follow the two elements
    // read here.
    ZiDerElement algorithm;
    ZiDerElement value;
    int rc = outer.expect(ZI_DER_SEQUENCE, &algorithm);
    if (rc == 0) rc = outer.expect(ZI_DER_BIT_STRING, &value);
    if (rc == 0 && !outer.atEnd()) rc = Z_ERR_BAD_DATA;
    // A BIT STRING holds at least its unused-bits octet.
    if (rc == 0 && value.contentLength < 1) rc = Z_ERR_BAD_DATA;
    if (rc != 0) return rc;
    rc = putWhole(object, Z_CERT_INFO_SIGNATURE_ALG, algorithm);
    if (rc == 0) rc = putAlgorithm(object, algorithm, ZI_CERT_NODE_SIGNATURE, ZI_CERT_SIG_OID);
    // Steps over the unused-bits octet, whose presence was checked above. A BIT STRING content of
    // 257 octets gives a signature of 256; a content of 1 octet gives an empty one.
    const std::uint8_t* signature = value.content + 1;
    const std::uint32_t signatureLength = value.contentLength - 1;
    if (rc == 0) {
        rc = zi_cert_put(object->fields, ZI_CERT_FIELDS, Z_CERT_INFO_SIGNATURE, ZI_TAG_BIT_STRING, signature,
                         signatureLength, ZI_CERT_REFERENCE);
    }
    if (rc == 0) {
        rc = zi_cert_put(object->fields, ZI_CERT_NODE_SIGNATURE, ZI_CERT_SIG_VALUE, ZI_TAG_BIT_STRING, signature,
                         signatureLength, ZI_CERT_REFERENCE);
    }
    if (rc != 0) return rc;
    // Field 65 keeps the signature's BIT STRING as it was read, unused-bits octet included, so
    // that the object writes back exactly what it read; a signature with unused bits never
    // verifies.
    ZiCertBuilder part(object->mem);
    part.raw(algorithm.start, algorithm.total());
    part.raw(value.start, value.total());
    if (part.status() != 0) return part.status();
    // Copied, unlike the other fields set here, because the bytes belong to the local builder and
    // not to the stored encoding.
    return zi_cert_put(object->fields, ZI_CERT_FIELDS, Z_CERT_INFO_SIGNATURE_PART, 0, part.data(), part.length(),
                       ZI_CERT_COPY);
}

// Follows the fixed order of a TBSCertificate. An optional part that is absent stores no field,
// and one that is repeated or out of order remains unread, so the atEnd check at the end refuses
// it.
int decodeCertificateBody(Z_CERT* object, const ZiDerElement& tbs) {
    ZiDerCursor in(tbs);
    ZiDerElement e;
    int rc = 0;
    // A missing version is valid and means v1 by the X.509 default. No version field is stored
    // then, so readers must allow for its absence.
    if (in.nextIs(kVersionTag, &e)) {
        ZiDerCursor version(e);
        ZiDerElement integer;
        rc = version.expect(ZI_DER_INTEGER, &integer);
        if (rc == 0 && !version.atEnd()) rc = Z_ERR_BAD_DATA;
        if (rc == 0) rc = putVersion(object, integer);
        if (rc != 0) return rc;
    }
    rc = in.expect(ZI_DER_INTEGER, &e);
    if (rc == 0) rc = putContent(object, ZI_CERT_FIELDS, Z_CERT_INFO_SERIAL, e, ZI_TAG_INTEGER);
    if (rc == 0) rc = in.expect(ZI_DER_SEQUENCE, &e);
    if (rc == 0) rc = putWhole(object, Z_CERT_INFO_INNER_SIGNATURE_ALG, e);
    if (rc == 0) rc = in.expect(ZI_DER_SEQUENCE, &e);
    if (rc == 0) rc = putWhole(object, Z_CERT_INFO_ISSUER, e);
    if (rc == 0) rc = in.expect(ZI_DER_SEQUENCE, &e);
    if (rc != 0) return rc;
    {
        ZiDerCursor validity(e);
        for (std::int32_t id : {Z_CERT_INFO_NOT_BEFORE, Z_CERT_INFO_NOT_AFTER}) {
            ZiDerElement time;
            rc = validity.next(&time);
            // Both time forms are allowed, and the field keeps the element's own tag so that a
            // reader can tell a two-digit year from a four-digit one.
            if (rc == 0 && time.identifier != ZI_DER_UTC_TIME && time.identifier != ZI_DER_GENERALIZED_TIME) {
                rc = Z_ERR_BAD_DATA;
            }
            if (rc == 0) rc = putContent(object, ZI_CERT_FIELDS, id, time, static_cast<std::int32_t>(time.tag));
            if (rc != 0) return rc;
        }
        if (!validity.atEnd()) return Z_ERR_BAD_DATA;
    }
    rc = in.expect(ZI_DER_SEQUENCE, &e);
    if (rc == 0) rc = putWhole(object, Z_CERT_INFO_SUBJECT, e);
    if (rc == 0) rc = in.expect(ZI_DER_SEQUENCE, &e);
    if (rc == 0) rc = putPublicKeyInfo(object, e);
    if (rc != 0) return rc;
    if (in.nextIs(kIssuerUidTag, &e)) {
        rc = putContent(object, ZI_CERT_FIELDS, Z_CERT_INFO_ISSUER_UID, e, ZI_TAG_BIT_STRING);
        if (rc != 0) return rc;
    }
    if (in.nextIs(kSubjectUidTag, &e)) {
        rc = putContent(object, ZI_CERT_FIELDS, Z_CERT_INFO_SUBJECT_UID, e, ZI_TAG_BIT_STRING);
        if (rc != 0) return rc;
    }
    if (in.nextIs(kExtensionsTag, &e)) {
        // The context tag encloses the extension list. The field receives the inner SEQUENCE with
        // its header, without the wrapper.
        ZiDerCursor wrapper(e);
        ZiDerElement list;
        rc = wrapper.expect(ZI_DER_SEQUENCE, &list);
        if (rc == 0 && !wrapper.atEnd()) rc = Z_ERR_BAD_DATA;
        if (rc == 0) rc = putWhole(object, Z_CERT_INFO_EXTENSIONS, list);
        if (rc != 0) return rc;
    }
    return in.atEnd() ? 0 : Z_ERR_BAD_DATA;
}

int decodeRequestBody(Z_CERT* object, const ZiDerElement& info) {
    ZiDerCursor in(info);
    ZiDerElement e;
    int rc = in.expect(ZI_DER_INTEGER, &e);
    if (rc == 0) rc = putVersion(object, e);
    if (rc == 0) rc = in.expect(ZI_DER_SEQUENCE, &e);
    if (rc == 0) rc = putWhole(object, Z_CERT_INFO_SUBJECT, e);
    if (rc == 0) rc = in.expect(ZI_DER_SEQUENCE, &e);
    if (rc == 0) rc = putPublicKeyInfo(object, e);
    if (rc != 0) return rc;
    if (in.nextIs(kAttributesTag, &e)) {
        // The context tag replaces the SET tag, so only the content is stored and marked as a SET.
        // The attribute certificate decoder stores a whole SEQUENCE under its attributes field, so
        // code reading attributes must know which kind of object it has.
        rc = putContent(object, ZI_CERT_FIELDS, Z_CERT_INFO_ATTRIBUTES, e, ZI_TAG_SET);
        if (rc != 0) return rc;
    }
    return in.atEnd() ? 0 : Z_ERR_BAD_DATA;
}

}  // namespace

// The common frame: SEQUENCE { to-be-signed SEQUENCE (field 64), signature part }.
int zi_cert_decode_signed(Z_CERT* object, std::int32_t dataFlags, std::uint32_t length, const std::uint8_t* data,
                          std::uint32_t* consumed, ZiCertBodyDecoder body) {
    if (object == nullptr || data == nullptr) return Z_ERR_NULL_ARG;
    ZiDerElement outer;
    int rc = zi_der_read(data, length, &outer);
    // Checked before anything is stored, so input that is not a SEQUENCE leaves the fields as they
    // were.
    if (rc == 0 && outer.identifier != ZI_DER_SEQUENCE) rc = Z_ERR_BAD_DATA;
    if (rc != 0) return rc;
    // The stored encoding is exactly the element read; trailing input is not part of it.
    rc = zi_cert_put(object->fields, ZI_CERT_FIELDS, Z_CERT_INFO_ENCODING, ZI_TAG_SEQUENCE, data, outer.total(),
                     dataFlags == ZI_CERT_DATA_COPY ? ZI_CERT_COPY : ZI_CERT_REFERENCE);
    if (rc != 0) return rc;
    const Z_ITEM* stored = zi_cert_field(object, Z_CERT_INFO_ENCODING);
    // Read again from the stored bytes, because outer still points into the caller's input. When
    // the encoding was copied, references made from the first reading would dangle once the caller
    // released its buffer. When it was not copied, that buffer must outlive the object.
    rc = zi_der_read(stored->data, static_cast<std::uint32_t>(stored->length), &outer);
    if (rc != 0) return rc;
    ZiDerCursor in(outer);
    ZiDerElement tbs;
    rc = in.expect(ZI_DER_SEQUENCE, &tbs);
    if (rc == 0) rc = putWhole(object, Z_CERT_INFO_TO_BE_SIGNED, tbs);
    // The body decoder walks tbs with a cursor of its own, so in remains just behind the
    // to-be-signed part, where putSignature has to start.
    if (rc == 0) rc = body(object, tbs);
    if (rc == 0) rc = putSignature(object, in);
    if (rc != 0) return rc;
    // Set only after the whole structure was accepted. The total includes the outer header: a
    // content of 256 octets has a header of 4 and gives 260. Fields stored before a failure are
    // not removed, so the caller should discard the object.
    object->encodedLength = static_cast<std::int32_t>(outer.total());
    if (consumed != nullptr) *consumed = outer.total();
    return 0;
}

// Makes field 65 from the algorithm and signature fields instead of from input, and needs both of
// them. Here the unused-bits octet is written as 0, while putSignature keeps the one it read.
int zi_cert_build_signature_part(Z_CERT* object) {
    const Z_ITEM* algorithm = zi_cert_field(object, Z_CERT_INFO_SIGNATURE_ALG);
    const Z_ITEM* signature = zi_cert_node(object, ZI_CERT_NODE_SIGNATURE, ZI_CERT_SIG_VALUE);
    if (algorithm == nullptr || signature == nullptr) return Z_ERR_FAILED;
    ZiCertBuilder part(object->mem);
    part.raw(algorithm->data, static_cast<std::uint32_t>(algorithm->length));
    // The extra 1 is for the unused-bits octet written next, so a signature of 256 octets gets a
    // BIT STRING length of 257.
    part.header(ZI_DER_BIT_STRING, static_cast<std::uint32_t>(signature->length) + 1);
    part.byte(0);
    part.raw(signature->data, static_cast<std::uint32_t>(signature->length));
    if (part.status() != 0) return part.status();
    return zi_cert_put(object->fields, ZI_CERT_FIELDS, Z_CERT_INFO_SIGNATURE_PART, 0, part.data(), part.length(),
                       ZI_CERT_COPY);
}

// The three object kinds share one frame and differ in the body decoder they pass to it.
int zi_cert_decode_x509(Z_CERT* object, std::int32_t dataFlags, std::uint32_t length, const std::uint8_t* data,
                        std::uint32_t* consumed) {
    return zi_cert_decode_signed(object, dataFlags, length, data, consumed, decodeCertificateBody);
}

int zi_cert_decode_request(Z_CERT* object, std::int32_t dataFlags, std::uint32_t length, const std::uint8_t* data,
                           std::uint32_t* consumed) {
    return zi_cert_decode_signed(object, dataFlags, length, data, consumed, decodeRequestBody);
}

int zi_cert_from_binary(Z_CERT_CTX* ctx, Z_MEM* mem, std::int32_t share, std::int32_t type, std::uint32_t length,
                        const std::uint8_t* data, std::uint32_t* consumed, Z_CERT** out) {
    if (ctx == nullptr || data == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    Z_CERT* object = nullptr;
    int rc = Z_CERT_new(ctx, mem, type, &object);
    if (rc != 0) return rc;
    ZiCertDecodeFn decode = nullptr;
    // Slot 1 of the type's method record holds the decoder; slot 0 holds the entry that
    // Z_CERT_from_binary_mem calls. A nonzero share makes the object refer to the caller's data
    // instead of copying it.
    rc = zi_cert_find_op(object, ZI_CERT_M_FROM_BINARY, 1, &decode);
    if (rc == 0) rc = decode(object, share != 0 ? ZI_CERT_DATA_REFERENCE : ZI_CERT_DATA_COPY, length, data, consumed);
    if (rc == 0) {
        ZiCertObjectStepFn load = nullptr;
        // Loading extensions is optional: a type without this step, or one answering
        // Z_ERR_NOT_IMPLEMENTED, still succeeds. It runs after decoding because it works on the
        // decoded object, and any other error rejects that object.
        if (zi_cert_find_op(object, ZI_CERT_M_LOAD_EXTENSIONS, 0, &load) == 0) {
            rc = load(object);
            if (rc == Z_ERR_NOT_IMPLEMENTED) rc = 0;
        }
    }
    if (rc != 0) {
        // The result of the free is dropped so that the caller sees the first error. out is
        // written only on success.
        static_cast<void>(Z_CERT_free(object));
        return rc;
    }
    *out = object;
    return 0;
}

// ---- public entry points -------------------------------------------------------------------------

int Z_CERT_from_binary_mem(Z_CERT_CTX* ctx, Z_MEM* mem, std::int32_t share, std::int32_t type, std::uint32_t length,
                           const std::uint8_t* data, std::uint32_t* consumed, Z_CERT** out) {
    if (ctx == nullptr || data == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    // The type selects the method record before an object exists, and the entry found there
    // creates it. An unknown type is reported with the lookup's own code, an empty slot as
    // Z_ERR_NOT_SUPPORTED.
    const void* record = nullptr;
    int rc = zi_cert_ctx_get_method(ctx, ZI_CERT_M_FROM_BINARY, type, &record);
    if (rc != 0) return rc;
    auto entry = zi_cert_op<ZiCertFromBinaryFn>(record, 0);
    if (entry == nullptr) return Z_ERR_NOT_SUPPORTED;
    return entry(ctx, mem, share, type, length, data, consumed, out);
}

int Z_CERT_from_binary(Z_CERT_CTX* ctx, std::int32_t, std::int32_t type, std::uint32_t length,
                       const std::uint8_t* data, std::uint32_t* consumed, Z_CERT** out) {
    // The unnamed argument has no effect. Passing 0 for share has the encoding copied, so the
    // caller need not keep data after the call.
    return Z_CERT_from_binary_mem(ctx, nullptr, 0, type, length, data, consumed, out);
}
