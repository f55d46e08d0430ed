#pragma once

// Pieces the mode slots share: the block table of a record, and the answers of the control
// slots common to every mode.

#include "core/status.h"
#include "kernel/cipher.h"

#include <cstdint>
#include <cstring>

namespace zi_modes {

inline const Z_BLOCK_TABLE* blockTable(const Z_CIPHER_CTX* ctx) {
    return static_cast<const Z_BLOCK_TABLE*>(ctx->method->blockTable);
}

// Any control id a mode does not know: success, value 0 and a null pointer.
inline int answerNothing(std::int32_t* value, void** pointer) {
    if (value != nullptr) *value = 0;
    if (pointer != nullptr) *pointer = nullptr;
    return 0;
}

inline int answerNumber(std::int32_t* value, std::int32_t number) {
    if (value == nullptr) return ZI_ST_NULL_ARG;
    *value = number;
    return 0;
}

inline int answerPointer(void** pointer, void* p) {
    if (pointer == nullptr) return ZI_ST_NULL_ARG;
    *pointer = p;
    return 0;
}

// out = a xor b over one block of B bytes (8 or 16), a word at a time; out may be a or b.
// 32-bit words match the block functions' own loads and stores, so a block just written by a
// cipher is read back through store forwarding (a wider load of it would stall).
template <unsigned B>
inline void xorBlock(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* b) {
    for (unsigned i = 0; i < B; i += 4) {
        std::uint32_t x, y;
        std::memcpy(&x, a + i, 4);
        std::memcpy(&y, b + i, 4);
        x ^= y;
        std::memcpy(out + i, &x, 4);
    }
}

inline constexpr std::uint32_t kDirectionQuery = 0x8;
inline constexpr std::uint32_t kResetNothing = 0x2;
inline constexpr std::uint32_t kResetSaveChain = 0x1;

}  // namespace zi_modes
