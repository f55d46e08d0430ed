#pragma once

// The P-521 product and square modulo p = 2^521 - 1 as straight-line kernels the field
// operations inline. The operands (nine 64-bit words below p) are cut into nine 58-bit limbs,
// so that every partial product and every column sum fits a 128-bit word with no carry
// between the products; 2^522 = 2 (mod p) folds the upper columns onto the lower ones with a
// factor 2 inside the same sums. The columns are then carried, put back into words and brought
// below p. Every step is the same whatever the values.

#include "kernel/word/word_carry.h"

#include <cstddef>
#include <cstdint>
#include <utility>

namespace zi::ecp::p521 {

inline constexpr int kLimbs = 9;
inline constexpr int kLimbBits = 58;
inline constexpr std::uint64_t kLimbMask = (std::uint64_t{1} << kLimbBits) - 1;
inline constexpr int kTopBits = 521 - kLimbBits * (kLimbs - 1);  // 57 bits in the top limb
inline constexpr std::uint64_t kTopMask = (std::uint64_t{1} << kTopBits) - 1;
inline constexpr std::uint64_t kTopWordMask = 0x1FF;  // the 9 bits of p's top word

using Wide = unsigned __int128;

// Nine words (below 2^522) into nine 58-bit limbs.
__attribute__((always_inline)) inline void toLimbs(const std::uint64_t* w, std::uint64_t* l) {
#pragma GCC unroll 9
    for (int i = 0; i < kLimbs; ++i) {
        const int bit = kLimbBits * i, word = bit / 64, shift = bit % 64;
        std::uint64_t v = w[word] >> shift;
        if (shift > 64 - kLimbBits) v |= w[word + 1] << (64 - shift);
        l[i] = v & kLimbMask;
    }
}

// Limbs l (each below 2^58, the value below 2^522, the lowest limb below 2^63) into words
// below p.
__attribute__((always_inline)) inline void settleLimbs(std::uint64_t* l, std::uint64_t* r) {
    using zi_word_detail::addCarry;
#pragma GCC unroll 8
    for (int k = 0; k < kLimbs - 1; ++k) {
        l[k + 1] += l[k] >> kLimbBits;
        l[k] &= kLimbMask;
    }
    std::uint64_t w[kLimbs] = {};
#pragma GCC unroll 9
    for (int i = 0; i < kLimbs; ++i) {
        const int bit = kLimbBits * i, word = bit / 64, shift = bit % 64;
        w[word] |= l[i] << shift;
        if (shift > 64 - kLimbBits && word + 1 < kLimbs) w[word + 1] |= l[i] >> (64 - shift);
    }
    // Below 2^522: bit 521 folds back as 1, which leaves at most 2^521, and p once off by mask.
    const std::uint64_t fold = w[8] >> 9;
    w[8] &= kTopWordMask;
    unsigned char c = addCarry(0, w[0], fold, &w[0]);
#pragma GCC unroll 8
    for (int i = 1; i < kLimbs; ++i) c = addCarry(c, w[i], 0, &w[i]);
    // w >= p exactly when w + 1 reaches bit 521.
    std::uint64_t plusOne[kLimbs];
    c = addCarry(1, w[0], 0, &plusOne[0]);
#pragma GCC unroll 8
    for (int i = 1; i < kLimbs; ++i) c = addCarry(c, w[i], 0, &plusOne[i]);
    const std::uint64_t notBelow = 0 - (plusOne[8] >> 9);
    plusOne[8] &= kTopWordMask;
#pragma GCC unroll 9
    for (int i = 0; i < kLimbs; ++i) r[i] = (plusOne[i] & notBelow) | (w[i] & ~notBelow);
}

// One column sum with the carry of the column before into limb k; the top limb keeps 57
// bits. Returns the carry out.
__attribute__((always_inline)) inline Wide takeLimb(Wide sum, int k, std::uint64_t* l) {
    const bool top = k == kLimbs - 1;
    l[k] = static_cast<std::uint64_t>(sum) & (top ? kTopMask : kLimbMask);
    return sum >> (top ? kTopBits : kLimbBits);
}

// The carry out of bit 521 is below 2^63 and 2^521 = 1: it joins the lowest limb.
__attribute__((always_inline)) inline void foldTop(Wide carry, std::uint64_t* l) {
    l[0] += static_cast<std::uint64_t>(carry);
}

// The terms of column K, expanded at compile time (index sequences, as the word kernels do),
// so that the 81 products are straight-line code: x_I y_(K - I) below the fold and
// 2 x_I y_(K + 9 - I) above it.
template <int K, int I>
__attribute__((always_inline)) inline Wide mulTerm(const std::uint64_t* x, const std::uint64_t* y,
                                                   const std::uint64_t* y2) {
    if constexpr (I <= K) return static_cast<Wide>(x[I]) * y[K - I];
    else return static_cast<Wide>(x[I]) * y2[K + kLimbs - I];
}

template <int K, std::size_t... I>
__attribute__((always_inline)) inline Wide mulColumn(const std::uint64_t* x, const std::uint64_t* y,
                                                     const std::uint64_t* y2, std::index_sequence<I...>) {
    return (mulTerm<K, static_cast<int>(I)>(x, y, y2) + ...);
}

template <std::size_t... K>
__attribute__((always_inline)) inline void mulColumns(const std::uint64_t* x, const std::uint64_t* y,
                                                      const std::uint64_t* y2, std::uint64_t* l,
                                                      std::index_sequence<K...>) {
    Wide carry = 0;
    ((carry = takeLimb(carry + mulColumn<static_cast<int>(K)>(x, y, y2, std::make_index_sequence<kLimbs>()),
                       static_cast<int>(K), l)),
     ...);
    foldTop(carry, l);
}

// r = a b mod p for a, b below p (nine words each), column by column: column k sums
// x_i y_j for i + j = k and 2 x_i y_j for i + j = k + 9, each below 2^117, nine of them.
__attribute__((always_inline)) inline void mulMod(const std::uint64_t* a, const std::uint64_t* b, std::uint64_t* r) {
    std::uint64_t x[kLimbs], y[kLimbs], y2[kLimbs], l[kLimbs];
    toLimbs(a, x);
    toLimbs(b, y);
#pragma GCC unroll 9
    for (int j = 0; j < kLimbs; ++j) y2[j] = y[j] << 1;
    mulColumns(x, y, y2, l, std::make_index_sequence<kLimbs>());
    settleLimbs(l, r);
}

// Column K of a square takes each cross product once, doubled: x_I x_(K - I) for 2I < K, the
// square for 2I = K, and above the fold 2 x_I x_(K + 9 - I) doubled and the folded square
// doubled. At most one of them for each I.
template <int K, int I>
__attribute__((always_inline)) inline Wide sqrTerm(const std::uint64_t* x, const std::uint64_t* x2,
                                                   const std::uint64_t* x4) {
    if constexpr (2 * I < K) return static_cast<Wide>(x2[I]) * x[K - I];
    else if constexpr (2 * I == K) return static_cast<Wide>(x[I]) * x[I];
    else if constexpr (I >= K + 1 && 2 * I < K + kLimbs) return static_cast<Wide>(x4[I]) * x[K + kLimbs - I];
    else if constexpr (2 * I == K + kLimbs) return static_cast<Wide>(x2[I]) * x[I];
    else return 0;
}

template <int K, std::size_t... I>
__attribute__((always_inline)) inline Wide sqrColumn(const std::uint64_t* x, const std::uint64_t* x2,
                                                     const std::uint64_t* x4, std::index_sequence<I...>) {
    return (sqrTerm<K, static_cast<int>(I)>(x, x2, x4) + ...);
}

template <std::size_t... K>
__attribute__((always_inline)) inline void sqrColumns(const std::uint64_t* x, const std::uint64_t* x2,
                                                      const std::uint64_t* x4, std::uint64_t* l,
                                                      std::index_sequence<K...>) {
    Wide carry = 0;
    ((carry = takeLimb(carry + sqrColumn<static_cast<int>(K)>(x, x2, x4, std::make_index_sequence<kLimbs>()),
                       static_cast<int>(K), l)),
     ...);
    foldTop(carry, l);
}

// r = a^2 mod p for a below p.
__attribute__((always_inline)) inline void sqrMod(const std::uint64_t* a, std::uint64_t* r) {
    std::uint64_t x[kLimbs], x2[kLimbs], x4[kLimbs], l[kLimbs];
    toLimbs(a, x);
#pragma GCC unroll 9
    for (int i = 0; i < kLimbs; ++i) {
        x2[i] = x[i] << 1;
        x4[i] = x[i] << 2;
    }
    sqrColumns(x, x2, x4, l, std::make_index_sequence<kLimbs>());
    settleLimbs(l, r);
}

}  // namespace zi::ecp::p521
