#pragma once

// Key-context services the toolkit core offers the key code: the key-type selection
// bits and resource lookups through a key context's own find.

#include "base/mem.h"
#include "lookup/res_filter.h"

#include <cstdint>

struct Z_PKEY_CTX;

// The selection bit of a key type: 6 → 0x2, 116 → 0x4, 1001 → 0x8, 28 → 0x10,
// 178 → 0x20, 1002 → 0x40, -1 (any) → 0x1; another type → Z_ERR_BAD_TYPE.
[[nodiscard]] int zi_pkey_type_to_flag(std::int32_t keyType, std::uint32_t* out);

// The record a key context's control 10002 (find) receives.
struct ZI_PKEY_FIND_RECORD {
    const Z_RES_CRITERIA* criteria;
    Z_MEM* mem;
    Z_RES_CANDIDATES** candidates;
};

inline constexpr std::int32_t ZI_PKEY_CTX_CTRL_FIND = 10002;
inline constexpr std::int32_t ZI_PKEY_CTX_INFO_MEM = 6;

// A key context's find: its control (slot 5) Z_PKEY_CTX_CTRL_FIND with {criteria, memory,
// candidates}.
[[nodiscard]] int zi_pkey_ctx_find_items(void* keyCtx, const Z_RES_CRITERIA* criteria, Z_MEM* mem, Z_RES_CANDIDATES** candidates);

// The data record (request 1) of the first item the key context finds, or Z_ERR_NOT_FOUND.
[[nodiscard]] int zi_ctx_find_resource_data(void* keyCtx, std::int32_t type, std::int32_t subtype, std::uint32_t mask,
                              const void* lookupData, void* out);
