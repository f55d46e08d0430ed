// Writing an object out (method 4) and rebuilding a modified one (method 17): the cached
// public key is written into field 9, the to-be-signed part is encoded again from the fields,
// and the object takes the rebuilt tree only when every step succeeded.

#include "common/cert/cert_encode.h"

#include "common/cert/cert_builder.h"
#include "common/cert/cert_decode.h"
#include "common/cert/cert_der.h"
#include "common/cert/cert_info.h"
#include "keys/key_internal.h"
#include "keys/pkey_services.h"
#include "z_err.h"
#include "z_pkey.h"

#include <cstring>

namespace {

// The format bit of a key type's subjectPublicKeyInfo encoder.
constexpr std::uint32_t kSpkiFormat = 0x80000;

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

// TBSCertificate from fields 1 to 12.
int encodeX509Body(Z_NODE_TREE* tree, ZiCertBuilder& out) {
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
int encodeRequestBody(Z_NODE_TREE* tree, ZiCertBuilder& out) {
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

// Writes the cached public key, when it was set, into field 9 of the work tree.
int writePublicKey(Z_CERT* object, Z_NODE_TREE* tree) {
    ZI_CERT_KEY_HOLDER* holder = object->publicKey;
    if (holder == nullptr || !(holder->flags & ZI_CERT_MODIFIED) || holder->key == nullptr) return 0;
    Z_PKEY_CTX* keyContext = Z_PKEY_get_ctx(holder->key);
    const ZI_PKEY_MODULE* module = nullptr;
    int rc = zi_pkey_find_type_method(keyContext, ZI_PKEY_OP_ENCODE_PUBLIC, holder->type, kSpkiFormat, &module);
    if (rc != 0) return rc;
    auto encode = reinterpret_cast<ZI_PKEY_ENCODE_FN>(module->function);
    if (encode == nullptr) return Z_ERR_NOT_AVAILABLE;
    std::uint32_t length = 0;
    rc = encode(holder->key, 0, nullptr, &length);
    if (rc != 0) return rc;
    void* block = nullptr;
    rc = zi_mem_alloc(object->mem, length == 0 ? 1 : length, &block);
    if (rc != 0) return rc;
    rc = encode(holder->key, length, static_cast<std::uint8_t*>(block), &length);
    if (rc == 0) {
        rc = zi_cert_put(tree, ZI_CERT_FIELDS, Z_CERT_INFO_PUBLIC_KEY_INFO, ZI_TAG_SEQUENCE,
                         static_cast<const std::uint8_t*>(block), length, ZI_CERT_COPY);
    }
    zi_mem_free(object->mem, block);
    return rc;
}

int encodeBodyInto(Z_CERT* object, Z_NODE_TREE* tree) {
    ZiCertBuilder body(object->mem);
    int rc = Z_ERR_NOT_SUPPORTED;
    if (object->type == Z_CERT_TYPE_X509) rc = encodeX509Body(tree, body);
    if (object->type == Z_CERT_TYPE_REQUEST) rc = encodeRequestBody(tree, body);
    if (object->type == Z_CERT_TYPE_ATTRIBUTE) rc = zi_cert_encode_attribute_body(tree, body);
    if (rc != 0) return rc;
    return zi_cert_put(tree, ZI_CERT_FIELDS, Z_CERT_INFO_TO_BE_SIGNED, ZI_TAG_SEQUENCE, body.data(), body.length(),
                       ZI_CERT_COPY);
}

std::uint32_t signedLength(Z_NODE_TREE* tree) {
    const Z_ITEM* body = treeField(tree, Z_CERT_INFO_TO_BE_SIGNED);
    const Z_ITEM* signature = treeField(tree, Z_CERT_INFO_SIGNATURE_PART);
    if (signature == nullptr) return lengthOf(body);
    return zi_der_total(lengthOf(body) + lengthOf(signature));
}

}  // namespace

int zi_cert_refresh(Z_CERT* object) {
    if (object == nullptr) return Z_ERR_NULL_ARG;
    if (!(object->flags & ZI_CERT_MODIFIED)) return 0;
    int rc = zi_cert_write_extensions(object);
    if (rc != 0 && rc != Z_ERR_NOT_IMPLEMENTED) return rc;
    Z_NODE_TREE* work = zi_node_tree_copy(nullptr, object->fields, object->mem, ZI_ITEM_COPY);
    if (work == nullptr) return Z_ERR_ALLOC_FAILURE;
    rc = zi_cert_write_names(object, work);
    if (rc == 0) rc = writePublicKey(object, work);
    if (rc == 0) rc = encodeBodyInto(object, work);
    // The encoding this object was read from no longer describes it.
    if (rc == 0) static_cast<void>(zi_node_tree_remove(work, ZI_CERT_FIELDS, Z_CERT_INFO_ENCODING));
    if (rc == 0 && !zi_cert_unshared(object)) rc = Z_ERR_DENIED;
    if (rc == 0) rc = zi_node_tree_compact(work, 0);
    const std::uint32_t length = rc == 0 ? signedLength(work) : 0;
    if (rc == 0 && length == 0) rc = Z_ERR_BAD_VALUE;
    if (rc != 0) {
        zi_node_tree_free(work);
        return rc;
    }
    zi_node_tree_free(object->fields);
    object->fields = work;
    object->encodedLength = static_cast<std::int32_t>(length);
    object->flags &= ~ZI_CERT_MODIFIED;
    if (object->publicKey != nullptr) object->publicKey->flags &= ~ZI_CERT_MODIFIED;
    zi_cert_names_written(object);
    ZiCertObjectStepFn load = nullptr;
    if (zi_cert_find_op(object, ZI_CERT_M_LOAD_EXTENSIONS, 0, &load) == 0) {
        rc = load(object);
        if (rc == Z_ERR_NOT_IMPLEMENTED) rc = 0;
    }
    return rc;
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
