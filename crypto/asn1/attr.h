#pragma once

// The attribute record of the signed and unsigned attribute lists, and its release.

#include "base/mem.h"

#include <cstddef>
#include <cstdint>

struct Z_ATTR {
    std::int32_t signerIndex;
    std::int32_t index;
    std::int32_t list;  // 0 signed, 1 unsigned attributes
    unsigned char* type;
    std::int32_t typeLength;
    std::int32_t valueTag;
    unsigned char* value;
    std::int32_t valueLength;
    std::int32_t position;
    std::uint8_t borrowed;  // bit 0: type and value belong to the caller
};
static_assert(sizeof(Z_ATTR) == 56, "an attribute record is 56 bytes");
static_assert(offsetof(Z_ATTR, type) == 16 && offsetof(Z_ATTR, value) == 32 && offsetof(Z_ATTR, borrowed) == 48);

// Frees the type and value buffers unless the record borrows them, then the record.
void zi_attr_free(Z_MEM* mem, Z_ATTR* attribute);
