#pragma once

// Pieces the mode slots share: the block table of a record, the block xor and the flags of
// the direction and reset slots.

#include "core/status.h"
#include "kernel/cipher.h"
#include "kernel/info_answers.h"

#include <cstdint>
#include <cstring>

namespace zi_modes {

inline const Z_BLOCK_TABLE* blockTable(const Z_CIPHER_CTX* ctx) {
    return static_cast<const Z_BLOCK_TABLE*>(ctx->method->blockTable);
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
