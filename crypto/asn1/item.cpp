/*
 * Creates, fills, copies and frees items, with the ownership of the bytes kept in the item's
 * flags. Setting is the central step: it either duplicates the bytes or stores the caller's
 * pointer, and releases the block held before. Copying turns the source's ownership into flags for
 * that step, and duplicating is a copy that asks for owned bytes, into a new record if none is
 * given.
 */
#include "asn1/item.h"

#include "base/mem.h"
#include "base/status.h"

namespace {

// Frees the block the item owns, zeroing it first when it held secret bytes.
void releaseOwnedBlock(Z_ITEM* item, bool wipe) {
    // Leaves data and the flags as they were, so the caller must overwrite or clear them
    // afterwards.
    if (!(item->flags & ZI_ITEM_OWNS_DATA) || item->data == nullptr) return;
    if (wipe && item->length > 0) {
        zi_mem_free_wipe(item->mem, item->data, static_cast<std::size_t>(item->length));
    } else {
        zi_mem_free(item->mem, item->data);
    }
}

}  // namespace

Z_ITEM* zi_item_new(Z_MEM* mem) {
    if (mem == nullptr && zi_mem_get_default(&mem) != 0) return nullptr;
    void* record = nullptr;
    if (zi_mem_alloc_zero(mem, sizeof(Z_ITEM), &record) != 0) return nullptr;
    auto* item = static_cast<Z_ITEM*>(record);
    item->mem = mem;
    item->flags = ZI_ITEM_HEAP;
    return item;
}

int zi_item_set(Z_ITEM* item, std::int32_t parentId, std::int32_t id, const void* data,
                std::int32_t length, std::int32_t flags) {
    if (item == nullptr) return Z_ERR_NULL_ARG;
    if (item->mem == nullptr) return Z_ERR_NO_MEMORY_ALLOCATOR;
    // Either mark is enough to wipe the old block: the one the item already carries or the one
    // that comes with the new value.
    const bool wipeOld = (item->flags & ZI_ITEM_WIPE) || (flags & ZI_ITEM_MARK_WIPE);

    // Null data or a zero length goes to the other branch. An integer item passes that way, its
    // value in length, which may therefore be negative.
    if ((flags & ZI_ITEM_COPY) && data != nullptr && length != 0) {
        if (length < 0) return Z_ERR_BAD_LENGTH;
        void* copy = nullptr;
        // Duplicating before releasing lets data point into the item's own old block, and a failed
        // allocation leaves the item unchanged.
        int rc = zi_mem_dup(item->mem, data, static_cast<std::uint32_t>(length), &copy);
        if (rc != 0) return rc;
        releaseOwnedBlock(item, wipeOld);
        item->data = static_cast<std::uint8_t*>(copy);
        item->flags |= ZI_ITEM_OWNS_DATA;
        if (flags & ZI_ITEM_MARK_WIPE) item->flags |= ZI_ITEM_WIPE;
    } else {
        // Re-pointing an item at the block it already owns must not free that block.
        if (data != item->data) releaseOwnedBlock(item, wipeOld);
        item->data = static_cast<std::uint8_t*>(const_cast<void*>(data));
        if (flags & ZI_ITEM_TAKE_OVER) {
            item->flags |= ZI_ITEM_OWNS_DATA;
            // A block taken over for wiping is wiped when it goes, like a copied one.
            if (flags & ZI_ITEM_MARK_WIPE) item->flags |= ZI_ITEM_WIPE;
        } else {
            // The block is now merely borrowed: it must outlive the item's use of it.
            item->flags &= ~ZI_ITEM_OWNS_DATA;
        }
    }
    item->parentId = parentId;
    item->id = id;
    item->length = length;
    item->tag = 0;
    return 0;
}

int zi_item_copy(Z_ITEM* destination, const Z_ITEM* source, std::int32_t flags) {
    if (destination == nullptr || source == nullptr) return Z_ERR_NULL_ARG;
    // An owning source forces a copy, even if the caller asked for a take-over; otherwise two
    // items would free the same block.
    const bool copy = (source->flags & ZI_ITEM_OWNS_DATA) || (flags & ZI_ITEM_COPY);
    const bool wipe = (source->flags & ZI_ITEM_WIPE) || (flags & ZI_ITEM_MARK_WIPE);
    std::int32_t setFlags = copy ? ZI_ITEM_COPY | (wipe ? ZI_ITEM_MARK_WIPE : 0)
                                 : (flags & ZI_ITEM_TAKE_OVER);
    int rc = zi_item_set(destination, source->parentId, source->id, source->data, source->length,
                         setFlags);
    if (rc != 0) return rc;
    // Setting resets the tag to 0, so it has to be carried over afterwards.
    destination->tag = source->tag;
    return 0;
}

Z_ITEM* zi_item_dup(Z_ITEM* destination, const Z_ITEM* source, Z_MEM* mem, std::int32_t flags) {
    if (source == nullptr) return nullptr;
    Z_ITEM* target = destination;
    if (target == nullptr) {
        target = zi_item_new(mem != nullptr ? mem : source->mem);
        if (target == nullptr) return nullptr;
    }
    int rc = zi_item_copy(target, source, ZI_ITEM_COPY | (flags & ZI_ITEM_MARK_WIPE));
    if (rc != 0 && destination == nullptr) {
        zi_item_free(target);
        return nullptr;
    }
    return target;
}

void zi_item_get_data(const Z_ITEM* item, std::uint8_t** data, std::int32_t* length) {
    if (data != nullptr) *data = item != nullptr ? item->data : nullptr;
    // For an integer item this hands out the value, with null data.
    if (length != nullptr) *length = item != nullptr ? item->length : 0;
}

void zi_item_free(Z_ITEM* item) {
    if (item == nullptr) return;
    if ((item->flags & ZI_ITEM_OWNS_DATA) && item->data != nullptr) {
        releaseOwnedBlock(item, (item->flags & ZI_ITEM_WIPE) != 0);
        // Clearing the ownership matters for a record that is not on the heap: it survives this
        // call, and a second free then finds nothing to release.
        item->flags &= ~ZI_ITEM_OWNS_DATA;
        item->data = nullptr;
        item->length = 0;
    }
    if (item->flags & ZI_ITEM_HEAP) zi_mem_free(item->mem, item);
}
