#pragma once

// Data item: a tagged byte range that may or may not own its bytes. It is the value cell
// of node trees (parent id, id) and travels between the ASN.1 codecs and their callers.

#include "base/mem.h"
#include "ZEL/Scoped.h"

#include <cstdint>

// Item flags.
inline constexpr std::int32_t ZI_ITEM_HEAP = 0x1;       // the record itself is freed with it
inline constexpr std::int32_t ZI_ITEM_OWNS_DATA = 0x2;  // the data block is freed with it
inline constexpr std::int32_t ZI_ITEM_WIPE = 0x4;       // the data is zeroed before it is freed

// Flags of the setting, copying and inserting calls.
inline constexpr std::int32_t ZI_ITEM_COPY = 0x2;        // copy the bytes into an owned block
inline constexpr std::int32_t ZI_ITEM_STORE = 0x8;       // a tree stores the caller's item itself
inline constexpr std::int32_t ZI_ITEM_REPLACE = 0x10;    // a tree replaces an item of the same ids
inline constexpr std::int32_t ZI_ITEM_MARK_WIPE = 0x20;  // mark the stored bytes for wiping
inline constexpr std::int32_t ZI_ITEM_TAKE_OVER = 0x80;  // take the caller's block over

struct Z_ITEM {
    std::int32_t parentId;  // parent node in a node tree; 0 outside trees
    std::int32_t id;
    std::int32_t tag;  // BER tag of the value, or 0
    std::uint8_t* data;
    std::int32_t length;  // integer items keep their value here with no data
    std::int32_t flags;
    Z_MEM* mem;  // where the record and an owned block come from
};

// A zero-filled heap item (flags ZI_ITEM_HEAP) from the memory object, or from the
// default one when it is null; null when there is none or the allocation fails.
Z_ITEM* zi_item_new(Z_MEM* mem);

[[nodiscard]] int zi_item_set(Z_ITEM* item, std::int32_t parentId, std::int32_t id, const void* data,
                std::int32_t length, std::int32_t flags);
[[nodiscard]] int zi_item_copy(Z_ITEM* destination, const Z_ITEM* source, std::int32_t flags);
Z_ITEM* zi_item_dup(Z_ITEM* destination, const Z_ITEM* source, Z_MEM* mem, std::int32_t flags);
void zi_item_get_data(const Z_ITEM* item, std::uint8_t** data, std::int32_t* length);
void zi_item_free(Z_ITEM* item);
ZEL_DELETER(Z_ITEM, zi_item_free);
