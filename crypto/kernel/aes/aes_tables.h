#pragma once

// AES constant tables, computed at compile time from the FIPS 197 definitions.

#include <array>
#include <cstdint>

namespace zi_aes {

extern const std::array<std::uint8_t, 256> kSbox;
extern const std::array<std::uint8_t, 256> kInvSbox;
extern const std::array<std::uint8_t, 30> kRoundConstants;

// "C tiny": entry x = bytes (2S, S, S, 3S) and (14IS, 9IS, 13IS, 11IS) in memory order.
extern const std::array<std::uint32_t, 256> kEncTable;
extern const std::array<std::uint32_t, 256> kDecTable;

// "core2 64": each entry twice in a row, so a 32-bit load at byte offset k of the 8-byte
// entry is the entry rotated right by 8k bits; last-round tables of 8-byte entries
// (0,0,0,0,S,0,0,0) and (IS,0,0,0,IS,0,0,0).
extern const std::array<std::uint64_t, 256> kEncTable2;
extern const std::array<std::uint64_t, 256> kDecTable2;
extern const std::array<std::uint64_t, 256> kEncLast2;
extern const std::array<std::uint64_t, 256> kDecLast2;

}  // namespace zi_aes
