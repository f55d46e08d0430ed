#pragma once

// The fixed values of this system's token batch files. The format leaves the "BatchMAC" and
// "TokenMAC" purpose constants and the word-scramble mask to each implementation, so only
// files written by this system can be read; every writer and reader here takes them from
// this one header.

#include <cstdint>

inline constexpr std::uint8_t kTknBatchEncryptConstant[16] = {0x5e, 0x1f, 0x0a, 0x93, 0xc2, 0x7b, 0x4d, 0x68,
                                                              0xe0, 0xb5, 0xa7, 0x19, 0x3f, 0x2c, 0x8d, 0x46};
inline constexpr std::uint8_t kTknBatchMacConstant[16] = {0x3c, 0x9e, 0x1b, 0x7a, 0x64, 0xd2, 0x0f, 0x85,
                                                          0x53, 0xae, 0x96, 0xc1, 0x0b, 0x7d, 0x4e, 0x28};
inline constexpr std::uint8_t kTknTokenEncryptConstant[16] = {0xa4, 0xd8, 0x3b, 0x06, 0xf9, 0x5c, 0x21, 0xe7,
                                                              0xb8, 0x34, 0x0f, 0xd6, 0xc9, 0xa1, 0xe2, 0x57};
inline constexpr std::uint8_t kTknTokenMacConstant[16] = {0x91, 0xd6, 0x43, 0x7b, 0xe8, 0x2a, 0x0c, 0x5f,
                                                          0x17, 0xb4, 0xe9, 0x3d, 0x62, 0x0f, 0xa8, 0xc5};

// The mask of the compact records' word scramble: an even number of set bits (16), which
// makes the scramble its own inverse.
inline constexpr std::uint32_t kTknScrambleMask = 0x5A5A0F0Fu;
static_assert(__builtin_popcount(kTknScrambleMask) % 2 == 0);
