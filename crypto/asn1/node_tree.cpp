/*
 * Keeps items in a growable array of pointers and looks them up by parent id and id with a linear
 * scan. Adding builds a temporary item and goes through insertion, as does copying a tree; removal
 * goes through the search and closes the gap. Compaction moves the items' bytes into one block
 * owned by the tree, and a reserved item records how many bytes of that block to wipe. Freeing the
 * tree reads that record before it releases the items.
 */
#include "asn1/node_tree.h"

#include "base/mem.h"
#include "base/status.h"

#include <algorithm>
#include <cstring>

namespace {

[[nodiscard]] int growItems(Z_NODE_TREE* tree) {
    if (tree->mem == nullptr) return Z_ERR_NO_MEMORY_ALLOCATOR;
    // Grows by half the count plus 20, by 2000 at most: 0 items give room for 20, 100 for 170 and
    // 10000 for 12000. The sum is 64-bit so that it cannot overflow.
    const std::int64_t capacity = std::int64_t{tree->count} + std::min<std::int64_t>(tree->count / 2 + 20, 2000);
    // The allocator takes 32-bit sizes; a larger byte count would be cut by the casts below.
    if (capacity * static_cast<std::int64_t>(sizeof(Z_ITEM*)) > 0xFFFFFFFFll) return Z_ERR_ALLOC_FAILURE;
    // A local pointer receives the result, so the tree keeps its array and capacity when the call
    // fails.
    void* block = tree->items;
    int rc = zi_mem_realloc(tree->mem, static_cast<std::uint32_t>(tree->capacity * sizeof(Z_ITEM*)),
                            static_cast<std::uint32_t>(capacity * static_cast<std::int64_t>(sizeof(Z_ITEM*))),
                            &block);
    if (rc != 0) return rc;
    tree->items = static_cast<Z_ITEM**>(block);
    tree->capacity = static_cast<std::int32_t>(capacity);
    return 0;
}

// Index of the first item with exactly these ids, or -1.
std::int32_t indexOf(const Z_NODE_TREE* tree, std::int32_t parentId, std::int32_t id) {
    // Ids of 0 are compared literally here, while zi_node_tree_find treats them as wildcards.
    // Duplicates can exist, because insertion without ZI_ITEM_REPLACE does not look for them.
    for (std::int32_t i = 0; i < tree->count; ++i) {
        if (tree->items[i]->parentId == parentId && tree->items[i]->id == id) return i;
    }
    return -1;
}

// Later items move down one place and keep their order: removing index 1 of 4 moves two pointers.
// Pointers to the removed item must not be used afterwards, nor positions taken earlier.
void removeAt(Z_NODE_TREE* tree, std::int32_t index) {
    zi_item_free(tree->items[index]);
    std::memmove(tree->items + index, tree->items + index + 1,
                 static_cast<std::size_t>(tree->count - index - 1) * sizeof(Z_ITEM*));
    --tree->count;
}

}  // namespace

Z_NODE_TREE* zi_node_tree_new(Z_MEM* mem) {
    if (mem == nullptr && zi_mem_get_default(&mem) != 0) return nullptr;
    void* record = nullptr;
    if (zi_mem_alloc_zero(mem, sizeof(Z_NODE_TREE), &record) != 0) return nullptr;
    auto* tree = static_cast<Z_NODE_TREE*>(record);
    tree->mem = mem;
    // This flag makes zi_node_tree_free release the record too; a tree set up by zi_node_tree_init
    // lacks it and keeps its record.
    tree->flags = ZI_NODE_TREE_HEAP;
    return tree;
}

int zi_node_tree_init(Z_NODE_TREE* tree, Z_MEM* mem) {
    if (tree == nullptr) return Z_ERR_NULL_ARG;
    // Earlier contents are overwritten, not released, so a tree in use must be freed first.
    std::memset(tree, 0, sizeof *tree);
    // Without a default memory object the tree has none either, and every add refuses.
    if (mem == nullptr && zi_mem_get_default(&mem) != 0) mem = nullptr;
    tree->mem = mem;
    return 0;
}

int zi_node_tree_add(Z_NODE_TREE* tree, std::int32_t parentId, std::int32_t id, std::int32_t tag,
                     const void* data, std::int32_t length, std::int32_t flags) {
    if (tree == nullptr) return Z_ERR_NULL_ARG;
    Z_ITEM item{};
    item.parentId = parentId;
    item.id = id;
    item.tag = tag;
    item.data = static_cast<std::uint8_t*>(const_cast<void*>(data));
    item.length = length;
    item.mem = tree->mem;
    // ZI_ITEM_STORE is masked out because the item lives on this stack frame; the tree would keep
    // a dangling pointer.
    return zi_node_tree_insert(tree, &item, flags & ~ZI_ITEM_STORE);
}

int zi_node_tree_insert(Z_NODE_TREE* tree, Z_ITEM* item, std::int32_t flags) {
    if (tree == nullptr || item == nullptr) return Z_ERR_NULL_ARG;
    // With ZI_ITEM_REPLACE, the item of the same ids is replaced, not merely any match.
    std::int32_t replaced = -1;
    if ((flags & ZI_ITEM_REPLACE) && tree->count > 0) {
        replaced = indexOf(tree, item->parentId, item->id);
        // Going on would free the very record that is to be stored.
        if (replaced >= 0 && tree->items[replaced] == item) return 0;  // already stored
    }

    // Everything that can fail happens before the tree changes.
    Z_ITEM* stored = item;
    // With ZI_ITEM_STORE the tree keeps the caller's record and frees it later; otherwise it makes
    // its own.
    const bool made = !(flags & ZI_ITEM_STORE);
    if (made) {
        stored = zi_item_new(tree->mem);
        if (stored == nullptr) return Z_ERR_ALLOC_FAILURE;
        int rc = zi_item_copy(stored, item, flags);
        if (rc != 0) {
            zi_item_free(stored);
            return rc;
        }
    }
    // A replacement needs no growth, since the removal below vacates a slot.
    if (replaced < 0 && tree->count >= tree->capacity) {
        int rc = growItems(tree);
        if (rc != 0) {
            if (made) zi_item_free(stored);
            return rc;
        }
    }
    // The old item goes after the copy was made, so copied bytes may come from its block. The new
    // one is appended, not put in the old slot: replacing the first of three leaves it at index 2.
    if (replaced >= 0) removeAt(tree, replaced);
    tree->items[tree->count++] = stored;
    return 0;
}

int zi_node_tree_find(const Z_NODE_TREE* tree, std::int32_t parentId, std::int32_t id,
                      std::int32_t* position, Z_ITEM** item, std::int32_t flags) {
    if (item != nullptr) *item = nullptr;
    if (tree == nullptr) return Z_ERR_NULL_ARG;
    if (tree->count == 0) return Z_ERR_NOT_FOUND;
    const std::int32_t start = position != nullptr ? *position : 0;
    // A position equal to count is valid: it is what a hit on the last item leaves behind, and it
    // leads to Z_ERR_NOT_FOUND, which ends a loop over the tree.
    if (start < 0 || start > tree->count) return Z_ERR_BAD_RANGE;

    std::int32_t found = -1;
    // With both ids 0 the item at the position itself is returned, which lets a caller walk the
    // whole tree; wrapping does not apply.
    if (parentId == 0 && id == 0) {
        if (start < tree->count) found = start;
    } else {
        auto matches = [&](std::int32_t i) {
            const Z_ITEM* candidate = tree->items[i];
            return (parentId == 0 || candidate->parentId == parentId) && (id == 0 || candidate->id == id);
        };
        for (std::int32_t i = start; i < tree->count && found < 0; ++i) {
            if (matches(i)) found = i;
        }
        // Wrapping covers the part before the start: from position 3 of 5 items, indexes 3 and 4
        // are tried, then 0 to 2.
        if (found < 0 && (flags & ZI_NODE_FIND_WRAP)) {
            for (std::int32_t i = 0; i < start && found < 0; ++i) {
                if (matches(i)) found = i;
            }
        }
    }
    if (found < 0) return Z_ERR_NOT_FOUND;
    if (item != nullptr) *item = tree->items[found];
    // One past the hit, so passing it back continues the search. On failure the position stays as
    // it was.
    if (position != nullptr) *position = found + 1;
    return 0;
}

int zi_node_tree_remove(Z_NODE_TREE* tree, std::int32_t parentId, std::int32_t id) {
    std::int32_t position = 0;
    // The ids follow the search rules, so a 0 matches anything and two zeros remove the first
    // item.
    int rc = zi_node_tree_find(tree, parentId, id, &position, nullptr, 0);
    if (rc != 0) return rc;
    removeAt(tree, position - 1);
    return 0;
}

Z_NODE_TREE* zi_node_tree_copy(Z_NODE_TREE* destination, const Z_NODE_TREE* source, Z_MEM* mem,
                               std::int32_t flags) {
    if (source == nullptr) return nullptr;
    Z_NODE_TREE* target = destination;
    if (target == nullptr) {
        target = zi_node_tree_new(mem != nullptr ? mem : source->mem);
        if (target == nullptr) return nullptr;
    }
    // Items whose bytes are borrowed, such as those compaction pointed into the source's block,
    // stay borrowed unless flags has ZI_ITEM_COPY; the source must then outlive the copy.
    for (std::int32_t i = 0; i < source->count; ++i) {
        // The source keeps its own items: storing them in a second tree would free them twice.
        if (zi_node_tree_insert(target, source->items[i], flags & ~ZI_ITEM_STORE) != 0) {
            if (destination == nullptr) zi_node_tree_free(target);
            return nullptr;
        }
    }
    return target;
}

void zi_node_tree_free(Z_NODE_TREE* tree) {
    if (tree == nullptr || tree->mem == nullptr) return;
    if (tree->compacted != nullptr) {
        // The wipe length sits in an item, so it must be read before the items are freed. Items
        // that point into the block do not own it and will not free it again.
        const std::int32_t at = indexOf(tree, ZI_NODE_COMPACT_PARENT, ZI_NODE_COMPACT_ID);
        const std::int32_t wipe = at >= 0 ? tree->items[at]->length : 0;
        if (wipe > 0) {
            zi_mem_free_wipe(tree->mem, tree->compacted, static_cast<std::size_t>(wipe));
        } else {
            zi_mem_free(tree->mem, tree->compacted);
        }
        tree->compacted = nullptr;
    }
    for (std::int32_t i = 0; i < tree->count; ++i) zi_item_free(tree->items[i]);
    zi_mem_free(tree->mem, tree->items);
    // A tree that is not on the heap is empty after this but keeps its memory object, so it can be
    // filled again.
    tree->items = nullptr;
    tree->count = 0;
    tree->capacity = 0;
    if (tree->flags & ZI_NODE_TREE_HEAP) zi_mem_free(tree->mem, tree);
}

int zi_node_tree_compact(Z_NODE_TREE* tree, std::int32_t flags) {
    if (tree == nullptr) return Z_ERR_NULL_ARG;
    if (tree->mem == nullptr) {
        int rc = zi_mem_get_default(&tree->mem);
        if (rc != 0) return rc;
    }
    // The reserved item has null data, so it adds nothing to the total. Adding it may move the
    // array, hence the new lookup below.
    if (indexOf(tree, ZI_NODE_COMPACT_PARENT, ZI_NODE_COMPACT_ID) < 0) {
        int rc = zi_node_tree_add(tree, ZI_NODE_COMPACT_PARENT, ZI_NODE_COMPACT_ID, 0, nullptr, 0, 0);
        if (rc != 0) return rc;
    }
    Z_ITEM* reserved = tree->items[indexOf(tree, ZI_NODE_COMPACT_PARENT, ZI_NODE_COMPACT_ID)];
    // Saved now because the field is overwritten with the new block's wipe length at the end.
    const std::int32_t oldWipe = reserved->length;

    auto hasBytes = [](const Z_ITEM* item) { return item->data != nullptr && item->length > 0; };
    std::uint64_t total = 0;
    for (std::int32_t i = 0; i < tree->count; ++i) {
        if (hasBytes(tree->items[i])) total += static_cast<std::uint32_t>(tree->items[i]->length);
    }
    if (total == 0) return 0;
    // The total may have to fit the reserved item's signed 32-bit length.
    if (total > 0x7FFFFFFF) return Z_ERR_BAD_LENGTH;
    // Every item needs its memory object to release its block; find them before anything moves.
    for (std::int32_t i = 0; i < tree->count; ++i) {
        if (tree->items[i]->mem == nullptr) {
            int rc = zi_mem_get_default(&tree->items[i]->mem);
            if (rc != 0) return rc;
        }
    }
    void* blockMemory = nullptr;
    int rc = zi_mem_alloc(tree->mem, static_cast<std::uint32_t>(total), &blockMemory);
    if (rc != 0) return rc;
    auto* block = static_cast<std::uint8_t*>(blockMemory);

    // The block holds secrets when any item it takes in is marked for wiping.
    bool wipeBlock = (flags & ZI_ITEM_MARK_WIPE) != 0;
    std::size_t offset = 0;
    for (std::int32_t i = 0; i < tree->count; ++i) {
        Z_ITEM* item = tree->items[i];
        // Integer and empty items stay untouched. Items of 3, 0 and 5 bytes give a block of 8,
        // with the first at offset 0 and the last at 3.
        if (!hasBytes(item)) continue;
        const auto length = static_cast<std::size_t>(item->length);
        std::memcpy(block + offset, item->data, length);
        if (item->flags & ZI_ITEM_WIPE) wipeBlock = true;
        // Borrowed bytes are copied but their source is left alone. The wipe mark stays on the
        // item, so the next compaction sees it again.
        if (item->flags & ZI_ITEM_OWNS_DATA) {
            if ((item->flags & ZI_ITEM_WIPE) || (flags & ZI_ITEM_MARK_WIPE)) {
                zi_mem_free_wipe(item->mem, item->data, length);
            } else {
                zi_mem_free(item->mem, item->data);
            }
            item->flags &= ~ZI_ITEM_OWNS_DATA;
        }
        item->data = block + offset;
        offset += length;
    }
    // The previous block can go only now, since items from an earlier compaction were still being
    // read from it in the loop.
    if (tree->compacted != nullptr) {
        if (oldWipe > 0) {
            zi_mem_free_wipe(tree->mem, tree->compacted, static_cast<std::size_t>(oldWipe));
        } else {
            zi_mem_free(tree->mem, tree->compacted);
        }
    }
    tree->compacted = block;
    // The recorded length always describes the block in place now, never an older one.
    reserved->length = wipeBlock ? static_cast<std::int32_t>(total) : 0;
    return 0;
}
