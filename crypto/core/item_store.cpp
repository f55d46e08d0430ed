/*
 * Keeps a singly linked list of tagged values, each found by its class and id pair. The put
 * functions share one helper that reuses a matching entry or appends a new one, so a pair occurs
 * at most once. Byte values are copied in and owned by the store, while pointers are kept as given
 * and not freed here. Nothing here locks, so threads sharing a store must serialise their calls.
 */
#include "core/item_store.h"

#include "core/status.h"

namespace {

// Wipes and frees an entry's bytes. Resetting the field keeps a reused entry from freeing the same
// block again.
void dropBytes(Z_MEM* mem, ZI_ITEM* item) {
    if (item->bytes.data != nullptr) zi_mem_free_wipe(mem, item->bytes.data, item->bytes.length);
    item->bytes = {0, nullptr};
}

// The entry of (cls, id), emptied for a new value, or a new entry appended.
int slotFor(ZI_ITEM_STORE* store, std::int32_t cls, std::int32_t id, ZI_ITEM** out) {
    if (ZI_ITEM* item = zi_store_find(store, cls, id)) {
        dropBytes(store->mem, item);
        // The tag is left as it was, so each caller must set it.
        item->integer = 0;
        item->pointer = nullptr;
        *out = item;
        return 0;
    }
    void* block = nullptr;
    // Zeroed memory gives the new entry a null next, which ends the list, and an empty byte value.
    int rc = zi_mem_alloc_zero(store->mem, sizeof(ZI_ITEM), &block);
    if (rc != 0) return Z_ERR_ALLOC_FAILURE;
    auto* item = static_cast<ZI_ITEM*>(block);
    item->cls = cls;
    item->id = id;
    if (store->last != nullptr) store->last->next = item;
    else store->first = item;
    store->last = item;
    *out = item;
    return 0;
}

}  // namespace

int zi_store_new(Z_MEM* mem, ZI_ITEM_STORE** out) {
    if (mem == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    void* block = nullptr;
    if (zi_mem_alloc_zero(mem, sizeof(ZI_ITEM_STORE), &block) != 0) return Z_ERR_ALLOC_FAILURE;
    auto* store = static_cast<ZI_ITEM_STORE*>(block);
    store->mem = mem;
    *out = store;
    return 0;
}

void zi_store_free(ZI_ITEM_STORE* store) {
    if (store == nullptr) return;
    for (ZI_ITEM* item = store->first; item != nullptr;) {
        ZI_ITEM* next = item->next;
        dropBytes(store->mem, item);
        zi_mem_free(store->mem, item);
        item = next;
    }
    zi_mem_free(store->mem, store);
}

ZI_ITEM* zi_store_find(const ZI_ITEM_STORE* store, std::int32_t cls, std::int32_t id) {
    if (store == nullptr) return nullptr;
    for (ZI_ITEM* item = store->first; item != nullptr; item = item->next) {
        if (item->cls == cls && item->id == id) return item;
    }
    return nullptr;
}

int zi_store_put_bytes(ZI_ITEM_STORE* store, std::int32_t cls, std::int32_t id, const void* data,
                       std::uint32_t length, ZI_ITEM** out) {
    if (store == nullptr || (data == nullptr && length != 0)) return Z_ERR_NULL_ARG;
    // Copy first, so a failed copy leaves an earlier value in place.
    void* copy = nullptr;
    if (length != 0 && zi_mem_dup(store->mem, data, length, &copy) != 0) return Z_ERR_ALLOC_FAILURE;
    ZI_ITEM* item = nullptr;
    // From here an earlier value is gone. Because the copy already exists, data may point into the
    // entry being replaced.
    int rc = slotFor(store, cls, id, &item);
    if (rc != 0) {
        zi_mem_free_wipe(store->mem, copy, length);
        return rc;
    }
    item->tag = ZI_ITEM_BYTES;
    // A zero length stores a null pointer, still tagged as bytes.
    item->bytes = {length, static_cast<std::uint8_t*>(copy)};
    if (out != nullptr) *out = item;
    return 0;
}

int zi_store_put_int(ZI_ITEM_STORE* store, std::int32_t cls, std::int32_t id, std::int32_t tag, std::int32_t value) {
    if (store == nullptr) return Z_ERR_NULL_ARG;
    ZI_ITEM* item = nullptr;
    int rc = slotFor(store, cls, id, &item);
    if (rc != 0) return rc;
    item->tag = tag;
    item->integer = value;
    return 0;
}

// The store keeps the bare pointer, so the object must outlive its use through the store.
// Replacing or removing the entry does not release it.
int zi_store_put_pointer(ZI_ITEM_STORE* store, std::int32_t cls, std::int32_t id, std::int32_t tag, void* pointer) {
    if (store == nullptr) return Z_ERR_NULL_ARG;
    ZI_ITEM* item = nullptr;
    int rc = slotFor(store, cls, id, &item);
    if (rc != 0) return rc;
    item->tag = tag;
    item->pointer = pointer;
    return 0;
}

int zi_store_remove(ZI_ITEM_STORE* store, std::int32_t cls, std::int32_t id) {
    if (store == nullptr) return Z_ERR_NULL_ARG;
    ZI_ITEM* previous = nullptr;
    for (ZI_ITEM* item = store->first; item != nullptr; previous = item, item = item->next) {
        if (item->cls != cls || item->id != id) continue;
        if (previous != nullptr) previous->next = item->next;
        else store->first = item->next;
        // Removing the tail moves last back. For a sole entry previous is null, so first and last
        // both become null and the next put starts a new list.
        if (store->last == item) store->last = previous;
        dropBytes(store->mem, item);
        zi_mem_free(store->mem, item);
        return 0;
    }
    return Z_ERR_NOT_FOUND;
}

// Merges the entries of one class, or of all classes when cls is -1, replacing values with the
// same pair in the target. A failure stops the walk and leaves the entries copied so far.
int zi_store_copy(const ZI_ITEM_STORE* from, ZI_ITEM_STORE* to, std::int32_t cls, void (*onObject)(void* object)) {
    if (from == nullptr || to == nullptr) return Z_ERR_NULL_ARG;
    for (const ZI_ITEM* item = from->first; item != nullptr; item = item->next) {
        if (cls != -1 && item->cls != cls) continue;
        int rc = 0;
        switch (item->tag) {
        case ZI_ITEM_BYTES:
            rc = zi_store_put_bytes(to, item->cls, item->id, item->bytes.data, item->bytes.length);
            break;
        case ZI_ITEM_OBJECT:
        case ZI_ITEM_POINTER:
            rc = zi_store_put_pointer(to, item->cls, item->id, item->tag, item->pointer);
            // The callback runs only after the pointer is stored, so a failed put does not report
            // an object the target does not hold.
            if (rc == 0 && item->tag == ZI_ITEM_OBJECT && item->pointer != nullptr && onObject != nullptr) {
                onObject(item->pointer);
            }
            break;
        default:
            rc = zi_store_put_int(to, item->cls, item->id, item->tag, item->integer);
            break;
        }
        if (rc != 0) return rc;
    }
    return 0;
}
