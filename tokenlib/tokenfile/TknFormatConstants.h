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

// The store value ciphers' own Feistel cipher: a permutation of the 256 byte values (its mix
// step) and a 16 by 16 table of 2-bit values (its substitution step). Any such tables decipher
// what they encipher; these were chosen once for this system.
inline constexpr std::uint32_t kFeistelBytePermutation[256] = {
    74, 62, 100, 82, 131, 76, 244, 187, 31, 242, 120, 161, 240, 180, 119, 114,
    96, 59, 220, 8, 92, 163, 253, 153, 72, 18, 224, 34, 156, 239, 78, 241,
    140, 45, 200, 193, 51, 229, 58, 99, 196, 139, 33, 191, 110, 181, 116, 189,
    104, 225, 132, 197, 203, 165, 9, 192, 134, 57, 143, 205, 216, 135, 164, 177,
    106, 91, 176, 154, 169, 89, 231, 53, 50, 158, 144, 112, 2, 174, 238, 172,
    11, 69, 182, 129, 211, 111, 206, 70, 173, 94, 250, 65, 248, 55, 26, 17,
    75, 37, 223, 44, 234, 125, 25, 109, 103, 56, 4, 207, 105, 219, 235, 243,
    170, 98, 184, 90, 136, 79, 124, 188, 60, 214, 113, 24, 97, 167, 212, 145,
    157, 36, 35, 127, 222, 208, 237, 85, 217, 86, 199, 198, 185, 146, 130, 236,
    150, 204, 66, 160, 77, 41, 93, 54, 149, 232, 186, 246, 42, 178, 251, 73,
    168, 0, 118, 1, 5, 247, 43, 95, 121, 83, 10, 183, 202, 48, 190, 39,
    32, 171, 107, 115, 21, 148, 252, 218, 40, 126, 255, 52, 166, 245, 133, 71,
    123, 20, 7, 88, 19, 80, 141, 102, 30, 147, 49, 209, 68, 228, 46, 213,
    233, 38, 195, 61, 155, 27, 227, 15, 29, 221, 16, 28, 47, 152, 230, 175,
    23, 84, 13, 108, 142, 151, 64, 128, 162, 210, 81, 254, 137, 138, 101, 159,
    117, 215, 22, 12, 179, 14, 226, 201, 3, 249, 122, 67, 6, 194, 87, 63,
};
inline constexpr std::uint32_t kFeistelTwoBitSubstitution[256] = {
    3, 1, 2, 1, 2, 0, 3, 2, 0, 0, 1, 2, 3, 3, 2, 3, 3, 0, 2, 3, 1, 0, 3, 3, 3, 0, 2, 3, 3, 0, 0, 2,
    1, 1, 2, 2, 3, 2, 3, 0, 1, 0, 0, 1, 3, 1, 0, 3, 0, 1, 1, 2, 1, 0, 0, 0, 0, 1, 1, 1, 0, 3, 2, 1,
    0, 2, 1, 1, 3, 1, 2, 2, 2, 0, 0, 3, 3, 2, 3, 1, 0, 1, 3, 3, 1, 0, 3, 1, 1, 0, 0, 2, 3, 0, 0, 2,
    0, 0, 3, 3, 0, 3, 3, 0, 2, 2, 2, 2, 0, 2, 2, 2, 1, 3, 0, 0, 0, 1, 3, 3, 1, 2, 1, 0, 0, 2, 3, 3,
    0, 0, 1, 1, 1, 0, 1, 3, 0, 0, 3, 0, 1, 1, 3, 3, 0, 3, 3, 3, 2, 0, 2, 0, 0, 0, 3, 2, 1, 1, 1, 2,
    1, 0, 1, 3, 0, 0, 2, 0, 0, 3, 0, 1, 0, 1, 2, 2, 1, 0, 2, 2, 2, 2, 1, 0, 2, 3, 0, 3, 0, 1, 1, 0,
    0, 3, 0, 1, 1, 2, 3, 0, 0, 3, 1, 0, 3, 2, 0, 0, 2, 0, 3, 2, 1, 3, 0, 2, 0, 0, 3, 2, 3, 3, 3, 2,
    2, 0, 2, 3, 2, 2, 1, 3, 2, 0, 3, 3, 2, 0, 2, 0, 0, 0, 1, 1, 1, 1, 1, 0, 0, 2, 0, 1, 1, 2, 2, 3,
};
static_assert([] {
    bool seen[256] = {};
    for (std::uint32_t v : kFeistelBytePermutation) {
        if (v > 255 || seen[v]) return false;
        seen[v] = true;
    }
    for (std::uint32_t v : kFeistelTwoBitSubstitution) {
        if (v > 3) return false;
    }
    return true;
}());

// The value by which a token's seed password is recognised: its CryptoChecksum is this value
// enciphered under the password's keys. Chosen once, so protected tokens of other software
// cannot be opened.
inline constexpr std::uint8_t kTokenPasswordCheckValue[8] = {0xa6, 0x37, 0xc1, 0x09, 0x42, 0x2a, 0xd4, 0x2c};
