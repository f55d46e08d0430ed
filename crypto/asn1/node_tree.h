#pragma once

// Node tree: a flat list of data items addressed by (parent id, id). The template codec
// fills it when it decodes and reads it when it encodes; its users query it by those ids.
// The functions return library codes.

#include "asn1/item.h"
#include "base/mem.h"
#include "ZEL/Scoped.h"

#include <cstdint>

inline constexpr std::int32_t ZI_NODE_TREE_HEAP = 0x1;  // the record is freed with the tree

// zi_node_tree_find: after the last item, go on from the first up to the start.
inline constexpr std::int32_t ZI_NODE_FIND_WRAP = 0x4;

// The reserved item that marks a compacted tree; its length is how many bytes of the
// compacted block are wiped when the tree is freed.
inline constexpr std::int32_t ZI_NODE_COMPACT_PARENT = 1;
inline constexpr std::int32_t ZI_NODE_COMPACT_ID = 32;

struct Z_NODE_TREE {
    std::int32_t count;
    std::int32_t capacity;
    Z_ITEM** items;
    std::uint8_t* compacted;  // the block compaction put every item's bytes in, or null
    std::int32_t flags;
    Z_MEM* mem;
};

Z_NODE_TREE* zi_node_tree_new(Z_MEM* mem);
[[nodiscard]] int zi_node_tree_init(Z_NODE_TREE* tree, Z_MEM* mem);
[[nodiscard]] int zi_node_tree_add(Z_NODE_TREE* tree, std::int32_t parentId, std::int32_t id, std::int32_t tag,
                     const void* data, std::int32_t length, std::int32_t flags);
[[nodiscard]] int zi_node_tree_insert(Z_NODE_TREE* tree, Z_ITEM* item, std::int32_t flags);
// A parent id or id of 0 matches any value. `position` (in/out, may be null) is where the
// search starts and, after a match, the index after it, so repeated calls walk all matches.
[[nodiscard]] int zi_node_tree_find(const Z_NODE_TREE* tree, std::int32_t parentId, std::int32_t id,
                      std::int32_t* position, Z_ITEM** item, std::int32_t flags);
[[nodiscard]] int zi_node_tree_remove(Z_NODE_TREE* tree, std::int32_t parentId, std::int32_t id);
Z_NODE_TREE* zi_node_tree_copy(Z_NODE_TREE* destination, const Z_NODE_TREE* source, Z_MEM* mem,
                               std::int32_t flags);
[[nodiscard]] int zi_node_tree_compact(Z_NODE_TREE* tree, std::int32_t flags);
// Frees the items and the compacted block; an embedded record must be initialised again
// before it is used again.
void zi_node_tree_free(Z_NODE_TREE* tree);
ZEL_DELETER(Z_NODE_TREE, zi_node_tree_free);
// A tree held in place starts zeroed (no memory object), which the free takes as empty.
ZEL_VALUE_RELEASE(Z_NODE_TREE, zi_node_tree_free);

// A tree embedded in one scope: made empty on a memory object and freed on every way out.
class ZiScopedTree {
public:
    explicit ZiScopedTree(Z_MEM* mem) : ready_(zi_node_tree_init(tree_, mem) == 0) {}
    // False when the tree could not be made.
    [[nodiscard]] bool ready() const { return ready_; }
    [[nodiscard]] Z_NODE_TREE* get() { return tree_; }

private:
    ZEL::Scoped<Z_NODE_TREE> tree_;
    bool ready_;
};
