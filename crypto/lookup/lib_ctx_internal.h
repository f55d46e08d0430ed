#pragma once

// The library context's record, its method table and what the toolkit's own modules use
// of it beyond the public entry points (z_lib_ctx.h).

#include "base/lock.h"
#include "base/object_model.h"
#include "lookup/res_filter.h"
#include "lookup/res_finder.h"
#include "lookup/res_index.h"
#include "z_lib_ctx.h"

#include <cstdint>

struct Z_LIB_CTX_METHOD {
    Z_METHOD_HEADER header;
    int (*free)(Z_LIB_CTX* ctx);
    int (*duplicate)(Z_LIB_CTX* ctx, Z_MEM* mem, Z_LIB_CTX** out);
    int (*control)(Z_LIB_CTX* ctx, std::int32_t command, std::int32_t flag, void* argument);
    int (*setInfo)(Z_LIB_CTX* ctx, std::int32_t id, void* value);
    int (*getInfo)(Z_LIB_CTX* ctx, std::int32_t id, void* out);
    int (*find)(Z_LIB_CTX* ctx, Z_MEM* mem, const Z_RES_CRITERIA* criteria, Z_RES_CANDIDATES** candidates);
};
ZI_SLOT_AT(Z_LIB_CTX_METHOD, free, 1);
ZI_SLOT_AT(Z_LIB_CTX_METHOD, control, 3);
ZI_SLOT_AT(Z_LIB_CTX_METHOD, find, 6);

struct Z_LIB_CTX {
    const Z_LIB_CTX_METHOD* method;
    Z_MEM* mem;
    std::int32_t references;  // under lock 3
    ZI_LIST_SET lists;
    ZI_FINDER* finder;
    const Z_RES_FILTER* modeFilter;
    std::int32_t modeLevel;  // 0 none, 1 FIPS 140, 2 FIPS 140 for SSL, 3 JCMVP, 4 JCMVP for SSL
    std::int32_t providerCount;
    void** providers;  // provider objects, one reference each
    Z_LOCKSET* locks;  // null when no lock factory is installed
    void* observerArgument;
    Z_LIB_CTX* shared;  // cached shared view
};

// A provider object (control 1004) answers these through its slot 5 (object, request,
// argument) and is released through its slot 2.
enum : std::int32_t {
    ZI_PROVIDER_REQ_LIST = 3,       // argument: Z_RES_LIST* out
    ZI_PROVIDER_REQ_REFERENCE = 4,
};

// The resource type and subtype of a lookup observer item (its data: the observer's
// Z_RES_OBSERVER_METHOD).
inline constexpr std::int32_t ZI_RES_OBSERVER = 5100;
inline constexpr std::int32_t ZI_RES_OBSERVER_SUBTYPE = 101;

// A library context over `list` (not null); Z_LIB_CTX_new, at the top of the layers where
// the built-in list is assembled, gives it that list when its caller names none.
int zi_lib_ctx_new(Z_RES_LIST list, Z_LIB_CTX** out);
int zi_lib_ctx_free(Z_LIB_CTX* ctx);
// Leaves a memory object the caller gave as it is; a null one becomes the context's own.
[[nodiscard]] int zi_lib_ctx_default_mem(Z_LIB_CTX* ctx, Z_MEM** mem);

// Get resource, then the item's request 1 (data) or request 2 (extra).
[[nodiscard]] int zi_lib_ctx_get_resource_data(Z_LIB_CTX* ctx, std::int32_t type, std::int32_t subtype, std::uint32_t mask,
                                 const void* lookupData, void* out);
[[nodiscard]] int zi_lib_ctx_get_resource_func(Z_LIB_CTX* ctx, std::int32_t type, std::int32_t subtype, std::uint32_t mask,
                                 const void* lookupData, void* out);
// Find resources with a context's own filter pairs ahead of the query's extra pairs (the
// crypto and key contexts narrow every lookup this way); see ZI_JOINED_CRITERIA.
[[nodiscard]] int zi_lib_ctx_find_with_pairs(Z_LIB_CTX* ctx, const Z_RES_FILTER_PAIR* leading, std::int32_t leadingCount,
                               const Z_RES_CRITERIA* query, Z_MEM* mem, Z_RES_CANDIDATES** out);

// A module's data record: its constructor sits in the second word.
struct ZI_MODULE_RECORD {
    const void* first;
    int (*create)(Z_LIB_CTX* ctx, Z_MEM* mem, const Z_RES_ITEM* item, void* object, void** out);
};
[[nodiscard]] int zi_res_item_call(Z_LIB_CTX* ctx, Z_MEM* mem, const Z_RES_ITEM* item, void* object, void** out);

struct ZI_SEARCH_CRITERIA {
    Z_LIB_CTX* ctx;
    unsigned char caller[12];
    std::int32_t flags;  // bit 0: made by zi_search_criteria_new
    Z_MEM* mem;
};
[[nodiscard]] int zi_search_criteria_new(Z_LIB_CTX* ctx, Z_MEM* mem, ZI_SEARCH_CRITERIA** out);
