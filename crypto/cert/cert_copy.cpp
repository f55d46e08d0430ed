// Duplicating an object (slot 2) and replacing its whole encoding (set-info 127).

#include "cert_info.h"

#include "cert/codec/cert_decode.h"
#include "z_err.h"
#include "z_pkey.h"

namespace {

// Both ranges include their ends. These ids mark the values that survive a replaced encoding.
bool isOwnId(std::int32_t id) {
    return (id >= Z_CERT_INFO_OWN_FIRST && id <= Z_CERT_INFO_OWN_LAST) ||
           (id >= Z_CERT_INFO_OWN_EXTRA_FIRST && id <= Z_CERT_INFO_OWN_EXTRA_LAST);
}

// Without this, the cached names and key would go on describing the old encoding. Each pointer is
// cleared after its release, so a second call finds nothing to free.
void dropCached(Z_CERT* object) {
    for (void** name : {&object->issuerName, &object->subjectName}) {
        if (*name != nullptr) static_cast<void>(Z_CERT_free(*name));
        *name = nullptr;
    }
    if (object->publicKey != nullptr) {
        // The key goes first, because the record holds the only pointer used to reach it.
        if (object->publicKey->key != nullptr) static_cast<void>(Z_PKEY_free(object->publicKey->key));
        zi_mem_free(object->mem, object->publicKey);
        object->publicKey = nullptr;
    }
}

// Moves the tree and the extension list of `from` into `to`, which gives up its own.
void takeTrees(Z_CERT* to, Z_CERT* from) {
    // Clearing the source's pointer leaves the tree with one owner, so freeing the source
    // afterwards cannot free it. The extension tree is held by value, so it is moved by assignment
    // and the source's is initialised anew. Both objects must share a memory object, as they do in
    // zi_cert_replace_encoding.
    zi_node_tree_free(to->fields);
    to->fields = from->fields;
    from->fields = nullptr;
    zi_node_tree_free(&to->extensions);
    to->extensions = from->extensions;
    static_cast<void>(zi_node_tree_init(&from->extensions, from->mem));
    to->encodedLength = from->encodedLength;
}

}  // namespace

int zi_cert_duplicate(Z_CERT* object, Z_MEM* mem, std::int32_t pack, Z_CERT** out) {
    if (object == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    int rc = zi_cert_refresh(object);
    if (rc != 0) return rc;
    Z_CERT* copy = nullptr;
    rc = Z_CERT_new(object->ctx, mem, object->type, &copy);
    if (rc != 0) return rc;
    if (zi_node_tree_copy(copy->fields, object->fields, copy->mem, ZI_ITEM_COPY) == nullptr ||
        zi_node_tree_copy(&copy->extensions, &object->extensions, copy->mem, ZI_ITEM_COPY) == nullptr) {
        rc = Z_ERR_ALLOC_FAILURE;
    }
    // A pack of 0 asks for compaction, and only the field tree is compacted.
    if (rc == 0 && pack == 0) rc = zi_node_tree_compact(copy->fields, 0);
    if (rc == 0 && object->attached != nullptr) {
        // The attached object is not copied here: slot 3 of its own table is called with the copy.
        // An empty slot is no error.
        auto attach = reinterpret_cast<int (*)(void*, Z_CERT*)>(zi_method_slot(zi_obj_method(object->attached), 3));
        if (attach != nullptr) rc = attach(object->attached, copy);
    }
    if (rc != 0) {
        static_cast<void>(Z_CERT_free(copy));
        // The arguments were checked at the top, so a null-argument code from a later step is
        // reported as an allocation failure.
        return rc == Z_ERR_NULL_ARG ? Z_ERR_ALLOC_FAILURE : rc;
    }
    copy->encodedLength = object->encodedLength;
    // The copy starts out unmodified; the other flags carry over.
    copy->flags = object->flags & ~ZI_CERT_MODIFIED;
    *out = copy;
    return 0;
}

int zi_cert_replace_encoding(Z_CERT* object, const Z_CERT_ITEM* value) {
    if (object == nullptr) return Z_ERR_NULL_ARG;
    dropCached(object);
    if (value == nullptr || value->data == nullptr || value->length == 0) {
        // The new tree is made before the old one is freed, so an allocation failure leaves the
        // fields in place.
        Z_NODE_TREE* empty = zi_node_tree_new(object->mem);
        if (empty == nullptr) return Z_ERR_ALLOC_FAILURE;
        zi_node_tree_free(object->fields);
        object->fields = empty;
        zi_node_tree_free(&object->extensions);
        static_cast<void>(zi_node_tree_init(&object->extensions, object->mem));
        object->encodedLength = 0;
        object->flags &= ~ZI_CERT_MODIFIED;
        return 0;
    }
    Z_CERT* fresh = nullptr;
    std::uint32_t consumed = 0;
    // Decoding goes into a separate object, so bad input leaves the fields and extensions as they
    // were, though the cached names and key are already gone.
    int rc = Z_CERT_from_binary_mem(object->ctx, object->mem, value->type, object->type, value->length, value->data,
                                    &consumed, &fresh);
    if (rc != 0) return rc;
    // The caller's own values stay with the object.
    for (std::int32_t i = 0; i < object->fields->count && rc == 0; ++i) {
        Z_ITEM* item = object->fields->items[i];
        if (item->parentId == ZI_CERT_FIELDS && isOwnId(item->id)) {
            // Replacing lets the caller's value win over one already stored under the same id.
            rc = zi_node_tree_insert(fresh->fields, item, ZI_ITEM_COPY | ZI_ITEM_REPLACE);
        }
    }
    if (rc == 0) {
        // The trees change hands only after every own value was copied.
        takeTrees(object, fresh);
        object->flags &= ~ZI_CERT_MODIFIED;
    }
    static_cast<void>(Z_CERT_free(fresh));
    return rc;
}
