#pragma once

// The P-256 field in Montgomery form (R = 2^256), as straight-line kernels the field
// operations inline: the product and the square of four words (which serve any four-word
// modulus), and the reduction that the prime's shape makes cheap. -p^-1 mod 2^64 is 1 and p's words are 2^64 - 1, 2^32 - 1, 0 and
// 2^64 - 2^32 + 1, so each reduction round is two shifts and one product. Every step is the
// same whatever the values.

#include "kernel/word/word_carry.h"

#include <cstdint>

namespace zi::ecp::p256 {

inline constexpr std::uint64_t kTop = 0xFFFFFFFF00000001ull;  // p's top word
inline constexpr std::uint64_t kMid = 0x00000000FFFFFFFFull;  // p's second word

// t (8 words, below p R) times R^-1, below p, into r.
__attribute__((always_inline)) inline void montReduce(const std::uint64_t* t, std::uint64_t* r) {
    using zi_word_detail::addCarry;
    using zi_word_detail::subBorrow;
    std::uint64_t v[8] = {t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7]};
    // Round i adds m p, m = v[i]: m (2^64 - 1) + v[i] = m 2^64 clears word i and carries m,
    // and m + m (2^32 - 1) = m 2^32 lands on words i + 1 and i + 2; word 2 of p is zero; word
    // 3 is one product, whose high word is below 2^64 - 1 and so also takes the carry left
    // over from the round before.
    unsigned char pending = 0;
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
        const std::uint64_t m = v[i];
        const unsigned __int128 top = static_cast<unsigned __int128>(m) * kTop;
        unsigned char c = addCarry(0, v[i + 1], m << 32, &v[i + 1]);
        c = addCarry(c, v[i + 2], m >> 32, &v[i + 2]);
        c = addCarry(c, v[i + 3], static_cast<std::uint64_t>(top), &v[i + 3]);
        c = addCarry(c, v[i + 4], static_cast<std::uint64_t>(top >> 64) + pending, &v[i + 4]);
        pending = c;
    }
    // v[4..7] + pending 2^256 is below 2p: p once off, by mask.
    std::uint64_t less[4], top;
    unsigned char b = subBorrow(0, v[4], ~0ull, &less[0]);
    b = subBorrow(b, v[5], kMid, &less[1]);
    b = subBorrow(b, v[6], 0, &less[2]);
    b = subBorrow(b, v[7], kTop, &less[3]);
    b = subBorrow(b, pending, 0, &top);
    const std::uint64_t keep = 0 - static_cast<std::uint64_t>(b);  // all ones when below p
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) r[i] = (v[4 + i] & keep) | (less[i] & ~keep);
}

// The 8-word product a b, row by row: each step a[i] b[j] + t[i + j] + carry fits in 128
// bits, so the compiler keeps it to a multiply and two additions with carry.
__attribute__((always_inline)) inline void wideProduct(const std::uint64_t* a, const std::uint64_t* b,
                                                       std::uint64_t* t) {
    using Wide = unsigned __int128;
    Wide v = 0;
#pragma GCC unroll 4
    for (int j = 0; j < 4; ++j) {
        v = static_cast<Wide>(a[0]) * b[j] + (v >> 64);
        t[j] = static_cast<std::uint64_t>(v);
    }
    t[4] = static_cast<std::uint64_t>(v >> 64);
#pragma GCC unroll 3
    for (int i = 1; i < 4; ++i) {
        v = 0;
#pragma GCC unroll 4
        for (int j = 0; j < 4; ++j) {
            v = static_cast<Wide>(a[i]) * b[j] + t[i + j] + (v >> 64);
            t[i + j] = static_cast<std::uint64_t>(v);
        }
        t[i + 4] = static_cast<std::uint64_t>(v >> 64);
    }
}

// The 8-word square a^2: the cross products once, doubled, then the squares on the diagonal.
__attribute__((always_inline)) inline void wideSquare(const std::uint64_t* a, std::uint64_t* t) {
    using zi_word_detail::addCarry;
    zi_word_detail::Accumulator acc;
    std::uint64_t x[8];
    x[0] = 0;
    acc.mac(a[0], a[1]);
    x[1] = acc.shift();
    acc.mac(a[0], a[2]);
    x[2] = acc.shift();
    acc.mac(a[0], a[3]);
    acc.mac(a[1], a[2]);
    x[3] = acc.shift();
    acc.mac(a[1], a[3]);
    x[4] = acc.shift();
    acc.mac(a[2], a[3]);
    x[5] = acc.shift();
    x[6] = acc.c0;
    x[7] = 0;
    // Doubled: x[7] takes the top bit of x[6].
#pragma GCC unroll 8
    for (int i = 7; i > 0; --i) x[i] = (x[i] << 1) | (x[i - 1] >> 63);
    unsigned char c = 0;
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
        const unsigned __int128 s = static_cast<unsigned __int128>(a[i]) * a[i];
        c = addCarry(c, x[2 * i], static_cast<std::uint64_t>(s), &t[2 * i]);
        c = addCarry(c, x[2 * i + 1], static_cast<std::uint64_t>(s >> 64), &t[2 * i + 1]);
    }
}

// The field operations on four-word elements in Montgomery form, in line, for the point
// formulas of P-256: the same results as the field's own calls, without the call, the kind
// test and the loops over a word count the compiler cannot see. Every step is the same
// whatever the values; the wide product is wiped as the field's calls wipe it.
inline constexpr std::uint64_t kLow = ~0ull;  // p's first word (its third is zero)

__attribute__((always_inline)) inline void wipeWide(std::uint64_t* t) {
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) t[i] = 0;
    __asm__ __volatile__("" : : "r"(t) : "memory");
}

__attribute__((always_inline)) inline void mulMod(const std::uint64_t* a, const std::uint64_t* b, std::uint64_t* r) {
    std::uint64_t t[8];
    wideProduct(a, b, t);
    montReduce(t, r);
    wipeWide(t);
}

__attribute__((always_inline)) inline void sqrMod(const std::uint64_t* a, std::uint64_t* r) {
    std::uint64_t t[8];
    wideSquare(a, t);
    montReduce(t, r);
    wipeWide(t);
}

// a + b (both below p), less p when that is not below p, by mask.
__attribute__((always_inline)) inline void addMod(const std::uint64_t* a, const std::uint64_t* b, std::uint64_t* r) {
    using zi_word_detail::addCarry;
    using zi_word_detail::subBorrow;
    std::uint64_t sum[4], less[4];
    unsigned char carry = addCarry(0, a[0], b[0], &sum[0]);
    carry = addCarry(carry, a[1], b[1], &sum[1]);
    carry = addCarry(carry, a[2], b[2], &sum[2]);
    carry = addCarry(carry, a[3], b[3], &sum[3]);
    unsigned char borrow = subBorrow(0, sum[0], kLow, &less[0]);
    borrow = subBorrow(borrow, sum[1], kMid, &less[1]);
    borrow = subBorrow(borrow, sum[2], 0, &less[2]);
    borrow = subBorrow(borrow, sum[3], kTop, &less[3]);
    // The sum is kept when subtracting p borrowed without a carry to pay for it.
    const std::uint64_t keepSum = 0 - static_cast<std::uint64_t>(borrow & (carry ^ 1));
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) r[i] = (sum[i] & keepSum) | (less[i] & ~keepSum);
}

// a - b (both below p), plus p when that went below zero, by mask.
__attribute__((always_inline)) inline void subMod(const std::uint64_t* a, const std::uint64_t* b, std::uint64_t* r) {
    using zi_word_detail::addCarry;
    using zi_word_detail::subBorrow;
    std::uint64_t diff[4];
    unsigned char borrow = subBorrow(0, a[0], b[0], &diff[0]);
    borrow = subBorrow(borrow, a[1], b[1], &diff[1]);
    borrow = subBorrow(borrow, a[2], b[2], &diff[2]);
    borrow = subBorrow(borrow, a[3], b[3], &diff[3]);
    const std::uint64_t wrapped = 0 - static_cast<std::uint64_t>(borrow);
    unsigned char carry = addCarry(0, diff[0], kLow & wrapped, &r[0]);
    carry = addCarry(carry, diff[1], kMid & wrapped, &r[1]);
    carry = addCarry(carry, diff[2], 0, &r[2]);
    addCarry(carry, diff[3], kTop & wrapped, &r[3]);
}

}  // namespace zi::ecp::p256
