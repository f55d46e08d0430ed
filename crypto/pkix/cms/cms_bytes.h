#pragma once

// Byte fields of the CMS objects and parts: a {length, bytes} field either refers to the
// caller's bytes or holds a copy in the object's memory, which an owned bit of the object's
// flags marks.

#include "base/mem.h"
#include "z_data.h"

#include <cstdint>

// Frees the field's bytes when the owned bit says they are held (wiped first when secret)
// and empties the field.
void zi_cms_drop_bytes(Z_MEM* mem, Z_DATA* field, std::uint32_t* flags, std::uint32_t ownedBit, bool secret = false);
// Replaces the field: a copy in `mem` (owned) unless shared or null; what was held goes.
[[nodiscard]] int zi_cms_keep_bytes(Z_MEM* mem, Z_DATA* field, std::uint32_t* flags, std::uint32_t ownedBit,
                                    const std::uint8_t* bytes, std::uint32_t length, bool share, bool secret = false);
