#pragma once

// The reads CMS code makes of its own objects through their method tables, the creation of a
// CMS part (a signer or recipient) through the CMS context, and the release of a CMS list
// item. A CMS object's first word is its method table.

#include "base/mem.h"

#include <cstdint>

// Get-info id of a content object's number of items (the signers of signed data).
inline constexpr std::int32_t ZI_CMS_INFO_ITEM_COUNT = 1026;
// Get-info id of an indexed entry, read with a ZI_CMS_ENTRY_AT record.
inline constexpr std::int32_t ZI_CMS_INFO_ENTRY = 2005;
// Get-info id of a CMS context's memory object.
inline constexpr std::int32_t ZI_CMS_CTX_INFO_MEMORY = 1005;
// The resource type and subtype of the CMS part modules; the item's flag word is the kind.
inline constexpr std::int32_t ZI_RES_CMS = 2700;
inline constexpr std::int32_t ZI_CMS_PART_MODULE = 4;

struct ZI_CMS_ENTRY_AT {
    std::int32_t index;
    void* result;
};

// A CMS list item records the memory object it came from first.
struct ZI_CMS_LIST_ITEM {
    Z_MEM* mem;
};

// Get-info 1026 through operation 3 of the object's table.
[[nodiscard]] int zi_cms_read_item_count(void* object, std::int32_t* count);
// Get-info 2005 with {index, result}: the result is handed out. Tables of version 1 answer
// get-info in operation 9 (10009 when empty), others in operation 3.
[[nodiscard]] int zi_cms_get_entry(void* object, std::int32_t index, void** out);
// The part module of the kind (type 2700, subtype 4, flag word = kind) found through the CMS
// context's resource search (operation 6), whose table's operation 1 makes the part with
// (context, item, memory, out). A null memory is the context's (get-info 1005, operation 3).
[[nodiscard]] int zi_cms_part_create(void* context, Z_MEM* mem, std::uint32_t kind, void** out);
// Frees a list item through its own memory object; null is accepted.
void zi_cms_list_item_free(void* item);
