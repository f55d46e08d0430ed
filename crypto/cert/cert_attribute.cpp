// Attribute certificates: the fields their template program leaves (holder, v2Form issuer,
// validity, attributes, extensions) completed with the digest id, the digested object type as
// a number and the attribute list; and the AttributeCertificateInfo encoded back from them.
// Names of the holder and issuer are the directoryName of a GeneralNames holding just that.

#include "cert_attribute.h"

#include "cert/codec/cert_decode.h"
#include "cert/codec/cert_encode.h"
#include "cert/codec/cert_programs.h"
#include "cert/codec/cert_tmpl.h"
#include "z_err.h"

#include <cstring>

namespace {

// The first octet of a SEQUENCE.
constexpr std::uint8_t kSequenceOctet = 0x30;

struct DigestRow {
    std::int32_t id;
    std::uint8_t length;
    std::uint8_t oid[9];
};
constexpr DigestRow kDigests[] = {
    {3, 8, {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x02, 0x02}},
    {4, 8, {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x02, 0x05}},
    {64, 5, {0x2B, 0x0E, 0x03, 0x02, 0x1A}},
    {162, 9, {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01}},
    {163, 9, {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x02}},
    {164, 9, {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x03}},
    {165, 9, {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x04}},
};

// The digest id of field 22 (field 25) and the digested object type as a number (32787).
[[nodiscard]] int readDigestFields(Z_CERT* object) {
    const Z_ITEM* oid = zi_cert_field(object, Z_CERT_INFO_DIGEST_OID);
    if (oid != nullptr) {
        std::int32_t id = 0;
        for (const DigestRow& row : kDigests) {
            if (row.length == oid->length && std::memcmp(row.oid, oid->data, row.length) == 0) id = row.id;
        }
        if (id == 0) return Z_ERR_FAILED;
        int rc = zi_cert_put_int(object->fields, ZI_CERT_FIELDS, Z_CERT_INFO_DIGEST_ALG, 0, id);
        if (rc != 0) return rc;
    }
    const Z_ITEM* type = zi_cert_field(object, Z_CERT_INFO_DIGESTED_OBJECT_TYPE);
    if (type != nullptr) {
        if (type->length != 1) return Z_ERR_FAILED;
        int rc = zi_cert_put_int(object->fields, ZI_CERT_FIELDS, Z_CERT_INFO_DIGESTED_TYPE_NUMBER, 0, type->data[0]);
        if (rc != 0) return rc;
    }
    return 0;
}

// The attribute list: (114, 1) the count, (114, 256 + n) attribute n's DER. Field 16 must be
// a SEQUENCE.
[[nodiscard]] int readAttributeList(Z_CERT* object) {
    const Z_ITEM* list = zi_cert_field(object, Z_CERT_INFO_ATTRIBUTES);
    if (list == nullptr || list->length < 1 || list->data[0] != kSequenceOctet) return Z_ERR_FAILED;
    return zi_cert_tmpl_decode_attribute_list(object->fields, list->data, static_cast<std::uint32_t>(list->length),
                                              nullptr);
}

}  // namespace

int zi_cert_decode_attribute(Z_CERT* object, std::int32_t dataFlags, std::uint32_t length, const std::uint8_t* data,
                             std::uint32_t* consumed) {
    int rc = zi_cert_decode_signed(object, dataFlags, length, data, consumed, zi_cert_tmpl_decode_attribute_cert);
    if (rc == 0) {
        // Stored as read, the parameters keep no type of their own.
        Z_ITEM* parameters = zi_cert_field(object, Z_CERT_INFO_DIGEST_PARAMETERS);
        if (parameters != nullptr) parameters->tag = 0;
        rc = readDigestFields(object);
    }
    if (rc == 0) rc = readAttributeList(object);
    return rc;
}

int zi_cert_encode_attribute_body(Z_NODE_TREE* tree, Z_MEM* mem, std::uint8_t** out, std::uint32_t* length) {
    // Field 16 is written from the attribute list first, then the info from the fields.
    std::uint8_t* list = nullptr;
    std::uint32_t listLength = 0;
    int rc = zi_cert_run_encode_alloc(zi_cert_program_attribute_list(), tree, mem, &list, &listLength);
    if (rc != 0) return rc;
    rc = zi_cert_put(tree, ZI_CERT_FIELDS, Z_CERT_INFO_ATTRIBUTES, ZI_TAG_SEQUENCE, list, listLength, ZI_CERT_COPY);
    zi_mem_free(mem, list);
    if (rc != 0) return rc;
    return zi_cert_run_encode_alloc(zi_cert_program_attribute_cert_info(), tree, mem, out, length);
}
