#pragma once

// Growable byte buffer. Once allocated, the used bytes are always followed by one zero
// byte, so text can be built in it and handed out as a C string.

#include "base/mem.h"
#include "ZEL/Scoped.h"

#include <cstdint>

struct Z_LIB_CTX;

inline constexpr std::uint32_t ZI_BUF_WIPE = 0x1;          // wipe a block when replaced or freed
inline constexpr std::uint32_t ZI_BUF_SHRINK = 0x2;        // shrink even when the slack is small
inline constexpr std::uint32_t ZI_BUF_NEVER_SHRINK = 0x1000;  // cleared whenever the buffer grows

struct Z_BUF {
    std::uint32_t length;  // bytes in use
    std::uint8_t* data;
    Z_MEM* mem;
    std::uint32_t capacity;  // bytes allocated
    std::uint32_t flags;
};

// Makes an empty buffer from the memory object, or from the context's one when it is null.
[[nodiscard]] int zi_buf_new(Z_LIB_CTX* ctx, Z_MEM* mem, std::uint32_t flags, Z_BUF** out);
void zi_buf_get(const Z_BUF* buffer, std::uint8_t** data, std::int32_t* length);
[[nodiscard]] int zi_buf_reserve(Z_BUF* buffer, std::int32_t size, std::uint32_t flags);
[[nodiscard]] int zi_buf_extend(Z_BUF* buffer, std::int32_t count);
[[nodiscard]] int zi_buf_append(Z_BUF* buffer, const void* data, std::int32_t count);
void zi_buf_free(Z_BUF* buffer);
ZEL_DELETER(Z_BUF, zi_buf_free);
