#pragma once

// Masks for the padding decoders that must not branch on secret bytes: each function answers
// all-ones for true and zero for false, computed without a comparison the compiler could turn
// into a branch.

#include <cstdint>

namespace zi_rsa_ct {

// All-ones when the top bit of a is set.
inline std::uint32_t fromTopBit(std::uint32_t a) { return 0u - (a >> 31); }
inline std::uint32_t isZero(std::uint32_t a) { return fromTopBit(~a & (a - 1)); }
inline std::uint32_t isEqual(std::uint32_t a, std::uint32_t b) { return isZero(a ^ b); }
// a < b for values below 2^31.
inline std::uint32_t isLess(std::uint32_t a, std::uint32_t b) { return fromTopBit(a - b); }
inline std::uint32_t select(std::uint32_t mask, std::uint32_t a, std::uint32_t b) { return (mask & a) | (~mask & b); }
inline std::uint8_t selectByte(std::uint32_t mask, std::uint8_t a, std::uint8_t b) {
    return static_cast<std::uint8_t>(select(mask, a, b));
}

// Moves the bytes of buffer[offset, length) to the front, `offset` being secret and at most
// `maxOffset`: log2(maxOffset) passes over the whole buffer, each shifting by one power of two
// or not, so the memory touched does not depend on the offset.
inline void shiftLeft(std::uint8_t* buffer, std::uint32_t length, std::uint32_t offset, std::uint32_t maxOffset) {
    for (std::uint32_t step = 1; step <= maxOffset && step < length; step <<= 1) {
        const std::uint32_t take = isZero(offset & step) ^ 0xFFFFFFFFu;
        for (std::uint32_t i = 0; i + step < length; ++i) {
            buffer[i] = selectByte(take, buffer[i + step], buffer[i]);
        }
        for (std::uint32_t i = length - step; i < length; ++i) {
            buffer[i] = selectByte(take, 0, buffer[i]);
        }
    }
}

}  // namespace zi_rsa_ct
