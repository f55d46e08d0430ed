// Writing an object out (method 4), and the to-be-signed parts of certificates and requests
// encoded from their fields, which rebuilding a modified object (method 17) stores.

#include "common/cert/cert_encode.h"

#include "common/cert/cert_builder.h"
#include "common/cert/cert_decode.h"
#include "common/cert/cert_der.h"
#include "z_err.h"

#include <cstring>

namespace {

Z_ITEM* treeField(Z_NODE_TREE* tree, std::int32_t id) {
    Z_ITEM* item = nullptr;
    if (zi_node_tree_find(tree, ZI_CERT_FIELDS, id, nullptr, &item, 0) != 0) return nullptr;
    return item;
}

std::uint32_t lengthOf(const Z_ITEM* item) { return item != nullptr ? static_cast<std::uint32_t>(item->length) : 0; }

// The content of an element written as an explicit wrapper around an INTEGER of a small value.
void writeSmallInteger(ZiCertBuilder& out, std::int32_t value) {
    std::uint8_t octets[5];
    std::uint32_t n = 0;
    auto v = static_cast<std::uint32_t>(value);
    do {
        octets[4 - n] = static_cast<std::uint8_t>(v);
        v >>= 8;
        ++n;
    } while (v != 0);
    // A leading octet with its top bit set would make the number negative.
    if (octets[5 - n] & 0x80) octets[4 - n++] = 0;
    out.element(ZI_DER_INTEGER, octets + 5 - n, n);
}

std::uint32_t smallIntegerTotal(std::int32_t value) {
    std::uint32_t n = 0;
    auto v = static_cast<std::uint32_t>(value);
    std::uint32_t top = 0;
    do {
        top = v & 0xFF;
        v >>= 8;
        ++n;
    } while (v != 0);
    if (top & 0x80) ++n;
    return 2 + n;
}

void writeRaw(ZiCertBuilder& out, const Z_ITEM* item) {
    if (item != nullptr) out.raw(item->data, static_cast<std::uint32_t>(item->length));
}

}  // namespace

// TBSCertificate from fields 1 to 12.
int zi_cert_encode_x509_body(Z_NODE_TREE* tree, ZiCertBuilder& out) {
    const Z_ITEM* version = treeField(tree, Z_CERT_INFO_VERSION);
    const Z_ITEM* serial = treeField(tree, Z_CERT_INFO_SERIAL);
    const Z_ITEM* inner = treeField(tree, Z_CERT_INFO_INNER_SIGNATURE_ALG);
    const Z_ITEM* issuer = treeField(tree, Z_CERT_INFO_ISSUER);
    const Z_ITEM* notBefore = treeField(tree, Z_CERT_INFO_NOT_BEFORE);
    const Z_ITEM* notAfter = treeField(tree, Z_CERT_INFO_NOT_AFTER);
    const Z_ITEM* subject = treeField(tree, Z_CERT_INFO_SUBJECT);
    const Z_ITEM* spki = treeField(tree, Z_CERT_INFO_PUBLIC_KEY_INFO);
    const Z_ITEM* issuerUid = treeField(tree, Z_CERT_INFO_ISSUER_UID);
    const Z_ITEM* subjectUid = treeField(tree, Z_CERT_INFO_SUBJECT_UID);
    const Z_ITEM* extensions = treeField(tree, Z_CERT_INFO_EXTENSIONS);

    const std::uint32_t versionTotal = version != nullptr ? zi_der_total(smallIntegerTotal(version->length)) : 0;
    std::uint32_t validity = 0;
    if (notBefore != nullptr) validity += zi_der_total(lengthOf(notBefore));
    if (notAfter != nullptr) validity += zi_der_total(lengthOf(notAfter));
    std::uint32_t content = versionTotal + lengthOf(inner) + lengthOf(issuer) + zi_der_total(validity) +
                            lengthOf(subject) + lengthOf(spki);
    if (serial != nullptr) content += zi_der_total(lengthOf(serial));
    if (issuerUid != nullptr) content += zi_der_total(lengthOf(issuerUid));
    if (subjectUid != nullptr) content += zi_der_total(lengthOf(subjectUid));
    if (extensions != nullptr) content += zi_der_total(lengthOf(extensions));

    out.header(ZI_DER_SEQUENCE, content);
    if (version != nullptr) {
        out.header(ZI_DER_CONTEXT_CONSTRUCTED | 0, smallIntegerTotal(version->length));
        writeSmallInteger(out, version->length);
    }
    if (serial != nullptr) out.element(ZI_DER_INTEGER, serial->data, lengthOf(serial));
    writeRaw(out, inner);
    writeRaw(out, issuer);
    out.header(ZI_DER_SEQUENCE, validity);
    for (const Z_ITEM* time : {notBefore, notAfter}) {
        if (time == nullptr) continue;
        const auto tag = static_cast<std::uint8_t>(time->tag == ZI_TAG_GENERALIZED_TIME ? ZI_DER_GENERALIZED_TIME
                                                                                        : ZI_DER_UTC_TIME);
        out.element(tag, time->data, lengthOf(time));
    }
    writeRaw(out, subject);
    writeRaw(out, spki);
    if (issuerUid != nullptr) out.element(ZI_DER_CONTEXT | 1, issuerUid->data, lengthOf(issuerUid));
    if (subjectUid != nullptr) out.element(ZI_DER_CONTEXT | 2, subjectUid->data, lengthOf(subjectUid));
    if (extensions != nullptr) {
        out.header(ZI_DER_CONTEXT_CONSTRUCTED | 3, lengthOf(extensions));
        writeRaw(out, extensions);
    }
    return out.status();
}

// CertificationRequestInfo from fields 1, 7, 9 and 16.
int zi_cert_encode_request_body(Z_NODE_TREE* tree, ZiCertBuilder& out) {
    const Z_ITEM* version = treeField(tree, Z_CERT_INFO_VERSION);
    const Z_ITEM* subject = treeField(tree, Z_CERT_INFO_SUBJECT);
    const Z_ITEM* spki = treeField(tree, Z_CERT_INFO_PUBLIC_KEY_INFO);
    const Z_ITEM* attributes = treeField(tree, Z_CERT_INFO_ATTRIBUTES);
    const std::int32_t versionValue = version != nullptr ? version->length : 0;
    std::uint32_t content = smallIntegerTotal(versionValue) + lengthOf(subject) + lengthOf(spki);
    if (attributes != nullptr) content += zi_der_total(lengthOf(attributes));
    out.header(ZI_DER_SEQUENCE, content);
    writeSmallInteger(out, versionValue);
    writeRaw(out, subject);
    writeRaw(out, spki);
    if (attributes != nullptr) out.element(ZI_DER_CONTEXT_CONSTRUCTED | 0, attributes->data, lengthOf(attributes));
    return out.status();
}

int zi_cert_encode_signed(Z_CERT* object, std::uint32_t size, std::uint8_t* buffer, std::uint32_t* length) {
    const Z_ITEM* body = zi_cert_field(object, Z_CERT_INFO_TO_BE_SIGNED);
    const Z_ITEM* signature = zi_cert_field(object, Z_CERT_INFO_SIGNATURE_PART);
    if (body == nullptr || signature == nullptr) return Z_ERR_NOT_FOUND;
    const std::uint32_t content = lengthOf(body) + lengthOf(signature);
    const std::uint32_t total = zi_der_total(content);
    *length = total;
    if (buffer == nullptr) return 0;
    if (size < total) return Z_ERR_BUFFER_TOO_SMALL;
    std::uint32_t at = zi_der_write_header(ZI_DER_SEQUENCE, content, buffer);
    std::memcpy(buffer + at, body->data, lengthOf(body));
    at += lengthOf(body);
    std::memcpy(buffer + at, signature->data, lengthOf(signature));
    return 0;
}

int zi_cert_to_binary(Z_CERT* object, std::uint32_t size, std::uint8_t* buffer, std::uint32_t* length) {
    if (object == nullptr || length == nullptr) return Z_ERR_NULL_ARG;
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
    auto entry = zi_cert_op<ZiCertToBinaryFn>(record, 0);
    if (entry == nullptr) return Z_ERR_NOT_SUPPORTED;
    return entry(object, size, buffer, length);
}
