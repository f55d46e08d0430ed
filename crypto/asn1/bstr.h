#pragma once

// Byte string: a data pointer and a length that may or may not own the bytes.

#include "base/mem.h"

#include <cstdint>

inline constexpr std::int32_t ZI_BSTR_HEAP = 0x1;       // the record is freed with the string
inline constexpr std::int32_t ZI_BSTR_OWNS_DATA = 0x2;  // the data block is freed with it

// Modes of zi_bstr_set.
inline constexpr std::int32_t ZI_BSTR_COPY = 0;       // copy the bytes into a new block
inline constexpr std::int32_t ZI_BSTR_REFER = 1;      // refer to the caller's bytes
inline constexpr std::int32_t ZI_BSTR_TAKE_OVER = 2;  // take the caller's block over

struct Z_BSTR {
    void* context;  // set by other constructors of the same record, never here
    std::uint8_t* data;
    std::int32_t length;
    std::int32_t flags;
    Z_MEM* mem;
};

// Sets the content. The previous content is not released: a caller replacing an owned
// block frees it first (or keeps using it).
[[nodiscard]] int zi_bstr_set(Z_BSTR* string, std::int32_t mode, const void* data, std::int32_t length);
Z_BSTR* zi_bstr_dup(const Z_BSTR* source, Z_MEM* mem);
std::uint8_t* zi_bstr_get_data(const Z_BSTR* string);
int zi_bstr_free(Z_BSTR* string);
