#pragma once

// The state and feedback areas of the GCM records.

#include "kernel/gcm/gcm.h"
#include "kernel/modes/modes.h"

#include <cstddef>
#include <cstdint>

namespace zi_gcm {

// State flags.
inline constexpr std::uint32_t kTableReady = 0x100;   // H and the GHASH table are ready
inline constexpr std::uint32_t kInnerExists = 0x200;  // the inner context exists

// The record's state area.
struct State {
    std::uint8_t h[16];                // E(K, 0^128)
    const Z_CIPHER_METHOD* pending;    // set by id 18, taken by the next key set-up
    const Z_CIPHER_METHOD* inner;      // the counter-mode record in use
    const ZI_GHASH_METHOD* ghash;
    Z_CIPHER_CTX* ctr;                 // owned
    void* table;                       // owned, ghash->tableSize bytes
    std::uint32_t flags;
    char name[48];
};
static_assert(sizeof(State) == 112);

// Feedback flags.
inline constexpr std::uint8_t kIvSet = 0x1;
inline constexpr std::uint8_t kEj0Due = 0x2;     // E(J0) still to compute
inline constexpr std::uint8_t kTagDone = 0x4;
inline constexpr std::uint8_t kResetDue = 0x8;   // a reset runs before the next update

// Phases.
inline constexpr std::uint8_t kNoIv = 0;
inline constexpr std::uint8_t kAad = 1;
inline constexpr std::uint8_t kData = 2;

// The feedback area: one message's running values, then the inner counter mode's area, whose
// saved IV holds the first data counter block.
struct Feedback {
    std::uint8_t j0[16];
    std::uint8_t x[16];    // the GHASH accumulator
    std::uint8_t ej0[16];  // E(K, J0)
    std::uint8_t tag[16];
    std::uint8_t partial[16];  // input waiting to be absorbed
    std::uint32_t partialCount;
    std::uint32_t aadLength;   // bytes
    std::uint32_t dataLength;  // bytes
    std::uint8_t flags;
    std::uint8_t phase;
    std::uint16_t direction;   // bit 0: 1 encrypt
    ZI_CTR_FEEDBACK ctr;
};
static_assert(sizeof(Feedback) == 152);

}  // namespace zi_gcm
