#pragma once

// Pieces the mode slots share: the block table of a record, the block xor and the flags of
// the direction and reset slots.

#include "base/status.h"
#include "kernel/cipher.h"
#include "kernel/info_answers.h"
#include "kernel/modes/modes.h"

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

// The chaining block each mode keeps beside its saved IV: CBC's chain, the CFB and OFB
// register, the CTR counter.
template <unsigned B>
inline std::uint8_t* chainBlock(ZI_CBC_FEEDBACK<B>* fb) {
    return fb->chain;
}
template <unsigned B>
inline std::uint8_t* chainBlock(ZI_STREAM_FEEDBACK<B>* fb) {
    return fb->reg;
}
inline std::uint8_t* chainBlock(ZI_CTR_FEEDBACK* fb) { return fb->counter; }

// Whether a mode keeps a position (the bytes of the block already used); ECB and CBC work
// on whole blocks only.
template <typename Feedback>
inline constexpr bool kKeepsPosition = true;
template <>
inline constexpr bool kKeepsPosition<ZI_ECB_FEEDBACK> = false;
template <unsigned B>
inline constexpr bool kKeepsPosition<ZI_CBC_FEEDBACK<B>> = false;

// The direction slot: a query answers bit 0; setting it starts the block afresh.
template <typename Feedback>
inline int setDirection(void* feedback, std::uint32_t direction, std::uint32_t flags) {
    auto* fb = static_cast<Feedback*>(feedback);
    if (flags & kDirectionQuery) return fb->direction & 1;
    fb->direction = direction & 1;
    if constexpr (kKeepsPosition<Feedback>) fb->position = 0;
    return 0;
}

// Setting an IV of B bytes (or length 0 with the IV) fills the chaining block too.
template <unsigned B, typename Feedback>
inline ZiStatus setChainIv(void* feedback, const std::uint8_t* iv, std::uint32_t ivLength) {
    if (ivLength != 0 && ivLength != B) return ZI_ST_BAD_LENGTH;
    if (iv == nullptr) return ZI_ST_OK;
    auto* fb = static_cast<Feedback*>(feedback);
    std::memcpy(fb->iv, iv, B);
    std::memcpy(chainBlock(fb), iv, B);
    if constexpr (kKeepsPosition<Feedback>) fb->position = 0;
    return ZI_ST_OK;
}

// A reset keeps the chaining block as the new IV, or starts the chain again from the IV.
template <unsigned B, typename Feedback>
inline ZiStatus resetChain(void* feedback, std::uint32_t flags) {
    if (flags & kResetNothing) return ZI_ST_OK;
    auto* fb = static_cast<Feedback*>(feedback);
    if (flags & kResetSaveChain) {
        std::memcpy(fb->iv, chainBlock(fb), B);
    } else {
        std::memcpy(chainBlock(fb), fb->iv, B);
    }
    if constexpr (kKeepsPosition<Feedback>) fb->position = 0;
    return ZI_ST_OK;
}

// The controls of the chaining modes: the chaining block, the saved IV, the direction and,
// where the mode keeps one, the position. Other ids leave the feedback area unread.
template <unsigned B, typename Feedback>
inline ZiStatus answerChainControl(void* feedback, std::int32_t id, std::int32_t* value, void** pointer) {
    auto* fb = static_cast<Feedback*>(feedback);
    switch (id) {
    case ZI_CIPHER_CTRL_CHAIN_BLOCK: return zi_answer_pointer(pointer, chainBlock(fb));
    case ZI_CIPHER_CTRL_SAVED_IV: return zi_answer_pointer(pointer, fb->iv);
    case ZI_CIPHER_CTRL_DIRECTION: return zi_answer_number(value, fb->direction & 1);
    case ZI_CIPHER_CTRL_POSITION:
        if constexpr (kKeepsPosition<Feedback>) return zi_answer_number(value, fb->position);
        break;
    case ZI_CIPHER_CTRL_IMPORTED:
        // A restored position indexes the register: it must lie inside the block.
        if constexpr (kKeepsPosition<Feedback>) return fb->position < B ? ZI_ST_OK : ZI_ST_BAD_DATA;
        return ZI_ST_OK;
    case ZI_CIPHER_CTRL_SET_POSITION:
        if constexpr (kKeepsPosition<Feedback>) {
            if (value == nullptr) return ZI_ST_NULL_ARG;
            // A position past the block would index outside it.
            auto position = static_cast<std::uint16_t>(*value);
            if (position >= B) return ZI_ST_BAD_PARAMETER;
            fb->position = position;
            return ZI_ST_OK;
        }
        break;
    default: break;
    }
    return zi_answer_nothing(value, pointer);
}

}  // namespace zi_modes
