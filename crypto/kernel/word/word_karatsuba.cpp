// Karatsuba product and square (subtractive form) down to a Comba base, and the block
// Montgomery reducers whose size is known only at run time.

#include "kernel/word/word.h"
#include "kernel/word/word_carry.h"

#include <cassert>

using namespace zi_word_detail;

namespace {

// Adds the s + 1 words of the middle product into r at h and carries upward through r[2s).
void addMiddle(ZiWord* r, const ZiWord* middle, int h, int s) {
    unsigned char carry = static_cast<unsigned char>(zi_word_add(r + h, r + h, middle, s + 1));
    for (int i = h + s + 1; i < 2 * s; ++i) carry = addCarry(carry, r[i], 0, &r[i]);
}

// |x - y| over h words into out; returns 1 when x < y. The negation is masked, not branched
// on, so the time does not tell which half was larger.
ZiWord absoluteDifference(ZiWord* out, const ZiWord* x, const ZiWord* y, int h) {
    const ZiWord borrow = zi_word_sub(out, x, y, h);
    const ZiWord mask = maskOf(borrow);
    unsigned char c = static_cast<unsigned char>(borrow);
    for (int i = 0; i < h; ++i) c = addCarry(c, out[i] ^ mask, 0, &out[i]);
    return borrow;
}

// scratch[0 .. s] = z + xy, or z - xy when negative is 1 (z in scratch[s .. 2s), xy in
// scratch[0 .. s), the carry of z given): xy is added in two's complement under a mask.
void middleProduct(ZiWord* scratch, int s, ZiWord zCarry, ZiWord negative) {
    const ZiWord mask = maskOf(negative);
    unsigned char c = static_cast<unsigned char>(negative);
    for (int i = 0; i < s; ++i) c = addCarry(c, scratch[s + i], scratch[i] ^ mask, &scratch[i]);
    scratch[s] = zCarry + c + mask;
}

void halfProduct(ZiWord* r, const ZiWord* a, const ZiWord* b, ZiWord* scratch, ZI_KARATSUBA* k) {
    const int h = k->size / 2;
    if (k->depth == 0) {
        k->mul(r, a, b, h);
        return;
    }
    const ZI_KARATSUBA saved = *k;
    k->depth -= 1;
    k->size = h;
    zi_word_karatsuba_mul(r, a, b, scratch, k);
    *k = saved;
}

void halfSquare(ZiWord* r, const ZiWord* a, ZiWord* scratch, ZI_KARATSUBA* k) {
    const int h = k->size / 2;
    if (k->depth == 0) {
        k->sqr(r, a, h);
        return;
    }
    const ZI_KARATSUBA saved = *k;
    k->depth -= 1;
    k->size = h;
    zi_word_karatsuba_sqr(r, a, scratch, k);
    *k = saved;
}

}  // namespace

void zi_word_karatsuba_mul(ZiWord* r, const ZiWord* a, const ZiWord* b, ZiWord* scratch, ZI_KARATSUBA* k) {
    const int s = k->size;
    const int h = s / 2;
    ZiWord* deeper = scratch + 2 * s;
    halfProduct(r, a, b, deeper, k);
    halfProduct(r + s, a + h, b + h, deeper, k);
    ZiWord* x = scratch + s;
    ZiWord* y = scratch + s + h;
    ZiWord negative = absoluteDifference(x, a, a + h, h);
    negative ^= absoluteDifference(y, b + h, b, h);
    halfProduct(scratch, x, y, deeper, k);
    // z = lo + hi; the middle product is z - xy or z + xy.
    middleProduct(scratch, s, zi_word_add(scratch + s, r, r + s, s), negative);
    addMiddle(r, scratch, h, s);
}

void zi_word_karatsuba_sqr(ZiWord* r, const ZiWord* a, ZiWord* scratch, ZI_KARATSUBA* k) {
    const int s = k->size;
    const int h = s / 2;
    ZiWord* deeper = scratch + 2 * s;
    halfSquare(r, a, deeper, k);
    halfSquare(r + s, a + h, deeper, k);
    ZiWord* x = scratch + s;
    absoluteDifference(x, a, a + h, h);
    halfSquare(scratch, x, deeper, k);
    middleProduct(scratch, s, zi_word_add(scratch + s, r, r + s, s), 1);
    addMiddle(r, scratch, h, s);
}

void zi_word_mont_reduce_8k(ZiWord* r, ZiWord* t, const ZiWord* m, int n, ZiWord inverse) {
    assert(n >= 16 && n % 8 == 0);
    zi_word_mont_reduce(r, t, m, n, inverse);
}

void zi_word_mont_reduce_4k(ZiWord* r, ZiWord* t, const ZiWord* m, int n, ZiWord inverse) {
    assert(n >= 8 && n % 4 == 0);
    zi_word_mont_reduce(r, t, m, n, inverse);
}
