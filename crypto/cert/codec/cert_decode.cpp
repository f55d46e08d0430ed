// Decoding the three signed structures into an object's fields (the method-5 helpers), and
// the method-5 entry that makes the object and runs them. The kinds' template programs do
// the reading; fields point into the stored encoding (field 127).

#include "cert_decode.h"

#include "asn1/der_cursor.h"
#include "cert/cert_internal.h"
#include "cert_programs.h"
#include "cert_tmpl.h"
#include "z_err.h"

namespace {

// Field 65, the signature part, is signatureAlgorithm and signatureValue as they were read:
// they stand side by side in the stored encoding, so the field refers to that span and the
// object writes back exactly what it read (a signature with unused bits never verifies, but
// it still round-trips).
[[nodiscard]] int putSignaturePart(Z_CERT* object) {
    const Z_ITEM* encoding = zi_cert_field(object, Z_CERT_INFO_ENCODING);
    const Z_ITEM* algorithm = zi_cert_field(object, Z_CERT_INFO_SIGNATURE_ALG);
    const Z_ITEM* signature = zi_cert_field(object, Z_CERT_INFO_SIGNATURE);
    if (encoding == nullptr || algorithm == nullptr || signature == nullptr) return Z_ERR_FAILED;
    const std::uint8_t* first = encoding->data;
    const std::uint8_t* last = encoding->data + encoding->length;
    const std::uint8_t* start = algorithm->data;
    const std::uint8_t* end = signature->data + signature->length;
    if (start < first || end > last || end <= start) return Z_ERR_FAILED;
    return zi_cert_put(object->fields, ZI_CERT_FIELDS, Z_CERT_INFO_SIGNATURE_PART, 0, start,
                       static_cast<std::uint32_t>(end - start), ZI_CERT_REFERENCE);
}

// An IMPLICIT element is stored under its context tag number; its typed item reports the
// value's own type.
void typeAs(Z_CERT* object, std::int32_t id, std::int32_t tag) {
    Z_ITEM* item = zi_cert_field(object, id);
    if (item != nullptr) item->tag = tag;
}

}  // namespace

// The common frame: the input is kept as field 127 (referenced or copied) and the kind's
// program decodes the fields from it, every one of them pointing into it.
int zi_cert_decode_signed(Z_CERT* object, std::int32_t dataFlags, std::uint32_t length, const std::uint8_t* data,
                          std::uint32_t* consumed, ZiCertProgramDecoder decode) {
    if (object == nullptr || data == nullptr || decode == nullptr) return Z_ERR_NULL_ARG;
    // The outer header tells how much of the input is the element; the stored encoding is
    // exactly that, trailing input is not part of it.
    ZiDerElement outer;
    int rc = zi_der_read(data, length, &outer);
    if (rc != 0) return rc;
    rc = zi_cert_put(object->fields, ZI_CERT_FIELDS, Z_CERT_INFO_ENCODING, ZI_TAG_SEQUENCE, data, outer.total(),
                     dataFlags == ZI_CERT_DATA_COPY ? ZI_CERT_COPY : ZI_CERT_REFERENCE);
    if (rc != 0) return rc;
    const Z_ITEM* stored = zi_cert_field(object, Z_CERT_INFO_ENCODING);
    std::uint32_t used = 0;
    rc = decode(object->fields, stored->data, static_cast<std::uint32_t>(stored->length), &used);
    if (rc == 0) rc = putSignaturePart(object);
    if (rc != 0) return rc;
    object->encodedLength = static_cast<std::int32_t>(used);
    if (consumed != nullptr) *consumed = used;
    return 0;
}

int zi_cert_build_signature_part(Z_CERT* object) {
    std::uint8_t* part = nullptr;
    std::uint32_t length = 0;
    int rc = zi_cert_run_encode_alloc(zi_cert_program_signature_part(), object->fields, object->mem, &part, &length);
    // Without the algorithm or the signature there is no signature part to build.
    if (rc == Z_ERR_NOT_FOUND) return Z_ERR_FAILED;
    if (rc != 0) return rc;
    rc = zi_cert_put(object->fields, ZI_CERT_FIELDS, Z_CERT_INFO_SIGNATURE_PART, 0, part, length, ZI_CERT_COPY);
    zi_mem_free(object->mem, part);
    return rc;
}

int zi_cert_decode_x509(Z_CERT* object, std::int32_t dataFlags, std::uint32_t length, const std::uint8_t* data,
                        std::uint32_t* consumed) {
    const int rc = zi_cert_decode_signed(object, dataFlags, length, data, consumed, zi_cert_tmpl_decode_certificate);
    if (rc != 0) return rc;
    typeAs(object, Z_CERT_INFO_ISSUER_UID, ZI_TAG_BIT_STRING);
    typeAs(object, Z_CERT_INFO_SUBJECT_UID, ZI_TAG_BIT_STRING);
    return 0;
}

int zi_cert_decode_request(Z_CERT* object, std::int32_t dataFlags, std::uint32_t length, const std::uint8_t* data,
                           std::uint32_t* consumed) {
    const int rc = zi_cert_decode_signed(object, dataFlags, length, data, consumed, zi_cert_tmpl_decode_request);
    if (rc != 0) return rc;
    typeAs(object, Z_CERT_INFO_ATTRIBUTES, ZI_TAG_SET);
    return 0;
}

int zi_cert_from_binary(Z_CERT_CTX* ctx, Z_MEM* mem, std::int32_t share, std::int32_t type, std::uint32_t length,
                        const std::uint8_t* data, std::uint32_t* consumed, Z_CERT** out) {
    if (ctx == nullptr || data == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    Z_CERT* object = nullptr;
    int rc = Z_CERT_new(ctx, mem, type, &object);
    if (rc != 0) return rc;
    ZiCertDecodeFn decode = nullptr;
    rc = zi_cert_find_op(object, ZI_CERT_M_FROM_BINARY, 1, &decode);
    if (rc == 0) rc = decode(object, share != 0 ? ZI_CERT_DATA_REFERENCE : ZI_CERT_DATA_COPY, length, data, consumed);
    if (rc == 0) {
        ZiCertObjectStepFn load = nullptr;
        if (zi_cert_find_op(object, ZI_CERT_M_LOAD_EXTENSIONS, 0, &load) == 0) {
            rc = load(object);
            if (rc == Z_ERR_NOT_IMPLEMENTED) rc = 0;
        }
    }
    if (rc != 0) {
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
    const void* record = nullptr;
    int rc = zi_cert_ctx_get_method(ctx, ZI_CERT_M_FROM_BINARY, type, &record);
    if (rc != 0) return rc;
    auto entry = zi_cert_op<ZiCertFromBinaryFn>(record, 0);
    if (entry == nullptr) return Z_ERR_NOT_SUPPORTED;
    return entry(ctx, mem, share, type, length, data, consumed, out);
}

int Z_CERT_from_binary(Z_CERT_CTX* ctx, std::int32_t, std::int32_t type, std::uint32_t length,
                       const std::uint8_t* data, std::uint32_t* consumed, Z_CERT** out) {
    return Z_CERT_from_binary_mem(ctx, nullptr, 0, type, length, data, consumed, out);
}
