// The fast reductions of FIPS 186-4 Appendix D.2 and the word-level helpers of the three
// primes: column sums of 32-bit words for P-256 and P-384, one 9-word addition for P-521.

#include "kernel/nist/nist_field.h"

#include "base/secure_mem.h"

#include <cstring>

namespace {

constexpr ZiWord kP256[4] = {0xFFFFFFFFFFFFFFFFull, 0x00000000FFFFFFFFull, 0x0000000000000000ull,
                             0xFFFFFFFF00000001ull};
constexpr ZiWord kP384[6] = {0x00000000FFFFFFFFull, 0xFFFFFFFF00000000ull, 0xFFFFFFFFFFFFFFFEull,
                             0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull};
constexpr ZiWord kTop521 = 0x1FF;  // the 9 bits of P-521's top word
constexpr int k521Words = 9;

std::uint32_t half(const ZiWord* t, int i) { return static_cast<std::uint32_t>(t[i / 2] >> (32 * (i % 2))); }

// One term of a reduction: for each result column the source 32-bit word (-1: none), and its
// coefficient.
struct Term {
    int coefficient;
    int source[12];
};

// The signed column sums, each column's accumulator shifted down into the next; the words of
// the result and the signed carry above the top column.
template <int Columns, int Terms>
std::int64_t columnSums(const ZiWord* t, const Term (&terms)[Terms], ZiWord* out) {
    std::uint32_t a[2 * Columns];
    for (int i = 0; i < 2 * Columns; ++i) a[i] = half(t, i);
    std::int64_t carry = 0;
    std::uint32_t column[Columns];
    for (int col = 0; col < Columns; ++col) {
        std::int64_t sum = carry;
        for (const Term& term : terms) {
            if (term.source[col] >= 0) sum += term.coefficient * static_cast<std::int64_t>(a[term.source[col]]);
        }
        column[col] = static_cast<std::uint32_t>(sum);
        carry = sum >> 32;  // arithmetic: the sign goes along
    }
    for (int i = 0; i < Columns / 2; ++i)
        out[i] = static_cast<ZiWord>(column[2 * i]) | (static_cast<ZiWord>(column[2 * i + 1]) << 32);
    zi_mem_wipe(a, sizeof a);
    zi_mem_wipe(column, sizeof column);
    return carry;
}

// Brings value + carry x 2^(64n) into [0, p).
void settle(ZiWord* r, std::int64_t carry, const ZiWord* p, int n) {
    while (carry > 0) carry -= static_cast<std::int64_t>(zi_word_sub(r, r, p, n));
    while (carry < 0) carry += static_cast<std::int64_t>(zi_word_add(r, r, p, n));
    if (zi_word_cmp(r, p, n) >= 0) static_cast<void>(zi_word_sub(r, r, p, n));
}

constexpr Term kP256Terms[] = {
    {1, {0, 1, 2, 3, 4, 5, 6, 7}},
    {2, {-1, -1, -1, 11, 12, 13, 14, 15}},
    {2, {-1, -1, -1, 12, 13, 14, 15, -1}},
    {1, {8, 9, 10, -1, -1, -1, 14, 15}},
    {1, {9, 10, 11, 13, 14, 15, 13, 8}},
    {-1, {11, 12, 13, -1, -1, -1, 8, 10}},
    {-1, {12, 13, 14, 15, -1, -1, 9, 11}},
    {-1, {13, 14, 15, 8, 9, 10, -1, 12}},
    {-1, {14, 15, -1, 9, 10, 11, -1, 13}},
};

constexpr Term kP384Terms[] = {
    {1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
    {2, {-1, -1, -1, -1, 21, 22, 23, -1, -1, -1, -1, -1}},
    {1, {12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23}},
    {1, {21, 22, 23, 12, 13, 14, 15, 16, 17, 18, 19, 20}},
    {1, {-1, 23, -1, 20, 12, 13, 14, 15, 16, 17, 18, 19}},
    {1, {-1, -1, -1, -1, 20, 21, 22, 23, -1, -1, -1, -1}},
    {1, {20, -1, -1, 21, 22, 23, -1, -1, -1, -1, -1, -1}},
    {-1, {23, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22}},
    {-1, {-1, 20, 21, 22, 23, -1, -1, -1, -1, -1, -1, -1}},
    {-1, {-1, -1, -1, 23, 23, -1, -1, -1, -1, -1, -1, -1}},
};

// Shifts left by `by` bits (1 or 2) over n words; the bits shifted out.
ZiWord shiftLeft(ZiWord* r, const ZiWord* x, int n, int by) {
    ZiWord out = 0;
    for (int i = 0; i < n; ++i) {
        const ZiWord w = x[i];
        r[i] = (w << by) | out;
        out = w >> (64 - by);
    }
    return out;
}

}  // namespace

void zi_nist_p256_reduce(ZiWord* r, ZiWord* t, const ZiWord*, int, int) {
    ZiWord out[4];
    settle(out, columnSums<8>(t, kP256Terms, out), kP256, 4);
    std::memcpy(r, out, sizeof out);
    zi_mem_wipe(out, sizeof out);
}

void zi_nist_p384_reduce(ZiWord* r, ZiWord* t, const ZiWord*, int, int) {
    ZiWord out[6];
    settle(out, columnSums<12>(t, kP384Terms, out), kP384, 6);
    std::memcpy(r, out, sizeof out);
    zi_mem_wipe(out, sizeof out);
}

void zi_nist_p521_reduce(ZiWord*, ZiWord* t, const ZiWord*, int, int) {
    // h = t >> 521 over 9 words (bits 521 .. 1041, read from words 8 to 16).
    ZiWord h[k521Words];
    for (int i = 0; i < k521Words; ++i) h[i] = (t[8 + i] >> 9) | (t[9 + i] << 55);
    t[8] &= kTop521;
    static_cast<void>(zi_word_add(t, t, h, k521Words));
    if (t[8] >> 9) {  // the sum reached bit 521: drop it and add 1
        t[8] &= kTop521;
        for (int i = 0; i < k521Words && ++t[i] == 0; ++i) {
        }
    }
    bool allOnes = t[8] == kTop521;
    for (int i = 0; i < 8 && allOnes; ++i) allOnes = t[i] == ~ZiWord{0};
    if (allOnes) std::memset(t, 0, k521Words * sizeof(ZiWord));
    for (int i = k521Words; i < 2 * k521Words; ++i) t[i] = 0;
    zi_mem_wipe(h, sizeof h);
}

ZiWord zi_nist_p256_add_p(ZiWord* x) { return zi_word_add(x, x, kP256, 4); }
ZiWord zi_nist_p384_add_p(ZiWord* x) { return zi_word_add(x, x, kP384, 6); }
ZiWord zi_nist_p256_sub_p(ZiWord* x) { return zi_word_sub(x, x, kP256, 4); }
ZiWord zi_nist_p384_sub_p(ZiWord* x) { return zi_word_sub(x, x, kP384, 6); }
ZiWord zi_nist_p256_shl1(ZiWord* r, const ZiWord* x) { return shiftLeft(r, x, 4, 1); }
ZiWord zi_nist_p384_shl1(ZiWord* r, const ZiWord* x) { return shiftLeft(r, x, 6, 1); }
ZiWord zi_nist_p256_shl2(ZiWord* r, const ZiWord* x) { return shiftLeft(r, x, 4, 2); }
ZiWord zi_nist_p384_shl2(ZiWord* r, const ZiWord* x) { return shiftLeft(r, x, 6, 2); }

// x + p = x - 1 + 2^521: a carry across bit 521 unless x is 0 (which becomes p).
ZiWord zi_nist_p521_add_p(ZiWord* x) {
    ZiWord borrow = 1;
    for (int i = 0; i < k521Words && borrow; ++i) borrow = x[i]-- == 0 ? 1 : 0;
    if (borrow) {  // x was 0
        x[8] &= kTop521;
        return 0;
    }
    return 1;
}

// x - p = x + 1 - 2^521: a borrow unless x is p (which becomes 0).
ZiWord zi_nist_p521_sub_p(ZiWord* x) {
    for (int i = 0; i < k521Words && ++x[i] == 0; ++i) {
    }
    if (x[8] >> 9) {
        x[8] &= kTop521;
        return 0;
    }
    return 1;
}

ZiWord zi_nist_p521_shl1(ZiWord* r, const ZiWord* x) {
    static_cast<void>(shiftLeft(r, x, k521Words, 1));
    const ZiWord out = r[8] >> 9;
    r[8] &= kTop521;
    return out;
}

ZiWord zi_nist_p521_shl2(ZiWord* r, const ZiWord* x) {
    static_cast<void>(shiftLeft(r, x, k521Words, 2));
    const ZiWord out = r[8] >> 9;
    r[8] &= kTop521;
    return out;
}

ZiWord zi_nist_p521_add_words(ZiWord* r, const ZiWord* a, const ZiWord* b, int) {
    static_cast<void>(zi_word_add(r, a, b, k521Words));
    const ZiWord out = r[8] >> 9;
    r[8] &= kTop521;
    return out;
}

ZiWord zi_nist_p521_sub_words(ZiWord* r, const ZiWord* a, const ZiWord* b, int) {
    const ZiWord borrow = zi_word_sub(r, a, b, k521Words);
    r[8] &= kTop521;
    return borrow;
}
