// Writing an object out (method 4), and the to-be-signed parts that rebuilding a modified
// object (method 17) encodes again from the fields, each by its kind's template program.

#include "cert_encode.h"

#include "cert_decode.h"
#include "cert_programs.h"
#include "cert_tmpl.h"
#include "z_err.h"

// Matches ZiCertBodyEncoder, as the request version below does. The block returned in `out` comes
// from `mem` and has to be freed there.
int zi_cert_encode_x509_body(Z_NODE_TREE* tree, Z_MEM* mem, std::uint8_t** out, std::uint32_t* length) {
    return zi_cert_run_encode_alloc(zi_cert_program_tbs_certificate(), tree, mem, out, length);
}

int zi_cert_encode_request_body(Z_NODE_TREE* tree, Z_MEM* mem, std::uint8_t** out, std::uint32_t* length) {
    return zi_cert_run_encode_alloc(zi_cert_program_request_info(), tree, mem, out, length);
}

int zi_cert_encode_signed(Z_CERT* object, std::uint32_t size, std::uint8_t* buffer, std::uint32_t* length) {
    if (object == nullptr || length == nullptr) return Z_ERR_NULL_ARG;
    // The template wrapper takes the capacity last, unlike the encoders here.
    return zi_cert_tmpl_encode_signed(object->fields, buffer, length, size);
}

int zi_cert_to_binary(Z_CERT* object, std::uint32_t size, std::uint8_t* buffer, std::uint32_t* length) {
    if (object == nullptr || length == nullptr) return Z_ERR_NULL_ARG;
    // Must run before encodedLength is read: the length query and the size check both rely on the
    // value it leaves.
    int rc = zi_cert_refresh(object);
    if (rc != 0) return rc;
    if (buffer == nullptr) {
        *length = static_cast<std::uint32_t>(object->encodedLength);
        return 0;
    }
    if (size < static_cast<std::uint32_t>(object->encodedLength)) return Z_ERR_BUFFER_TOO_SMALL;
    ZiCertEncodeFn encode = nullptr;
    rc = zi_cert_find_op(object, ZI_CERT_M_TO_BINARY, 1, &encode);
    if (rc != 0) return rc;
    rc = encode(object, size, buffer, length);
    if (rc != 0) return rc;
    // An object without a stored encoding keeps what was just written. It is a copy because the
    // buffer belongs to the caller; if storing fails, that error is returned although the buffer
    // is already filled.
    if (zi_cert_field(object, Z_CERT_INFO_ENCODING) == nullptr) {
        rc = zi_cert_put(object->fields, ZI_CERT_FIELDS, Z_CERT_INFO_ENCODING, ZI_TAG_SEQUENCE, buffer, *length,
                         ZI_CERT_COPY);
    }
    return rc;
}

int Z_CERT_to_binary(Z_CERT* object, std::uint32_t size, std::uint8_t* buffer, std::uint32_t* length) {
    if (object == nullptr || length == nullptr) return Z_ERR_NULL_ARG;
    const void* record = nullptr;
    int rc = zi_cert_get_method(object, ZI_CERT_M_TO_BINARY, &record);
    if (rc != 0) return rc;
    // Entry 0 of the method record is the general writer; zi_cert_to_binary in turn looks up entry
    // 1, the kind's own encoder.
    auto entry = zi_cert_op<ZiCertToBinaryFn>(record, 0);
    if (entry == nullptr) return Z_ERR_NOT_SUPPORTED;
    return entry(object, size, buffer, length);
}
