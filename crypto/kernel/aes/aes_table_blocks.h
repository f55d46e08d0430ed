#pragma once

// What the table implementations ("C tiny", "core2 64") share around their block functions:
// the little-endian column loads and stores, and the loop of their many-blocks slots.

#include <cstdint>
#include <cstring>

namespace zi_aes {

inline std::uint32_t load32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline void store32(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, 4); }

// Whole 16-byte blocks in place: the input is copied to the output first, then `one` runs on
// each output block, four per iteration.
template <typename One>
inline void eachBlockInPlace(const std::uint8_t* in, std::uint8_t* out, std::uint32_t length, One one) {
    if (out != in) std::memmove(out, in, length);
    std::uint32_t i = 0;
    for (; i + 64 <= length; i += 64) {
        one(out + i);
        one(out + i + 16);
        one(out + i + 32);
        one(out + i + 48);
    }
    for (; i + 16 <= length; i += 16) one(out + i);
}

}  // namespace zi_aes
