// The small helpers every object operation uses to read and store its fields.

#include "cert_internal.h"

#include "z_err.h"

// Any failed lookup gives null, so callers cannot tell an absent node from a search error or from
// an object without a tree.
Z_ITEM* zi_cert_node(const Z_CERT* object, std::int32_t parent, std::int32_t id) {
    if (object == nullptr || object->fields == nullptr) return nullptr;
    Z_ITEM* item = nullptr;
    if (zi_node_tree_find(object->fields, parent, id, nullptr, &item, 0) != 0) return nullptr;
    return item;
}

Z_ITEM* zi_cert_field(const Z_CERT* object, std::int32_t id) { return zi_cert_node(object, ZI_CERT_FIELDS, id); }

int zi_cert_put(Z_NODE_TREE* tree, std::int32_t parent, std::int32_t id, std::int32_t tag, const std::uint8_t* data,
                std::uint32_t length, std::int32_t copy) {
    if (tree == nullptr) return Z_ERR_NULL_ARG;
    // The item keeps its length in a signed 32-bit field, where anything larger would turn
    // negative.
    if (length > 0x7FFFFFFF) return Z_ERR_BAD_LENGTH;
    Z_ITEM item{};
    item.parentId = parent;
    item.id = id;
    item.data = const_cast<std::uint8_t*>(data);
    item.length = static_cast<std::int32_t>(length);
    item.mem = tree->mem;
    int rc = zi_node_tree_insert(tree, &item, copy | ZI_ITEM_REPLACE);
    if (rc != 0) return rc;
    // The tree copied the record; its tag is set on the stored one.
    Z_ITEM* stored = nullptr;
    rc = zi_node_tree_find(tree, parent, id, nullptr, &stored, 0);
    if (rc != 0) return rc;
    stored->tag = tag;
    return 0;
}

int zi_cert_put_int(Z_NODE_TREE* tree, std::int32_t parent, std::int32_t id, std::int32_t tag, std::int32_t value) {
    // The number travels as the item's length with null data, and readers take it back from there.
    // It must be 0 or above: -1 becomes 0xFFFFFFFF and zi_cert_put answers Z_ERR_BAD_LENGTH.
    return zi_cert_put(tree, parent, id, tag, nullptr, static_cast<std::uint32_t>(value), ZI_CERT_REFERENCE);
}

bool zi_cert_unshared(Z_CERT* object) {
    // The count is read under the reference lock; 1 means nobody else holds the object.
    ZiLockGuard held(object->ctx->locks, ZI_LOCK_CERT_REFS);
    return object->references == 1;
}
