#pragma once

// The provider's entropy-source items (type 602, subtype 100): one per system source, flags
// (source number << 16) | class; request 1 gives the function that returns the source's
// method. Class 1 marks the sources of the fast chain.

#include "dispatch/res_item.h"
#include "kernel/rand/entropy_source.h"

#include <cstddef>
#include <cstdint>

inline constexpr std::int32_t ZI_RES_ENTROPY_SOURCE = 602;
inline constexpr std::int32_t ZI_RES_ENTROPY_SOURCE_SUBTYPE = 100;
inline constexpr std::uint64_t ZI_ENTROPY_CLASS_FAST = 0x1;
inline constexpr std::uint64_t ZI_ENTROPY_CLASS_SLOW = 0x2;
inline constexpr std::size_t ZI_ENTROPY_SOURCE_COUNT = 10;

using ZI_ENTROPY_METHOD_FN = const Z_ENTROPY_METHOD* (*)();

// The ten items in list order ("File" first, "Cycle Counter" last).
extern const Z_RES_ITEM zi_prov_entropy_item_list[ZI_ENTROPY_SOURCE_COUNT];
const Z_RES_ITEM* const* zi_prov_entropy_items();
