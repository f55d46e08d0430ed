// The settings tree of a crypto object: values addressed by (class, id), tagged by kind.
// A value written again replaces the earlier one and moves to the end, so settings are
// handed to an implementation in the order they were last written.

#include "objects/cr_internal.h"
#include "base/status.h"

#include <cstdint>

namespace {

// Copies the caller's bytes, marks them for wiping and replaces an item of the same ids;
// the tree is unchanged when any step fails.
constexpr std::int32_t kStoreFlags = ZI_ITEM_COPY | ZI_ITEM_MARK_WIPE | ZI_ITEM_REPLACE;

}  // namespace

Z_ITEM* zi_cr_stored(const Z_CR* object, std::int32_t cls, std::int32_t id) {
    Z_ITEM* item = nullptr;
    if (zi_node_tree_find(object->settings, cls, id, nullptr, &item, 0) != 0) return nullptr;  // not stored
    return item;
}

Z_ITEM* zi_cr_stored_next(const Z_CR* object, std::int32_t cls, std::int32_t* position) {
    Z_ITEM* item = nullptr;
    if (zi_node_tree_find(object->settings, cls, 0, position, &item, 0) != 0) return nullptr;  // no more
    return item;
}

int zi_cr_store_bytes(Z_CR* object, std::int32_t cls, std::int32_t id, const void* data, std::uint32_t length) {
    if (data == nullptr && length != 0) return Z_ERR_NULL_ARG;
    if (length > INT32_MAX) return Z_ERR_BAD_LENGTH;
    // An empty string keeps no pointer to the caller's bytes.
    return zi_node_tree_add(object->settings, cls, id, ZI_CR_TAG_BYTES, length != 0 ? data : nullptr,
                            static_cast<std::int32_t>(length), kStoreFlags);
}

int zi_cr_store_int(Z_CR* object, std::int32_t cls, std::int32_t id, std::int32_t value) {
    return zi_node_tree_add(object->settings, cls, id, ZI_CR_TAG_INT, nullptr, value, kStoreFlags);
}

int zi_cr_store_pointer(Z_CR* object, std::int32_t cls, std::int32_t id, std::int32_t tag, void* pointer) {
    // A length of 0 keeps the tree from copying or freeing what the pointer addresses.
    return zi_node_tree_add(object->settings, cls, id, tag, pointer, 0, kStoreFlags);
}

void zi_cr_store_remove(Z_CR* object, std::int32_t cls, std::int32_t id) {
    // Absent already is as good as removed.
    static_cast<void>(zi_node_tree_remove(object->settings, cls, id));
}

int zi_cr_item_int(const Z_ITEM* item, std::int32_t* out) {
    if (item == nullptr) return Z_ERR_NOT_FOUND;
    if (item->tag != ZI_CR_TAG_INT) return Z_ERR_BAD_TYPE;
    *out = item->length;
    return 0;
}

int zi_cr_item_bytes(const Z_ITEM* item, Z_DATA* out) {
    if (item == nullptr) return Z_ERR_NOT_FOUND;
    if (item->tag != ZI_CR_TAG_BYTES) return Z_ERR_BAD_TYPE;
    *out = {static_cast<std::uint32_t>(item->length), item->data};
    return 0;
}

void* zi_cr_item_pointer(const Z_ITEM* item) { return item != nullptr ? static_cast<void*>(item->data) : nullptr; }

int zi_cr_store_copy_settings(const Z_CR* from, Z_CR* to) {
    std::int32_t position = 0;
    while (const Z_ITEM* item = zi_cr_stored_next(from, ZI_CR_CLASS_SETTING, &position)) {
        int rc = zi_node_tree_insert(to->settings, const_cast<Z_ITEM*>(item), kStoreFlags);
        if (rc != 0) return rc;
        // The copy holds its own reference to a held object; its release handler drops it.
        if (item->tag == ZI_CR_TAG_OBJECT && item->data != nullptr) {
            auto* held = static_cast<Z_CR*>(zi_cr_item_pointer(item));
            held->method->control(held, Z_CR_CTRL_REFERENCE, 0, nullptr);
        }
    }
    return 0;
}
