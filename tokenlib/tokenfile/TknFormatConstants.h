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

// The wrapped store files' key tables: 96 offsets into the 3096 bytes of key material (each
// offset plus 2815 stays below 3096) and the 68 numbers from which the initial counter block
// is made. Chosen once for this system; wrapped files of other software cannot be read.
inline constexpr int kTknWrapMaterialBytes = 3096;
inline constexpr int kTknWrapRounds = 2816;
inline constexpr std::int16_t kTknWrapOffsets[96] = {
    134, 144, 269, 227, 10, 82, 127, 92, 277, 204, 202, 133,
    274, 210, 195, 100, 1, 180, 9, 263, 221, 239, 182, 44,
    148, 113, 197, 78, 202, 273, 196, 277, 256, 86, 34, 222,
    65, 39, 73, 75, 184, 54, 82, 58, 154, 144, 27, 104,
    201, 42, 91, 37, 182, 196, 147, 100, 61, 248, 105, 128,
    31, 125, 7, 26, 133, 57, 279, 9, 107, 149, 206, 77,
    229, 236, 56, 110, 151, 1, 189, 5, 54, 130, 33, 82,
    280, 175, 36, 147, 81, 262, 272, 250, 19, 3, 30, 117,
};
inline constexpr std::int16_t kTknWrapCounterTable[68] = {
    -23302, 28077, 18546, -27490, -26126, 5440, 9586, -22944, -19242, -10397, 19221, 5223,
    -20522, -17931, 17115, -7340, -12754, -24870, -14464, 10785, 24718, -25492, 14860, 8822,
    -5646, -2810, 3648, -1378, -14537, -25456, 28523, 27547, 14854, -25496, 22569, 4683,
    -6881, 7412, -25471, -21273, 15289, 14960, 27743, -24387, 7791, -18362, -11091, -22632,
    29832, -16834, -15909, 388, -13833, 22695, 8351, -23867, -3193, 16481, -10261, -3728,
    -15784, -17935, -13592, -1956, -24626, 19541, -15291, -14681,
};
static_assert([] {
    for (std::int16_t e : kTknWrapOffsets) {
        if (e < 0 || e + kTknWrapRounds - 1 >= kTknWrapMaterialBytes) return false;
    }
    return true;
}());
