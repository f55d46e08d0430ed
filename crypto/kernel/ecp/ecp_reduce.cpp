// Solinas reductions: the value's upper 32-bit words are summed into the lower ones in the
// fixed pattern each prime's shape allows, column by column with a signed running carry; the
// few multiples of p left over are then added or removed. P-521 folds its upper bits down by
// a shift. No division anywhere.

#include "kernel/ecp/ecp_reduce.h"

#include "kernel/ecp/ecp_p256.h"
#include "kernel/word/word.h"
#include "kernel/word/word_carry.h"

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

using Wide = unsigned __int128;

// 2^(32 halves) - p of each Solinas prime: the carry above the field's bits folds in as a
// multiple of it.
constexpr std::uint64_t kP192Fold[kP192Words] = {0x1, 0x1, 0x0};
constexpr std::uint64_t kP224Fold[kP224Words] = {0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFull, 0x0, 0x0};
constexpr std::uint64_t kP256Fold[kP256Words] = {0x1, 0xFFFFFFFF00000000ull, 0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFEull};
constexpr std::uint64_t kP384Fold[kP384Words] = {0xFFFFFFFF00000001ull, 0xFFFFFFFFull, 0x1, 0x0, 0x0, 0x0};

}  // namespace

void subtractIfNotBelow(std::uint64_t* v, const std::uint64_t* m, int words) {
    std::uint64_t less[kMaxFieldWords + 2];  // a scalar of the widest order and a byte
    unsigned char borrow = 0;
    for (int i = 0; i < words; ++i) borrow = zi_word_detail::subBorrow(borrow, v[i], m[i], &less[i]);
    const std::uint64_t keep = 0 - static_cast<std::uint64_t>(borrow);  // all ones when v < m
    for (int i = 0; i < words; ++i) v[i] = (v[i] & keep) | (less[i] & ~keep);
}

namespace {

std::uint32_t half(const std::uint64_t* t, int i) {
    return static_cast<std::uint32_t>(t[i / 2] >> (32 * (i % 2)));
}

// r (words 64-bit words) = the columns' sum, reduced below p. `halves` 32-bit words form the
// field; the sum is the Solinas pattern `terms`; `fold` is 2^(32 halves) - p.
// The pattern is a compile-time constant so that the column sums unroll to straight adds.
template <int halves, int words, std::size_t K, const std::array<Term, K>& terms>
void solinas(const std::uint64_t* t, const std::uint64_t* p, const std::uint64_t* fold, std::uint64_t* r) {
    std::uint64_t v[words + 1] = {};
    std::int64_t carry = 0;
#pragma GCC unroll 16
    for (int j = 0; j < halves; ++j) {
        std::int64_t sum = carry;
#pragma GCC unroll 16
        for (const Term& term : terms) {
            const int index = term.source[static_cast<std::size_t>(halves - 1 - j)];
            if (index != kNone) sum += term.coefficient * static_cast<std::int64_t>(half(t, index));
        }
        v[j / 2] |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(sum)) << (32 * (j % 2));
        carry = sum >> 32;  // arithmetic shift: floor division keeps the column in [0, 2^32)
    }
    // The value is v + carry 2^(32 halves), the carry signed and small (it never passes the
    // sum of the pattern's coefficients), and 2^(32 halves) = fold (mod p): v + carry fold lies
    // between -8 fold and p + 9 fold, so adding p when it is negative and subtracting p when it
    // is not below p leaves it in [0, p). Masks choose, so the steps never depend on the value.
    const std::uint64_t negative = static_cast<std::uint64_t>(carry >> 63);
    const std::uint64_t magnitude = (static_cast<std::uint64_t>(carry) ^ negative) - negative;
    // v + carry fold: the product's two's complement is added when the carry is negative.
    std::uint64_t product[words + 1];
    Wide high = 0;
#pragma GCC unroll 16
    for (int i = 0; i < words; ++i) {
        high += static_cast<Wide>(magnitude) * fold[i];
        product[i] = static_cast<std::uint64_t>(high);
        high >>= 64;
    }
    product[words] = static_cast<std::uint64_t>(high);
    std::uint64_t* vv = v;
    unsigned char c = static_cast<unsigned char>(negative & 1);
#pragma GCC unroll 16
    for (int i = 0; i <= words; ++i) c = zi_word_detail::addCarry(c, vv[i], product[i] ^ negative, &vv[i]);
    // p when the value is negative.
    const std::uint64_t below = 0 - (v[words] >> 63);
    c = 0;
#pragma GCC unroll 16
    for (int i = 0; i < words; ++i) c = zi_word_detail::addCarry(c, vv[i], p[i] & below, &vv[i]);
    vv[words] += c;
    // p once more off when the value is not below p.
    std::uint64_t less[words + 1];
    c = 0;
#pragma GCC unroll 16
    for (int i = 0; i < words; ++i) c = zi_word_detail::subBorrow(c, vv[i], p[i], &less[i]);
    c = zi_word_detail::subBorrow(c, vv[words], 0, &less[words]);
    const std::uint64_t keep = 0 - static_cast<std::uint64_t>(c);
#pragma GCC unroll 16
    for (int i = 0; i < words; ++i) r[i] = (v[i] & keep) | (less[i] & ~keep);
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
    solinas<6, kP192Words, 4, kP192Terms>(t, kP192, kP192Fold, r);
}

constexpr std::array<Term, 5> kP224Terms{{
    {1, {6, 5, 4, 3, 2, 1, 0}},
    {1, {10, 9, 8, 7, N, N, N}},
    {1, {N, 13, 12, 11, N, N, N}},
    {-1, {13, 12, 11, 10, 9, 8, 7}},
    {-1, {N, N, N, N, 13, 12, 11}},
    }};

void reduceP224(const std::uint64_t* t, std::uint64_t* r) {
    solinas<7, kP224Words, 5, kP224Terms>(t, kP224, kP224Fold, r);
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
    solinas<8, kP256Words, 9, kP256Terms>(t, kP256, kP256Fold, r);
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
    solinas<12, kP384Words, 10, kP384Terms>(t, kP384, kP384Fold, r);
}

void reduceP521(const std::uint64_t* t, std::uint64_t* r) {
    // 2^521 = 1 (mod p): add the bits from 521 up to the 521 below, until nothing is above.
    constexpr int kWide = 2 * kP521Words;
    constexpr std::uint64_t kTopMask = 0x1FF;
    if (t[kWide - 1] == 0 && (t[kWide - 2] >> 18) == 0) {
        // Below 2^1042, as every product of two elements is: the bits from 521 up are below
        // 2^521, so one fold and the carry out of bit 521 folded once more leave at most p.
        using zi_word_detail::addCarry;
        std::uint64_t lo[kP521Words];
        unsigned char c = 0;
        for (int i = 0; i < kP521Words; ++i) {
            const std::uint64_t high = (t[i + 8] >> 9) | (t[i + 9] << 55);
            c = addCarry(c, i == 8 ? t[i] & kTopMask : t[i], high, &lo[i]);
        }
        // The sum is below 2^522: its bit 521 folds back as 1.
        const std::uint64_t carry = lo[8] >> 9;
        lo[8] &= kTopMask;
        c = addCarry(0, lo[0], carry, &lo[0]);
        for (int i = 1; i < kP521Words; ++i) c = addCarry(c, lo[i], 0, &lo[i]);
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

void montReduceP256(const std::uint64_t* t, std::uint64_t* r) { p256::montReduce(t, r); }

}  // namespace zi::ecp
