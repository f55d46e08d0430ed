// Variable-size word kernels: addition, subtraction, single-word products, the schoolbook
// product and square, and the generic Montgomery reduction.

#include "kernel/word/word.h"
#include "kernel/word/word_carry.h"
#include "kernel/word/word_mulx.h"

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

namespace {

// Product scanning for a size known only at run time: each column's products go into the
// three-word accumulator, so no partial row goes through memory.
void mulColumns(ZiWord* r, const ZiWord* a, const ZiWord* b, int n) {
    Accumulator acc;
    for (int c = 0; c < 2 * n - 1; ++c) {
        const int lo = c < n ? 0 : c - n + 1, hi = c < n ? c : n - 1;
        for (int i = lo; i <= hi; ++i) acc.mac(a[i], b[c - i]);
        r[c] = acc.shift();
    }
    r[2 * n - 1] = acc.c0;
}

// The same for a square: each column's cross products once, doubled, plus its diagonal square.
void sqrColumns(ZiWord* r, const ZiWord* a, int n) {
    Accumulator acc;
    for (int c = 0; c < 2 * n - 1; ++c) {
        const int lo = c < n ? 0 : c - n + 1;
        Accumulator cross;
        for (int i = lo; i < c - i; ++i) cross.mac(a[i], a[c - i]);
        cross.c2 = (cross.c2 << 1) | (cross.c1 >> 63);
        cross.c1 = (cross.c1 << 1) | (cross.c0 >> 63);
        cross.c0 <<= 1;
        if (c % 2 == 0) cross.mac(a[c / 2], a[c / 2]);
        unsigned char carry = addCarry(0, acc.c0, cross.c0, &acc.c0);
        carry = addCarry(carry, acc.c1, cross.c1, &acc.c1);
        acc.c2 += cross.c2 + carry;
        r[c] = acc.shift();
    }
    r[2 * n - 1] = acc.c0;
}

// The unrolled kernel of a size that has one (null for other sizes). A modulus of a common size
// (each half of an RSA key, a prime-field modulus) reaches them even through the methods that
// know its size only at run time.
ZiWordMulKernel unrolledMul(int n) {
    switch (n) {
    case 2: return zi_word_comba_mul2;
    case 4: return zi_word_comba_mul4;
    case 6: return zi_word_comba_mul6;
    case 8: return zi_word_comba_mul8;
    case 9: return zi_word_comba_mul9;
    case 11: return zi_word_comba_mul11;
    case 12: return zi_word_comba_mul12;
    case 16: return zi_word_comba_mul16;
    case 32: return zi_word_mulx_usable() != 0 ? zi_word_mulx_mul32 : nullptr;
    default: return nullptr;
    }
}

ZiWordSqrKernel unrolledSqr(int n) {
    switch (n) {
    case 2: return zi_word_comba_sqr2;
    case 4: return zi_word_comba_sqr4;
    case 6: return zi_word_comba_sqr6;
    case 8: return zi_word_comba_sqr8;
    case 9: return zi_word_comba_sqr9;
    case 11: return zi_word_comba_sqr11;
    case 16: return zi_word_comba_sqr16;
    case 32: return zi_word_mulx_usable() != 0 ? zi_word_mulx_sqr32 : nullptr;
    default: return nullptr;
    }
}

ZiWordReduceKernel unrolledReduce(int n) {
    switch (n) {
    case 2: return zi_word_mont_reduce2;
    case 4: return zi_word_mont_reduce4;
    case 6: return zi_word_mont_reduce6;
    case 8: return zi_word_mont_reduce8;
    case 9: return zi_word_mont_reduce9;
    case 11: return zi_word_mont_reduce11;
    case 16: return zi_word_mont_reduce16;
    case 32: return zi_word_mulx_usable() != 0 ? zi_word_mulx_reduce32 : nullptr;
    default: return nullptr;
    }
}

}  // namespace

void zi_word_mul(ZiWord* r, const ZiWord* a, int n, const ZiWord* b, int m) {
    if (n == m) {
        if (ZiWordMulKernel unrolled = unrolledMul(n)) {
            unrolled(r, a, b, n);
            return;
        }
        mulColumns(r, a, b, n);
        return;
    }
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

void zi_word_square(ZiWord* r, const ZiWord* a, int n, ZiWord*) {
    // The scratch the interface provides is not needed when the columns are summed in registers.
    if (ZiWordSqrKernel unrolled = unrolledSqr(n)) {
        unrolled(r, a, n);
        return;
    }
    sqrColumns(r, a, n);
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
    if (ZiWordReduceKernel unrolled = unrolledReduce(n)) {
        unrolled(r, t, m, n, inverse);
        return;
    }
    // Product scanning: q[i] is kept in r[i] and overwritten by u[i] once no later column needs it.
    Accumulator acc;
    for (int i = 0; i < n; ++i) {
        acc.add(t[i]);
        for (int j = 0; j < i; ++j) acc.mac(r[j], m[i - j]);
        r[i] = acc.c0 * inverse;
        acc.mac(r[i], m[0]);
        acc.shift();
    }
    for (int i = n; i < 2 * n; ++i) {
        acc.add(t[i]);
        for (int j = i - n + 1; j < n; ++j) acc.mac(r[j], m[i - j]);
        r[i - n] = acc.shift();
    }
    // u (with the carry) is below 2m; keep it only when it is below m.
    const ZiWord carry = acc.c0;
    const ZiWord borrow = zi_word_sub(t, r, m, n);
    select(r, r, t, n, ~carry & borrow);
}
