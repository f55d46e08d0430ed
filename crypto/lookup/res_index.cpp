/*
 * Keeps the sorted index behind a list set and shares it between sets by counting holders. Adding
 * finds or creates the key by binary search and appends the item pointer; if someone else holds
 * the index, the set first moves to a copy of its own. A lookup counts itself as a holder, reads
 * without the lock and then lets go, and the last holder to let go frees the index. The lock
 * guards the share count and a set's switch to another index.
 */
#include "lookup/res_index.h"

#include "base/lock.h"
#include "base/status.h"

namespace {

constexpr std::int32_t kFirstKeys = 32;
constexpr std::int32_t kFirstItems = 2;

// Doubles the capacity, or takes minimum when it is 0: item arrays go 0, 2, 4, 8 and the key array
// 0, 32, 64. The caller must store the returned block back into its own pointer, since only the
// capacity is updated here.
[[nodiscard]] int grow(Z_MEM* mem, void** block, std::int32_t* capacity, std::int32_t minimum, std::size_t element) {
    std::int32_t wanted = *capacity == 0 ? minimum : *capacity * 2;
    auto oldBytes = static_cast<std::uint32_t>(*capacity * element);
    auto newBytes = static_cast<std::uint32_t>(wanted * element);
    int rc = zi_mem_realloc(mem, oldBytes, newBytes, block);
    if (rc == 0) *capacity = wanted;
    return rc;
}

bool keyBefore(const ZI_RES_KEY& key, std::int32_t type, std::int32_t subtype) {
    return key.type < type || (key.type == type && key.subtype < subtype);
}

// Position of the key, or where it would be inserted.
std::int32_t lowerBound(const ZI_RES_INDEX* index, std::int32_t type, std::int32_t subtype) {
    std::int32_t low = 0, high = index->keyCount;
    // Keys below low sort before the wanted one and keys from high on do not. With keys (1,1),
    // (2,5), (3,0), looking for (2,7) ends at position 2, where it would be inserted.
    while (low < high) {
        std::int32_t mid = low + (high - low) / 2;
        if (keyBefore(index->keys[mid], type, subtype)) low = mid + 1;
        else high = mid;
    }
    return low;
}

const ZI_RES_KEY* findKey(const ZI_RES_INDEX* index, std::int32_t type, std::int32_t subtype) {
    std::int32_t at = lowerBound(index, type, subtype);
    // The position may lie one past the last key, so this test has to come before the key is read.
    if (at == index->keyCount) return nullptr;
    const ZI_RES_KEY& key = index->keys[at];
    return key.type == type && key.subtype == subtype ? &key : nullptr;
}

// Frees the item arrays but not the items, which the index merely points to. The record goes last
// because its mem is needed for the other blocks.
void freeIndex(ZI_RES_INDEX* index) {
    for (std::int32_t i = 0; i < index->keyCount; ++i) zi_mem_free(index->mem, index->keys[i].items);
    zi_mem_free(index->mem, index->keys);
    zi_mem_free(index->mem, index);
}

[[nodiscard]] int newIndex(Z_MEM* mem, ZI_RES_INDEX** out) {
    void* block = nullptr;
    int rc = zi_mem_alloc_zero(mem, sizeof(ZI_RES_INDEX), &block);
    if (rc != 0) return rc;
    auto* index = static_cast<ZI_RES_INDEX*>(block);
    index->share = 1;
    index->mem = mem;
    *out = index;
    return 0;
}

// The copy gets its own key and item arrays, at the same capacities and from the same mem, but
// points at the same items. It starts with a share of 1, whatever the source's count.
[[nodiscard]] int copyIndex(const ZI_RES_INDEX* from, ZI_RES_INDEX** out) {
    ZI_RES_INDEX* copy = nullptr;
    int rc = newIndex(from->mem, &copy);
    if (rc != 0) return rc;
    if (from->keyCount > 0) {
        void* keys = nullptr;
        rc = zi_mem_alloc_zero(from->mem, static_cast<std::uint32_t>(from->keyCapacity * sizeof(ZI_RES_KEY)), &keys);
        if (rc != 0) {
            freeIndex(copy);
            return rc;
        }
        copy->keys = static_cast<ZI_RES_KEY*>(keys);
        copy->keyCapacity = from->keyCapacity;
        for (std::int32_t i = 0; i < from->keyCount; ++i) {
            const ZI_RES_KEY& source = from->keys[i];
            void* items = nullptr;
            rc = zi_mem_dup(from->mem, source.items,
                            static_cast<std::uint32_t>(source.capacity * sizeof(const Z_RES_ITEM*)), &items);
            if (rc != 0) {
                freeIndex(copy);
                return rc;
            }
            copy->keys[i] = source;
            copy->keys[i].items = static_cast<const Z_RES_ITEM**>(items);
            // The count follows the keys finished so far, so that freeIndex after a failure
            // releases just their arrays: if the third duplication fails, two are freed.
            copy->keyCount = i + 1;
        }
    }
    *out = copy;
    return 0;
}

[[nodiscard]] int insertItem(ZI_RES_INDEX* index, const Z_RES_ITEM* item) {
    std::int32_t at = lowerBound(index, item->type, item->subtype);
    bool present = at < index->keyCount && index->keys[at].type == item->type &&
                   index->keys[at].subtype == item->subtype;
    if (!present) {
        if (index->keyCount == index->keyCapacity) {
            void* block = index->keys;
            int rc = grow(index->mem, &block, &index->keyCapacity, kFirstKeys, sizeof(ZI_RES_KEY));
            if (rc != 0) return rc;
            index->keys = static_cast<ZI_RES_KEY*>(block);
        }
        for (std::int32_t i = index->keyCount; i > at; --i) index->keys[i] = index->keys[i - 1];
        // The key enters the index before it has an item. Should the allocation below fail, it
        // stays with count 0, which fetch reports as not found.
        index->keys[at] = ZI_RES_KEY{item->type, item->subtype, 0, 0, nullptr};
        ++index->keyCount;
    }
    ZI_RES_KEY& key = index->keys[at];
    // Items are compared by address, so one listed four times, like the placeholder of the default
    // list, is stored once, while two separate items of equal content both stay.
    for (std::int32_t i = 0; i < key.count; ++i) {
        if (key.items[i] == item) return 0;  // an item stands once per key
    }
    if (key.count == key.capacity) {
        void* block = key.items;
        int rc = grow(index->mem, &block, &key.capacity, kFirstItems, sizeof(const Z_RES_ITEM*));
        if (rc != 0) return rc;
        key.items = static_cast<const Z_RES_ITEM**>(block);
    }
    key.items[key.count++] = item;
    return 0;
}

[[nodiscard]] int addList(ZI_LIST_SET* set, Z_RES_LIST list) {
    if (list == nullptr) return Z_ERR_NULL_ARG;
    ZiLockGuard held(set->lock);
    int rc = 0;
    if (set->index->share > 1) {
        // Copy on write: the other holders keep the index as it was.
        ZI_RES_INDEX* copy = nullptr;
        rc = copyIndex(set->index, &copy);
        if (rc == 0) {
            // The share was above 1, so at least one holder remains and the old index need not be
            // freed here.
            --set->index->share;
            set->index = copy;
        }
    }
    // A failure ends the loop without undoing earlier insertions, so the items before it remain in
    // the set.
    for (Z_RES_LIST entry = list; rc == 0 && *entry != nullptr; ++entry) rc = insertItem(set->index, *entry);
    return rc == 0 ? 0 : Z_ERR_ALLOC_FAILURE;
}

// The count changes under the lock, but the freeing waits until after it: at zero no other holder
// is left to reach the index.
void dropIndex(ZI_LIST_SET* set, ZI_RES_INDEX* index) {
    bool last = false;
    {
        ZiLockGuard held(set->lock);
        last = --index->share == 0;
    }
    if (last) freeIndex(index);
}

[[nodiscard]] int fetch(ZI_LIST_SET* set, Z_MEM* mem, std::int32_t type, std::int32_t subtype,
                        Z_RES_CANDIDATES** candidates) {
    // Hold the index while reading it: a concurrent change copies it instead of
    // changing or freeing it under us.
    ZI_RES_INDEX* index = nullptr;
    {
        ZiLockGuard held(set->lock);
        index = set->index;
        ++index->share;
    }

    int rc = 0;
    const ZI_RES_KEY* key = findKey(index, type, subtype);
    if (key == nullptr || key->count == 0) {
        rc = Z_ERR_NOT_FOUND;
    } else {
        Z_RES_CANDIDATES* list = *candidates;
        // On input count is the room in the buffer. With room for 4 and a key of 6 items, a block
        // for 6 is allocated; the caller's buffer is neither freed nor changed.
        if (list->count < key->count) {
            void* block = nullptr;
            rc = zi_mem_alloc(mem, static_cast<std::uint32_t>(sizeof(Z_RES_CANDIDATES) +
                                                               key->count * sizeof(const Z_RES_ITEM*)),
                              &block);
            list = static_cast<Z_RES_CANDIDATES*>(block);
        }
        if (rc == 0) {
            for (std::int32_t i = 0; i < key->count; ++i) list->items[i] = key->items[i];
            list->count = key->count;
            *candidates = list;
        }
    }
    // If addList switched the set to a copy in the meantime, this may be the last hold on the old
    // index and free it.
    dropIndex(set, index);
    return rc;
}

// Overwrites the fields of to without releasing them, so to must not hold an index or lock
// already. The lock gains a reference because both sets will release it.
void copySet(ZI_LIST_SET* from, ZI_LIST_SET* to) {
    ZiLockGuard held(from->lock);
    if (from->lock != nullptr) ++from->lock->references;
    ++from->index->share;
    to->method = from->method;
    to->lock = from->lock;
    to->index = from->index;
}

void releaseSet(ZI_LIST_SET* set) {
    // The index goes first because dropIndex still takes the set's lock.
    if (set->index != nullptr) dropIndex(set, set->index);
    set->index = nullptr;
    zi_lock_release(set->lock);
    set->lock = nullptr;
}

constexpr ZI_LIST_SET_METHOD kListSetMethod = {ZI_METHOD_HEADER_V1, addList, fetch, copySet, releaseSet};

}  // namespace

int zi_list_set_init(ZI_LIST_SET* set, Z_MEM* mem, Z_LOCK* lock) {
    set->method = &kListSetMethod;
    set->lock = lock;
    set->index = nullptr;
    // When this fails, the index stays null and releaseSet skips it, yet still gives up the lock.
    return newIndex(mem, &set->index);
}
