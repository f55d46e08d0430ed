// Variable-size word kernels: addition, subtraction, single-word products, the schoolbook
// product and square, and the generic Montgomery reduction.

#include "kernel/word/word.h"
#include "kernel/word/word_carry.h"

using namespace zi_word_detail;

ZiWord zi_word_add(ZiWord* r, const ZiWord* a, const ZiWord* b, int n) {
    unsigned char c = 0;
    for (int i = 0; i < n; ++i) c = addCarry(c, a[i], b[i], &r[i]);
    return c;
}

ZiWord zi_word_sub(ZiWord* r, const ZiWord* a, const ZiWord* b, int n) {
    unsigned char c = 0;
    for (int i = 0; i < n; ++i) c = subBorrow(c, a[i], b[i], &r[i]);
    return c;
}

void zi_word_neg(ZiWord* r, const ZiWord* a, int n) {
    unsigned char c = 0;
    for (int i = 0; i < n; ++i) c = subBorrow(c, 0, a[i], &r[i]);
}

ZiWord zi_word_mul_add(ZiWord* r, const ZiWord* a, int n, ZiWord w) {
    ZiWord carry = 0;
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        Wide p0 = static_cast<Wide>(a[i]) * w + r[i] + carry;
        r[i] = lowOf(p0);
        Wide p1 = static_cast<Wide>(a[i + 1]) * w + r[i + 1] + highOf(p0);
        r[i + 1] = lowOf(p1);
        Wide p2 = static_cast<Wide>(a[i + 2]) * w + r[i + 2] + highOf(p1);
        r[i + 2] = lowOf(p2);
        Wide p3 = static_cast<Wide>(a[i + 3]) * w + r[i + 3] + highOf(p2);
        r[i + 3] = lowOf(p3);
        carry = highOf(p3);
    }
    for (; i < n; ++i) {
        Wide p = static_cast<Wide>(a[i]) * w + r[i] + carry;
        r[i] = lowOf(p);
        carry = highOf(p);
    }
    return carry;
}

ZiWord zi_word_mul_word(ZiWord* r, const ZiWord* a, int n, ZiWord w) {
    ZiWord carry = 0;
    for (int i = 0; i < n; ++i) {
        Wide p = static_cast<Wide>(a[i]) * w + carry;
        r[i] = lowOf(p);
        carry = highOf(p);
    }
    return carry;
}

void zi_word_sqr_each(ZiWord* r, const ZiWord* a, int n) {
    for (int i = 0; i < n; ++i) {
        Wide p = static_cast<Wide>(a[i]) * a[i];
        r[2 * i] = lowOf(p);
        r[2 * i + 1] = highOf(p);
    }
}

ZiWord zi_word_mul_wide(ZiWord* high, ZiWord x, ZiWord y) {
    Wide p = static_cast<Wide>(x) * y;
    *high = highOf(p);
    return lowOf(p);
}

ZiWord zi_word_div_wide(ZiWord high, ZiWord low, ZiWord d) {
    // high < d, so the quotient fits one word and the instruction cannot fault.
    ZiWord quotient, remainder;
    __asm__("divq %4" : "=a"(quotient), "=d"(remainder) : "a"(low), "d"(high), "rm"(d));
    return quotient;
}

void zi_word_mul(ZiWord* r, const ZiWord* a, int n, const ZiWord* b, int m) {
    r[n] = zi_word_mul_word(r, a, n, b[0]);
    int j = 1;
    // Four rows per round: the loads of r stay in cache and the loop overhead is shared.
    for (; j + 4 <= m; j += 4) {
        r[n + j] = zi_word_mul_add(r + j, a, n, b[j]);
        r[n + j + 1] = zi_word_mul_add(r + j + 1, a, n, b[j + 1]);
        r[n + j + 2] = zi_word_mul_add(r + j + 2, a, n, b[j + 2]);
        r[n + j + 3] = zi_word_mul_add(r + j + 3, a, n, b[j + 3]);
    }
    for (; j < m; ++j) r[n + j] = zi_word_mul_add(r + j, a, n, b[j]);
}

void zi_word_square(ZiWord* r, const ZiWord* a, int n, ZiWord* scratch) {
    if (n == 1) {
        zi_word_sqr_each(r, a, 1);
        return;
    }
    r[0] = 0;
    r[2 * n - 1] = 0;
    // The cross products a[i] x a[j], i < j, each once.
    r[n] = zi_word_mul_word(r + 1, a + 1, n - 1, a[0]);
    for (int i = 1; i <= n - 2; ++i) r[i + n] = zi_word_mul_add(r + 2 * i + 1, a + i + 1, n - 1 - i, a[i]);
    // Doubled, then the squares of the diagonal added.
    zi_word_add(r, r, r, 2 * n);
    zi_word_sqr_each(scratch, a, n);
    zi_word_add(r, r, scratch, 2 * n);
}

int zi_word_cmp(const ZiWord* a, const ZiWord* b, int n) {
    for (int i = n - 1; i >= 0; --i) {
        if (a[i] != b[i]) return a[i] > b[i] ? 1 : -1;
    }
    return 0;
}

ZiWord zi_word_neg_inverse(ZiWord a) {
    // Each Newton step doubles the number of correct low bits: 3 correct bits to start
    // (a x a = 1 mod 8 for odd a), then 6, 12, 24, 48, 96.
    ZiWord x = a;
    for (int i = 0; i < 5; ++i) x *= 2 - a * x;
    return static_cast<ZiWord>(0) - x;
}

void zi_word_mont_reduce(ZiWord* r, ZiWord* t, const ZiWord* m, int n, ZiWord inverse) {
    ZiWord top = 0;
    for (int i = 0; i < n; ++i) {
        const ZiWord carry = zi_word_mul_add(t + i, m, n, t[i] * inverse);
        // t[i+n] + carry + top stays below 2^65: one carry bit goes on to the next row.
        const unsigned char c1 = addCarry(0, t[i + n], carry, &t[i + n]);
        const unsigned char c2 = addCarry(0, t[i + n], top, &t[i + n]);
        top = static_cast<ZiWord>(c1 + c2);
    }
    // u = t[n .. 2n) with the carry top is below 2m; keep u only when it is below m.
    const ZiWord borrow = zi_word_sub(t, t + n, m, n);
    select(r, t + n, t, n, ~top & borrow);
}
