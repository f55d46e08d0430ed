#pragma once

// Word kernels: arithmetic on arrays of unsigned 64-bit words, least significant word first,
// with the length passed separately. They hold no state, never allocate and cannot fail;
// their preconditions (odd modulus, t < m x R, high < d, the size rules of the block
// reducers and of the Karatsuba descriptor, outputs apart from inputs unless a line below
// says otherwise) are the caller's duty. n is a length in words and R = 2^(64n).
//
// Math library B builds its numbers and word methods on them; the prime-field methods and
// math library A call them directly, so the names and argument orders are fixed.

#include <cstdint>

using ZiWord = std::uint64_t;

// ---- variable size ------------------------------------------------------------------------

ZiWord zi_word_add(ZiWord* r, const ZiWord* a, const ZiWord* b, int n);  // carry; r may be a or b
ZiWord zi_word_sub(ZiWord* r, const ZiWord* a, const ZiWord* b, int n);  // borrow; r may be a or b
void zi_word_neg(ZiWord* r, const ZiWord* a, int n);                      // r = 2^(64n) - a; r may be a
ZiWord zi_word_mul_add(ZiWord* r, const ZiWord* a, int n, ZiWord w);     // r += a x w, the carry word
ZiWord zi_word_mul_word(ZiWord* r, const ZiWord* a, int n, ZiWord w);    // r = a x w, the carry word
void zi_word_sqr_each(ZiWord* r, const ZiWord* a, int n);                // r[2i], r[2i+1] = a[i]^2
ZiWord zi_word_mul_wide(ZiWord* high, ZiWord x, ZiWord y);               // low word; high word stored
ZiWord zi_word_div_wide(ZiWord high, ZiWord low, ZiWord d);              // high < d
// r (2n words) = a^2 for any n >= 1; scratch holds 2n words.
void zi_word_square(ZiWord* r, const ZiWord* a, int n, ZiWord* scratch);
// r (n + m words) = a (n words) x b (m words), schoolbook, n >= 1 and m >= 1.
void zi_word_mul(ZiWord* r, const ZiWord* a, int n, const ZiWord* b, int m);
// 1, -1 or 0 comparing from the top word.
int zi_word_cmp(const ZiWord* a, const ZiWord* b, int n);

// -a^(-1) mod 2^64 for an odd word.
ZiWord zi_word_neg_inverse(ZiWord a);
// r (n words) = t x R^-1 mod m, fully reduced; t (2n words) is overwritten.
void zi_word_mont_reduce(ZiWord* r, ZiWord* t, const ZiWord* m, int n, ZiWord inverse);

// ---- fixed size (the length argument is ignored) ------------------------------------------

using ZiWordMulKernel = void (*)(ZiWord* r, const ZiWord* a, const ZiWord* b, int n);
using ZiWordSqrKernel = void (*)(ZiWord* r, const ZiWord* a, int n);
using ZiWordReduceKernel = void (*)(ZiWord* r, ZiWord* t, const ZiWord* m, int n, ZiWord inverse);

void zi_word_comba_mul2(ZiWord* r, const ZiWord* a, const ZiWord* b, int n);
void zi_word_comba_mul4(ZiWord* r, const ZiWord* a, const ZiWord* b, int n);
void zi_word_comba_mul6(ZiWord* r, const ZiWord* a, const ZiWord* b, int n);
void zi_word_comba_mul8(ZiWord* r, const ZiWord* a, const ZiWord* b, int n);
void zi_word_comba_mul9(ZiWord* r, const ZiWord* a, const ZiWord* b, int n);
void zi_word_comba_mul11(ZiWord* r, const ZiWord* a, const ZiWord* b, int n);
void zi_word_comba_mul12(ZiWord* r, const ZiWord* a, const ZiWord* b, int n);
void zi_word_comba_mul16(ZiWord* r, const ZiWord* a, const ZiWord* b, int n);

void zi_word_comba_sqr2(ZiWord* r, const ZiWord* a, int n);
void zi_word_comba_sqr4(ZiWord* r, const ZiWord* a, int n);
void zi_word_comba_sqr6(ZiWord* r, const ZiWord* a, int n);
void zi_word_comba_sqr8(ZiWord* r, const ZiWord* a, int n);
void zi_word_comba_sqr9(ZiWord* r, const ZiWord* a, int n);
void zi_word_comba_sqr11(ZiWord* r, const ZiWord* a, int n);
void zi_word_comba_sqr16(ZiWord* r, const ZiWord* a, int n);

// r (K words) = t x R^-1 mod m, fully reduced, the last step without a data-dependent branch.
void zi_word_mont_reduce2(ZiWord* r, ZiWord* t, const ZiWord* m, int n, ZiWord inverse);
void zi_word_mont_reduce4(ZiWord* r, ZiWord* t, const ZiWord* m, int n, ZiWord inverse);
void zi_word_mont_reduce6(ZiWord* r, ZiWord* t, const ZiWord* m, int n, ZiWord inverse);
void zi_word_mont_reduce8(ZiWord* r, ZiWord* t, const ZiWord* m, int n, ZiWord inverse);
void zi_word_mont_reduce9(ZiWord* r, ZiWord* t, const ZiWord* m, int n, ZiWord inverse);  // the 521-bit prime
void zi_word_mont_reduce11(ZiWord* r, ZiWord* t, const ZiWord* m, int n, ZiWord inverse);
void zi_word_mont_reduce16(ZiWord* r, ZiWord* t, const ZiWord* m, int n, ZiWord inverse);
// The same for a size given at run time: n a multiple of 8 and at least 16, respectively a
// multiple of 4 and at least 8.
void zi_word_mont_reduce_8k(ZiWord* r, ZiWord* t, const ZiWord* m, int n, ZiWord inverse);
void zi_word_mont_reduce_4k(ZiWord* r, ZiWord* t, const ZiWord* m, int n, ZiWord inverse);

// ---- Karatsuba --------------------------------------------------------------------------------

// Built on the caller's stack for each call. The recursion lowers depth and halves size on
// the way down and restores both on the way up; at depth 0 the halves go to the base kernels.
struct ZI_KARATSUBA {
    std::int32_t depth;
    std::int32_t size;  // s, in words
    ZiWordMulKernel mul;
    ZiWordSqrKernel sqr;
};

// r (2s) = a x b, and r = a^2; scratch below 4s words.
void zi_word_karatsuba_mul(ZiWord* r, const ZiWord* a, const ZiWord* b, ZiWord* scratch, ZI_KARATSUBA* k);
void zi_word_karatsuba_sqr(ZiWord* r, const ZiWord* a, ZiWord* scratch, ZI_KARATSUBA* k);
