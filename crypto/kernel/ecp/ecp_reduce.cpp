// Solinas reductions: the value's upper 32-bit words are summed into the lower ones in the
// fixed pattern each prime's shape allows, column by column with a signed running carry; the
// few multiples of p left over are then added or removed. P-521 folds its upper bits down by
// a shift. No division anywhere.

#include "kernel/ecp/ecp_reduce.h"

#include "kernel/word/word.h"

#include <array>
#include <cstring>

namespace zi::ecp {

const std::uint64_t kP192[kP192Words] = {0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFEull, 0xFFFFFFFFFFFFFFFFull};
const std::uint64_t kP224[kP224Words] = {0x0000000000000001ull, 0xFFFFFFFF00000000ull, 0xFFFFFFFFFFFFFFFFull,
                                         0x00000000FFFFFFFFull};
const std::uint64_t kP256[kP256Words] = {0xFFFFFFFFFFFFFFFFull, 0x00000000FFFFFFFFull, 0x0000000000000000ull,
                                         0xFFFFFFFF00000001ull};
const std::uint64_t kP384[kP384Words] = {0x00000000FFFFFFFFull, 0xFFFFFFFF00000000ull, 0xFFFFFFFFFFFFFFFEull,
                                         0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull};
const std::uint64_t kP521[kP521Words] = {~0ull, ~0ull, ~0ull, ~0ull, ~0ull, ~0ull, ~0ull, ~0ull, 0x1FFull};

namespace {

constexpr int kMaxHalves = 12;  // 32-bit words of the widest Solinas field (P-384)
constexpr int kNone = -1;       // a zero word in a term

// One term of a Solinas sum: a coefficient and, from the most significant result word down,
// the index of the input's 32-bit word that lands there (kNone for zero).
struct Term {
    int coefficient;
    std::array<int, kMaxHalves> source;
};

// 8p to lift a negative sum, then 16p, 8p, 4p, 2p and p, each in kMaxFieldWords + 1 words.
constexpr int kMultiples = 6;
constexpr int kLift = 0;
constexpr int kLiftShift = 3;
constexpr int kTopShift = 4;

struct Multiples {
    std::uint64_t of[kMultiples][kMaxFieldWords + 1];
};

// p shifted left by `shift` bits (below 64) into words + 1 words.
void shifted(const std::uint64_t* p, int words, int shift, std::uint64_t* out) {
    out[words] = 0;
    for (int i = words; i >= 0; --i) {
        const std::uint64_t lower = i > 0 ? p[i - 1] : 0, here = i < words ? p[i] : 0;
        out[i] = shift == 0 ? here : (here << shift) | (lower >> (64 - shift));
    }
}

Multiples multiplesOf(const std::uint64_t* p, int words) {
    Multiples m{};
    shifted(p, words, kLiftShift, m.of[kLift]);
    for (int i = kLift + 1; i < kMultiples; ++i) shifted(p, words, kTopShift - (i - 1), m.of[i]);
    return m;
}

}  // namespace

// v = v - m when v >= m, by mask: the same instructions either way.
void subtractIfNotBelow(std::uint64_t* v, const std::uint64_t* m, int words) {
    std::uint64_t less[kMaxFieldWords + 2];  // a scalar of the widest order and a byte
    const std::uint64_t keep = 0 - zi_word_sub(less, v, m, words);  // all ones when v < m
    for (int i = 0; i < words; ++i) v[i] = (v[i] & keep) | (less[i] & ~keep);
}

namespace {

std::uint32_t half(const std::uint64_t* t, int i) {
    return static_cast<std::uint32_t>(t[i / 2] >> (32 * (i % 2)));
}

// r (words 64-bit words) = the columns' sum, reduced below p. `halves` 32-bit words form the
// field; the sum is the Solinas pattern `terms`.
// The pattern is a compile-time constant so that the column sums unroll to straight adds.
template <int halves, std::size_t K, const std::array<Term, K>& terms>
void solinas(const std::uint64_t* t, const std::uint64_t* p, int words, std::uint64_t* r) {
    std::uint32_t column[kMaxHalves + 2] = {};
    std::int64_t carry = 0;
#pragma GCC unroll 16
    for (int j = 0; j < halves; ++j) {
        std::int64_t sum = carry;
#pragma GCC unroll 16
        for (const Term& term : terms) {
            const int index = term.source[static_cast<std::size_t>(halves - 1 - j)];
            if (index != kNone) sum += term.coefficient * static_cast<std::int64_t>(half(t, index));
        }
        column[j] = static_cast<std::uint32_t>(sum);
        carry = sum >> 32;  // arithmetic shift: floor division keeps the column in [0, 2^32)
    }
    // The value is column + carry x 2^(32 halves); widen to whole 64-bit words plus one.
    std::uint64_t v[kMaxFieldWords + 1] = {};
    for (int j = 0; j < halves; ++j) v[j / 2] |= static_cast<std::uint64_t>(column[j]) << (32 * (j % 2));
    // Place the signed carry above the field's 32-bit words, sign-extended into the spare word.
    const int carryWord = halves / 2, carryShift = 32 * (halves % 2);
    const std::uint64_t carryBits = static_cast<std::uint64_t>(carry);
    v[carryWord] += carryBits << carryShift;
    if (carryShift != 0) v[carryWord + 1] = static_cast<std::uint64_t>(carry >> 32);
    // Signed value in words + 1 words (two's complement) between -8 and 8 times 2^(32 halves)
    // (the carry never passes the sum of the pattern's coefficients): 8p lifts it above zero,
    // below 32p, and five masked subtractions of 16p, 8p, .., p bring it into [0, p), the same
    // steps whatever the value.
    static const Multiples multiples = multiplesOf(p, words);
    zi_word_add(v, v, multiples.of[kLift], words + 1);
    for (int m = kLift + 1; m < kMultiples; ++m) subtractIfNotBelow(v, multiples.of[m], words + 1);
    std::memcpy(r, v, sizeof(std::uint64_t) * static_cast<std::size_t>(words));
}

// Index lists are written as the standard writes them, most significant word first.
constexpr int N = kNone;

}  // namespace

constexpr std::array<Term, 4> kP192Terms{{
    {1, {5, 4, 3, 2, 1, 0}},
    {1, {N, N, 7, 6, 7, 6}},
    {1, {9, 8, 9, 8, N, N}},
    {1, {11, 10, 11, 10, 11, 10}},
    }};

void reduceP192(const std::uint64_t* t, std::uint64_t* r) {
    // s1 + s2 + s3 + s4 over 64-bit words c0..c5: (c2,c1,c0) + (0,c3,c3) + (c4,c4,0) + (c5,c5,c5),
    // here on their 32-bit halves.
    solinas<6, 4, kP192Terms>(t, kP192, kP192Words, r);
}

constexpr std::array<Term, 5> kP224Terms{{
    {1, {6, 5, 4, 3, 2, 1, 0}},
    {1, {10, 9, 8, 7, N, N, N}},
    {1, {N, 13, 12, 11, N, N, N}},
    {-1, {13, 12, 11, 10, 9, 8, 7}},
    {-1, {N, N, N, N, 13, 12, 11}},
    }};

void reduceP224(const std::uint64_t* t, std::uint64_t* r) {
    solinas<7, 5, kP224Terms>(t, kP224, kP224Words, r);
}

constexpr std::array<Term, 9> kP256Terms{{
    {1, {7, 6, 5, 4, 3, 2, 1, 0}},
    {2, {15, 14, 13, 12, 11, N, N, N}},
    {2, {N, 15, 14, 13, 12, N, N, N}},
    {1, {15, 14, N, N, N, 10, 9, 8}},
    {1, {8, 13, 15, 14, 13, 11, 10, 9}},
    {-1, {10, 8, N, N, N, 13, 12, 11}},
    {-1, {11, 9, N, N, 15, 14, 13, 12}},
    {-1, {12, N, 10, 9, 8, 15, 14, 13}},
    {-1, {13, N, 11, 10, 9, N, 15, 14}},
    }};

void reduceP256(const std::uint64_t* t, std::uint64_t* r) {
    solinas<8, 9, kP256Terms>(t, kP256, kP256Words, r);
}

constexpr std::array<Term, 10> kP384Terms{{
    {1, {11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}},
    {2, {N, N, N, N, N, 23, 22, 21, N, N, N, N}},
    {1, {23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12}},
    {1, {20, 19, 18, 17, 16, 15, 14, 13, 12, 23, 22, 21}},
    {1, {19, 18, 17, 16, 15, 14, 13, 12, 20, N, 23, N}},
    {1, {N, N, N, N, 23, 22, 21, 20, N, N, N, N}},
    {1, {N, N, N, N, N, N, 23, 22, 21, N, N, 20}},
    {-1, {22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12, 23}},
    {-1, {N, N, N, N, N, N, N, 23, 22, 21, 20, N}},
    {-1, {N, N, N, N, N, N, N, 23, 23, N, N, N}},
    }};

void reduceP384(const std::uint64_t* t, std::uint64_t* r) {
    solinas<12, 10, kP384Terms>(t, kP384, kP384Words, r);
}

void reduceP521(const std::uint64_t* t, std::uint64_t* r) {
    // 2^521 = 1 (mod p): add the bits from 521 up to the 521 below, until nothing is above.
    constexpr int kWide = 2 * kP521Words;
    constexpr std::uint64_t kTopMask = 0x1FF;
    if ((t[kWide - 1] >> 9) == 0) {
        // Every product of two elements: the bits from 521 up fit nine words, so one fold and
        // the carry out of bit 521 folded once more leave a value of at most p.
        std::uint64_t lo[kP521Words], high[kP521Words];
        for (int i = 0; i < kP521Words; ++i) {
            lo[i] = t[i];
            high[i] = (t[i + 8] >> 9) | (t[i + 9] << 55);
        }
        lo[8] &= kTopMask;
        zi_word_add(lo, lo, high, kP521Words);
        const std::uint64_t carry = lo[8] >> 9;
        lo[8] &= kTopMask;
        std::uint64_t one[kP521Words] = {carry};
        zi_word_add(lo, lo, one, kP521Words);
        subtractIfNotBelow(lo, kP521, kP521Words);
        std::memcpy(r, lo, sizeof lo);
        return;
    }
    std::uint64_t v[kWide + 1] = {};
    std::memcpy(v, t, sizeof(std::uint64_t) * kWide);
    for (;;) {
        std::uint64_t high[kWide] = {};
        bool any = false;
        for (int i = 0; i < kWide - 8; ++i) {
            const std::uint64_t lo = v[i + 8] >> 9, hi = v[i + 9] << 55;
            high[i] = lo | hi;
            any = any || high[i] != 0;
        }
        if (!any) break;
        v[8] &= 0x1FF;
        for (int i = 9; i <= kWide; ++i) v[i] = 0;
        zi_word_add(v, v, high, kWide);
    }
    if (zi_word_cmp(v, kP521, kP521Words) >= 0) zi_word_sub(v, v, kP521, kP521Words);
    std::memcpy(r, v, sizeof(std::uint64_t) * kP521Words);
}

}  // namespace zi::ecp
