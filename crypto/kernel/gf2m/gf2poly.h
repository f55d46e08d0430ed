#pragma once

// The bit-polynomial record over GF(2), which also carries a binary field's reduction
// polynomial: sparse (trinomial, pentanomial: only the middle exponents) or general (every
// coefficient in words, bit i the coefficient of x^i).

#include "base/status.h"
#include "ZEL/Scoped.h"

#include <cstdint>

struct Z_MEM;

inline constexpr std::int32_t ZI_GF2POLY_GENERAL = 0;
inline constexpr std::int32_t ZI_GF2POLY_TRINOMIAL = 1;    // x^m + x^k1 + 1
inline constexpr std::int32_t ZI_GF2POLY_PENTANOMIAL = 8;  // x^m + x^k1 + x^k2 + x + 1, k1 > k2

struct Z_GF2_POLY {
    std::int32_t capacity;  // bits of the word buffer, a multiple of 64; 0 without one
    std::int32_t degree;
    std::int32_t kind;
    union {
        std::uint64_t* words;  // general kind
        struct {
            std::int32_t k1;
            std::int32_t k2;
        } exponents;  // sparse kinds
    } value;
    Z_MEM* mem;
};

void zi_gf2poly_init(Z_MEM* mem, Z_GF2_POLY* p);
void zi_gf2poly_free(Z_GF2_POLY* p);  // wipes a general record's words
ZEL_VALUE_INIT(Z_GF2_POLY, zi_gf2poly_init);
ZEL_VALUE_RELEASE(Z_GF2_POLY, zi_gf2poly_free);
// Room for bit n (floor(n/64) + 1 words, the top one cleared) when n is at least the
// capacity; the old content is lost.
[[nodiscard]] ZiStatus zi_gf2poly_reserve(std::int32_t n, Z_GF2_POLY* p);
// A field polynomial from its big-endian bytes: sparse kinds when the shape allows, else
// general; 1010 when the first byte is zero.
[[nodiscard]] ZiStatus zi_gf2poly_parse(const std::uint8_t* data, std::uint32_t length, Z_GF2_POLY* p);
