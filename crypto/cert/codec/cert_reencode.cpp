// Rebuilding a modified object before its encoding is read (method 17). The work happens on a
// copy of the fields, so a failure at any step leaves the object as it was.

#include "cert_reencode.h"

#include "asn1/oid.h"
#include "cert/cert_builder.h"
#include "cert_encode.h"
#include "keys/key_internal.h"
#include "keys/pkey_services.h"
#include "z_err.h"
#include "z_pkey.h"

namespace {

// The format bit of a key type's subjectPublicKeyInfo encoder.
constexpr std::uint32_t kSpkiFormat = 0x80000;
// The largest digestedObjectType kept in the one content octet of its ENUMERATED.
constexpr std::int32_t kLargestOneOctetEnumerated = 0x7F;
// The digest ids an attribute certificate's objectDigestInfo may name; each is also the index
// of its algorithm in the OID table.
constexpr std::int32_t kObjectDigestIds[] = {3, 4, 64, 162, 163, 164, 165};

Z_ITEM* workField(Z_NODE_TREE* tree, std::int32_t parent, std::int32_t id) {
    Z_ITEM* item = nullptr;
    if (zi_node_tree_find(tree, parent, id, nullptr, &item, 0) != 0) return nullptr;
    return item;
}

std::uint32_t lengthOf(const Z_ITEM* item) { return item != nullptr ? static_cast<std::uint32_t>(item->length) : 0; }

// The cached public key, when it was set, becomes field 9 of the work tree.
[[nodiscard]] int writePublicKey(Z_CERT* object, Z_NODE_TREE* work) {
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
        rc = zi_cert_put(work, ZI_CERT_FIELDS, Z_CERT_INFO_PUBLIC_KEY_INFO, ZI_TAG_SEQUENCE,
                         static_cast<const std::uint8_t*>(block), length, ZI_CERT_COPY);
    }
    zi_mem_free(object->mem, block);
    return rc;
}

// Encodes the to-be-signed part with the kind's encoder into field 64 of the work tree.
[[nodiscard]] int storeBody(Z_CERT* object, Z_NODE_TREE* work, ZiCertBodyEncoder encodeBody) {
    std::uint8_t* body = nullptr;
    std::uint32_t length = 0;
    int rc = encodeBody(work, object->mem, &body, &length);
    if (rc != 0) return rc;
    rc = zi_cert_put(work, ZI_CERT_FIELDS, Z_CERT_INFO_TO_BE_SIGNED, ZI_TAG_SEQUENCE, body, length, ZI_CERT_COPY);
    zi_mem_free(object->mem, body);
    return rc;
}

// Field 21 from the digested object type kept as a number (32787).
[[nodiscard]] int writeDigestedObjectType(Z_NODE_TREE* work) {
    const Z_ITEM* number = workField(work, ZI_CERT_FIELDS, Z_CERT_INFO_DIGESTED_TYPE_NUMBER);
    if (number == nullptr) return 0;
    if (number->length < 0 || number->length > kLargestOneOctetEnumerated) return Z_ERR_BAD_VALUE;
    const auto octet = static_cast<std::uint8_t>(number->length);
    return zi_cert_put(work, ZI_CERT_FIELDS, Z_CERT_INFO_DIGESTED_OBJECT_TYPE, ZI_TAG_ENUMERATED, &octet, 1,
                       ZI_CERT_COPY);
}

// Field 22 from the digest id kept in field 25: the OID of that digest.
[[nodiscard]] int writeDigestOid(Z_NODE_TREE* work) {
    const Z_ITEM* id = workField(work, ZI_CERT_FIELDS, Z_CERT_INFO_DIGEST_ALG);
    if (id == nullptr) return 0;
    for (const std::int32_t known : kObjectDigestIds) {
        if (known != id->length) continue;
        const Z_OID_RECORD& record = zi_oid_table()[known];
        return zi_cert_put(work, ZI_CERT_FIELDS, Z_CERT_INFO_DIGEST_OID, ZI_TAG_OID, record.bytes,
                           static_cast<std::uint32_t>(record.length), ZI_CERT_COPY);
    }
    return Z_ERR_FAILED;
}

[[nodiscard]] int encodeX509(Z_CERT* object, Z_NODE_TREE* work) {
    int rc = zi_cert_write_names(object, work);
    if (rc == 0) rc = writePublicKey(object, work);
    if (rc == 0) rc = storeBody(object, work, zi_cert_encode_x509_body);
    return rc;
}

[[nodiscard]] int encodeAttribute(Z_CERT* object, Z_NODE_TREE* work) {
    int rc = zi_cert_write_names(object, work);
    if (rc == 0) rc = writeDigestedObjectType(work);
    if (rc == 0) rc = writeDigestOid(work);
    if (rc == 0) rc = storeBody(object, work, zi_cert_encode_attribute_body);
    return rc;
}

[[nodiscard]] int encodeRequest(Z_CERT* object, Z_NODE_TREE* work) {
    int rc = zi_cert_write_names(object, work);
    if (rc == 0) rc = writePublicKey(object, work);
    if (rc == 0) rc = storeBody(object, work, zi_cert_encode_request_body);
    return rc;
}

// SEQUENCE { 64, 65 } when the signature part exists, else field 64 alone; 0 with neither.
std::uint32_t encodedLength(Z_NODE_TREE* work) {
    const Z_ITEM* body = workField(work, ZI_CERT_FIELDS, Z_CERT_INFO_TO_BE_SIGNED);
    const Z_ITEM* signature = workField(work, ZI_CERT_FIELDS, Z_CERT_INFO_SIGNATURE_PART);
    if (signature != nullptr) return zi_der_total(lengthOf(body) + lengthOf(signature));
    return lengthOf(body);
}

[[nodiscard]] int install(Z_CERT* object, Z_NODE_TREE* work) {
    const std::uint32_t length = encodedLength(work);
    if (length == 0) return Z_ERR_BAD_VALUE;
    zi_node_tree_free(object->fields);
    object->fields = work;
    object->encodedLength = static_cast<std::int32_t>(length);
    object->flags &= ~ZI_CERT_MODIFIED;
    if (object->publicKey != nullptr) object->publicKey->flags &= ~ZI_CERT_MODIFIED;
    zi_cert_names_written(object);
    ZiCertObjectStepFn load = nullptr;
    if (zi_cert_find_op(object, ZI_CERT_M_LOAD_EXTENSIONS, 0, &load) != 0) return 0;
    const int rc = load(object);
    return rc == Z_ERR_NOT_IMPLEMENTED ? 0 : rc;
}

template <typename... Fn>
ZI_CERT_METHOD record(Fn... fn) {
    ZI_SLOT slots[3] = {reinterpret_cast<ZI_SLOT>(fn)...};
    return ZI_CERT_METHOD{ZI_METHOD_HEADER_V1, slots[0], slots[1], slots[2]};
}

}  // namespace

const ZI_CERT_METHOD* zi_cert_reencode_x509() {
    static const ZI_CERT_METHOD kRecord = record(zi_cert_write_extensions, encodeX509, install);
    return &kRecord;
}

const ZI_CERT_METHOD* zi_cert_reencode_attribute() {
    static const ZI_CERT_METHOD kRecord = record(zi_cert_write_extensions, encodeAttribute, install);
    return &kRecord;
}

const ZI_CERT_METHOD* zi_cert_reencode_request() {
    static const ZI_CERT_METHOD kRecord = record(zi_cert_write_extensions, encodeRequest, install);
    return &kRecord;
}

int zi_cert_refresh(Z_CERT* object) {
    if (object == nullptr) return Z_ERR_NULL_ARG;
    if (!(object->flags & ZI_CERT_MODIFIED)) return 0;
    const void* found = nullptr;
    int rc = zi_cert_get_method(object, ZI_CERT_M_REENCODE, &found);
    if (rc != 0) return rc;
    // A kind whose record has no re-encoding has nothing to rebuild.
    const auto writeExtensions = zi_cert_op<ZiCertWriteExtensionsFn>(found, 0);
    if (writeExtensions == nullptr) return 0;
    const auto encode = zi_cert_op<ZiCertEncodeWorkFn>(found, 1);
    const auto installWork = zi_cert_op<ZiCertInstallFn>(found, 2);
    if (encode == nullptr || installWork == nullptr) return Z_ERR_NOT_AVAILABLE;
    rc = writeExtensions(object);
    if (rc != 0 && rc != Z_ERR_NOT_IMPLEMENTED) return rc;
    Z_NODE_TREE* work = zi_node_tree_copy(nullptr, object->fields, object->mem, ZI_ITEM_COPY);
    if (work == nullptr) return Z_ERR_ALLOC_FAILURE;
    rc = encode(object, work);
    // The encoding the object was read from no longer describes it.
    if (rc == 0) static_cast<void>(zi_node_tree_remove(work, ZI_CERT_FIELDS, Z_CERT_INFO_ENCODING));
    if (rc == 0 && !zi_cert_unshared(object)) rc = Z_ERR_DENIED;
    if (rc == 0) rc = zi_node_tree_compact(work, 0);
    if (rc == 0) rc = installWork(object, work);
    // Once installed the tree is the object's, even when reloading its extensions failed.
    if (object->fields != work) zi_node_tree_free(work);
    return rc;
}
