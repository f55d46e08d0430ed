// Writing an object out (method 4) and rebuilding a modified one (method 17): the cached
// public key is written into field 9, the to-be-signed part is encoded again from the fields
// by the kind's template program, and the object takes the rebuilt tree only when every step
// succeeded.

#include "common/cert/cert_encode.h"

#include "common/cert/cert_builder.h"
#include "common/cert/cert_decode.h"
#include "common/cert/cert_info.h"
#include "common/cert/cert_programs.h"
#include "common/cert/cert_tmpl.h"
#include "keys/key_internal.h"
#include "keys/pkey_services.h"
#include "z_err.h"
#include "z_pkey.h"


namespace {

// The format bit of a key type's subjectPublicKeyInfo encoder.
constexpr std::uint32_t kSpkiFormat = 0x80000;

// A failed lookup of any kind comes back as null, so callers treat it as an absent field. The item
// returned still belongs to the tree.
Z_ITEM* treeField(Z_NODE_TREE* tree, std::int32_t id) {
    Z_ITEM* item = nullptr;
    if (zi_node_tree_find(tree, ZI_CERT_FIELDS, id, nullptr, &item, 0) != 0) return nullptr;
    return item;
}

// An absent field counts as 0 bytes, which lets signedLength add lengths without testing each
// item.
std::uint32_t lengthOf(const Z_ITEM* item) { return item != nullptr ? static_cast<std::uint32_t>(item->length) : 0; }

// Writes the cached public key, when it was set, into field 9 of the work tree.
int writePublicKey(Z_CERT* object, Z_NODE_TREE* tree) {
    // Only a key whose holder carries ZI_CERT_MODIFIED is written. Otherwise field 9 keeps the
    // bytes it already has, and 0 is returned because there is nothing to do.
    ZI_CERT_KEY_HOLDER* holder = object->publicKey;
    if (holder == nullptr || !(holder->flags & ZI_CERT_MODIFIED) || holder->key == nullptr) return 0;
    Z_PKEY_CTX* keyContext = Z_PKEY_get_ctx(holder->key);
    const ZI_PKEY_MODULE* module = nullptr;
    int rc = zi_pkey_find_type_method(keyContext, ZI_PKEY_OP_ENCODE_PUBLIC, holder->type, kSpkiFormat, &module);
    if (rc != 0) return rc;
    auto encode = reinterpret_cast<ZI_PKEY_ENCODE_FN>(module->function);
    if (encode == nullptr) return Z_ERR_NOT_AVAILABLE;
    std::uint32_t length = 0;
    // The encoder runs twice: with a null buffer it reports the length, then it fills the block
    // and sets the length that goes into the tree.
    rc = encode(holder->key, 0, nullptr, &length);
    if (rc != 0) return rc;
    void* block = nullptr;
    // Asks for at least one byte, so a reported length of 0 never becomes an empty allocation.
    rc = zi_mem_alloc(object->mem, length == 0 ? 1 : length, &block);
    if (rc != 0) return rc;
    rc = encode(holder->key, length, static_cast<std::uint8_t*>(block), &length);
    if (rc == 0) {
        // ZI_CERT_COPY gives the tree its own bytes, so the block can be freed below whether or
        // not the put succeeded.
        rc = zi_cert_put(tree, ZI_CERT_FIELDS, Z_CERT_INFO_PUBLIC_KEY_INFO, ZI_TAG_SEQUENCE,
                         static_cast<const std::uint8_t*>(block), length, ZI_CERT_COPY);
    }
    zi_mem_free(object->mem, block);
    return rc;
}

// The to-be-signed part from the work tree's fields, by the kind's program, into field 64.
int encodeBodyInto(Z_CERT* object, Z_NODE_TREE* tree) {
    std::uint8_t* body = nullptr;
    std::uint32_t length = 0;
    // Stays the result for a type that none of the branches below handles.
    int rc = Z_ERR_NOT_SUPPORTED;
    if (object->type == Z_CERT_TYPE_X509) {
        rc = zi_cert_run_encode_alloc(zi_cert_program_tbs_certificate(), tree, object->mem, &body, &length);
    } else if (object->type == Z_CERT_TYPE_REQUEST) {
        rc = zi_cert_run_encode_alloc(zi_cert_program_request_info(), tree, object->mem, &body, &length);
    } else if (object->type == Z_CERT_TYPE_ATTRIBUTE) {
        rc = zi_cert_encode_attribute_body(tree, object->mem, &body, &length);
    }
    if (rc != 0) return rc;
    rc = zi_cert_put(tree, ZI_CERT_FIELDS, Z_CERT_INFO_TO_BE_SIGNED, ZI_TAG_SEQUENCE, body, length, ZI_CERT_COPY);
    zi_mem_free(object->mem, body);
    return rc;
}

// Length of the outer SEQUENCE from the two parts it holds, each stored with its own header. A
// body of 300 bytes and a signature part of 270 give 570 bytes of content, and the 4-byte header
// makes 574.
std::uint32_t signedLength(Z_NODE_TREE* tree) {
    const Z_ITEM* body = treeField(tree, Z_CERT_INFO_TO_BE_SIGNED);
    const Z_ITEM* signature = treeField(tree, Z_CERT_INFO_SIGNATURE_PART);
    // With no signature part there is no outer SEQUENCE to count, so the body's own length is the
    // answer.
    if (signature == nullptr) return lengthOf(body);
    return zi_der_total(lengthOf(body) + lengthOf(signature));
}

}  // namespace

// Works on a copy of the field tree and swaps it in at the end, so an error before the swap leaves
// object->fields in place and the modified flag set for another try. An unmodified object returns
// at once.
int zi_cert_refresh(Z_CERT* object) {
    if (object == nullptr) return Z_ERR_NULL_ARG;
    if (!(object->flags & ZI_CERT_MODIFIED)) return 0;
    // Runs before the copy because it works on the object itself, and the copy has to include what
    // it wrote. Z_ERR_NOT_IMPLEMENTED is not treated as an error.
    int rc = zi_cert_write_extensions(object);
    if (rc != 0 && rc != Z_ERR_NOT_IMPLEMENTED) return rc;
    Z_NODE_TREE* work = zi_node_tree_copy(nullptr, object->fields, object->mem, ZI_ITEM_COPY);
    if (work == nullptr) return Z_ERR_ALLOC_FAILURE;
    // Names and key go in first, since encodeBodyInto builds field 64 from the fields as they
    // stand in the work tree.
    rc = zi_cert_write_names(object, work);
    if (rc == 0) rc = writePublicKey(object, work);
    if (rc == 0) rc = encodeBodyInto(object, work);
    // The encoding this object was read from no longer describes it.
    if (rc == 0) static_cast<void>(zi_node_tree_remove(work, ZI_CERT_FIELDS, Z_CERT_INFO_ENCODING));
    // The object's tree is about to be replaced, so an object that fails this test is refused
    // while nothing has been swapped yet.
    if (rc == 0 && !zi_cert_unshared(object)) rc = Z_ERR_DENIED;
    if (rc == 0) rc = zi_node_tree_compact(work, 0);
    const std::uint32_t length = rc == 0 ? signedLength(work) : 0;
    if (rc == 0 && length == 0) rc = Z_ERR_BAD_VALUE;
    if (rc != 0) {
        zi_node_tree_free(work);
        return rc;
    }
    // Item pointers taken from the old tree are invalid from here on.
    zi_node_tree_free(object->fields);
    object->fields = work;
    object->encodedLength = static_cast<std::int32_t>(length);
    object->flags &= ~ZI_CERT_MODIFIED;
    if (object->publicKey != nullptr) object->publicKey->flags &= ~ZI_CERT_MODIFIED;
    zi_cert_names_written(object);
    ZiCertObjectStepFn load = nullptr;
    // Runs the kind's extension loading again on the new tree. A kind without this step is fine,
    // but a real error is returned even though the rebuilt tree is already in place.
    if (zi_cert_find_op(object, ZI_CERT_M_LOAD_EXTENSIONS, 0, &load) == 0) {
        rc = load(object);
        if (rc == Z_ERR_NOT_IMPLEMENTED) rc = 0;
    }
    return rc;
}

int zi_cert_encode_signed(Z_CERT* object, std::uint32_t size, std::uint8_t* buffer, std::uint32_t* length) {
    if (object == nullptr || length == nullptr) return Z_ERR_NULL_ARG;
    return zi_cert_tmpl_encode_signed(object->fields, buffer, length, size);
}

int zi_cert_to_binary(Z_CERT* object, std::uint32_t size, std::uint8_t* buffer, std::uint32_t* length) {
    if (object == nullptr || length == nullptr) return Z_ERR_NULL_ARG;
    // Comes before the length query too, because encodedLength is only current after a refresh.
    // The call that follows with a buffer then finds the flag cleared and does not rebuild.
    int rc = zi_cert_refresh(object);
    if (rc != 0) return rc;
    if (buffer == nullptr) {
        *length = static_cast<std::uint32_t>(object->encodedLength);
        return 0;
    }
    if (size < static_cast<std::uint32_t>(object->encodedLength)) return Z_ERR_BUFFER_TOO_SMALL;
    ZiCertEncodeFn encode = nullptr;
    // Slot 1 of the method record is the kind's encoder; slot 0 is the entry that Z_CERT_to_binary
    // calls.
    rc = zi_cert_find_op(object, ZI_CERT_M_TO_BINARY, 1, &encode);
    if (rc != 0) return rc;
    rc = encode(object, size, buffer, length);
    if (rc != 0) return rc;
    // A refresh drops the stored encoding, so the bytes just written are kept as the new one. An
    // encoding already present is left alone.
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
