#pragma once

// The word arithmetic under math library A, by word size. 64-bit words run on library B's
// word kernels (kernel/word), the one copy of each; the 32-bit build's words have no kernels
// there, so their loops are written here once, portable, with 64-bit intermediates.

#include "kernel/word/word.h"

#include <cstdint>
#include <utility>

namespace zi::mpa {

template <class W>
struct Words;

template <>
struct Words<std::uint64_t> {
    using W = std::uint64_t;
    using MulKernel = void (*)(W* r, const W* a, const W* b, int n);

    static W add(W* r, const W* a, const W* b, int n) { return zi_word_add(r, a, b, n); }
    static W sub(W* r, const W* a, const W* b, int n) { return zi_word_sub(r, a, b, n); }
    static W mulAdd(W* r, const W* a, int n, W w) { return zi_word_mul_add(r, a, n, w); }
    static W mulWide(W* high, W x, W y) { return zi_word_mul_wide(high, x, y); }
    static void square(W* r, const W* a, int n, W* scratch) { zi_word_square(r, a, n, scratch); }

    // The unrolled product of two n-word operands, for the sizes that have one.
    static MulKernel mulKernel(int n) {
        switch (n) {
        case 2: return zi_word_comba_mul2;
        case 4: return zi_word_comba_mul4;
        case 6: return zi_word_comba_mul6;
        case 8: return zi_word_comba_mul8;
        case 11: return zi_word_comba_mul11;
        case 12: return zi_word_comba_mul12;
        case 16: return zi_word_comba_mul16;
        default: return nullptr;
        }
    }
};

namespace detail {

using W32 = std::uint32_t;

// Product scanning over K x K 32-bit words: each column's products summed in a 128-bit
// accumulator (K products of 64 bits cannot overflow it).
template <int K>
void comba32(W32* r, const W32* a, const W32* b, int) {
    unsigned __int128 acc = 0;
    for (int c = 0; c < 2 * K - 1; ++c) {
        const int lo = c < K ? 0 : c - K + 1, hi = c < K ? c : K - 1;
        for (int i = lo; i <= hi; ++i) acc += static_cast<std::uint64_t>(a[i]) * b[c - i];
        r[c] = static_cast<W32>(acc);
        acc >>= 32;
    }
    r[2 * K - 1] = static_cast<W32>(acc);
}

}  // namespace detail

template <>
struct Words<std::uint32_t> {
    using W = std::uint32_t;
    using MulKernel = void (*)(W* r, const W* a, const W* b, int n);

    static W add(W* r, const W* a, const W* b, int n) {
        std::uint64_t carry = 0;
        for (int i = 0; i < n; ++i) {
            carry += static_cast<std::uint64_t>(a[i]) + b[i];
            r[i] = static_cast<W>(carry);
            carry >>= 32;
        }
        return static_cast<W>(carry);
    }
    static W sub(W* r, const W* a, const W* b, int n) {
        W borrow = 0;
        for (int i = 0; i < n; ++i) {
            const std::uint64_t d = static_cast<std::uint64_t>(a[i]) - b[i] - borrow;
            r[i] = static_cast<W>(d);
            borrow = static_cast<W>((d >> 32) & 1);
        }
        return borrow;
    }
    static W mulAdd(W* r, const W* a, int n, W w) {
        std::uint64_t carry = 0;
        for (int i = 0; i < n; ++i) {
            carry += static_cast<std::uint64_t>(a[i]) * w + r[i];
            r[i] = static_cast<W>(carry);
            carry >>= 32;
        }
        return static_cast<W>(carry);
    }
    static W mulWide(W* high, W x, W y) {
        const std::uint64_t p = static_cast<std::uint64_t>(x) * y;
        *high = static_cast<W>(p >> 32);
        return static_cast<W>(p);
    }
    // The cross products a[i] x a[j] (i < j) as multiply-add rows, doubled with one word
    // addition, then the diagonal squares formed in the scratch and added in.
    static void square(W* r, const W* a, int n, W* scratch) {
        for (int i = 0; i < 2 * n; ++i) r[i] = 0;
        for (int i = 0; i + 1 < n; ++i) r[i + n] = mulAdd(r + 2 * i + 1, a + i + 1, n - i - 1, a[i]);
        (void)add(r, r, r, 2 * n);  // the cross sum is below a^2 / 2, so no carry leaves
        for (int i = 0; i < n; ++i) scratch[2 * i] = mulWide(&scratch[2 * i + 1], a[i], a[i]);
        (void)add(r, r, scratch, 2 * n);
    }
    static MulKernel mulKernel(int n) {
        switch (n) {
        case 4: return detail::comba32<4>;
        case 6: return detail::comba32<6>;
        case 8: return detail::comba32<8>;
        case 11: return detail::comba32<11>;
        case 12: return detail::comba32<12>;
        case 16: return detail::comba32<16>;
        case 17: return detail::comba32<17>;
        default: return nullptr;
        }
    }
};

}  // namespace zi::mpa
