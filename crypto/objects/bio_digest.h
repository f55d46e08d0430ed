#pragma once

// The digest filter "z_cr digest" and the resource item through which filters are found:
// type 3100, subtype 520, exact selection bits 3. Command 200's data is a pointer to the
// digest algorithm id.

#include "streams/z_bio.h"
#include "dispatch/res_item.h"

#include <cstdint>

// The digest filter's item: selection bits 1 | 2, matched exactly.
inline constexpr std::uint32_t ZI_BIO_DIGEST_SELECTION = 0x3;
inline constexpr std::uint64_t ZI_BIO_DIGEST_ITEM_FLAGS = ZI_RES_EXACT | ZI_BIO_DIGEST_SELECTION;

