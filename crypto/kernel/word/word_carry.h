#pragma once

// The carry arithmetic every word kernel is written in: a 128-bit product of two words and
// add-with-carry chains, which the compiler turns into mul, add and adc.

#include "kernel/word/word.h"

#include <x86intrin.h>

namespace zi_word_detail {

using Wide = unsigned __int128;

inline ZiWord lowOf(Wide v) { return static_cast<ZiWord>(v); }
inline ZiWord highOf(Wide v) { return static_cast<ZiWord>(v >> 64); }

inline unsigned char addCarry(unsigned char carry, ZiWord a, ZiWord b, ZiWord* out) {
    unsigned long long r;
    carry = _addcarry_u64(carry, a, b, &r);
    *out = r;
    return carry;
}

inline unsigned char subBorrow(unsigned char borrow, ZiWord a, ZiWord b, ZiWord* out) {
    unsigned long long r;
    borrow = _subborrow_u64(borrow, a, b, &r);
    *out = r;
    return borrow;
}

// The three-word accumulator of product scanning: (c2, c1, c0) += x x y.
struct Accumulator {
    ZiWord c0 = 0, c1 = 0, c2 = 0;

    __attribute__((always_inline)) void mac(ZiWord x, ZiWord y) {
        Wide p = static_cast<Wide>(x) * y;
        unsigned char c = addCarry(0, c0, lowOf(p), &c0);
        c = addCarry(c, c1, highOf(p), &c1);
        c2 += c;
    }
    __attribute__((always_inline)) void add(ZiWord x) {
        unsigned char c = addCarry(0, c0, x, &c0);
        c = addCarry(c, c1, 0, &c1);
        c2 += c;
    }
    // Hands out the low word and moves the accumulator down one word.
    __attribute__((always_inline)) ZiWord shift() {
        ZiWord low = c0;
        c0 = c1;
        c1 = c2;
        c2 = 0;
        return low;
    }
};

// All-ones when the bit is 1, else 0.
inline ZiWord maskOf(ZiWord bit) { return static_cast<ZiWord>(0) - (bit & 1); }

// r = keep ? u : d over n words, without a branch on keep.
inline void select(ZiWord* r, const ZiWord* u, const ZiWord* d, int n, ZiWord keep) {
    const ZiWord mask = maskOf(keep);
    for (int i = 0; i < n; ++i) r[i] = (u[i] & mask) | (d[i] & ~mask);
}

}  // namespace zi_word_detail
