#pragma once

// The P-521 field kernels, p = 2^521 - 1, on nine 58-bit limbs (the top one 57 bits): every
// partial product and every column sum of a product fits a 128-bit word with no carry between
// the products, and 2^522 = 2 (mod p) folds the upper columns onto the lower ones with a
// factor 2 inside the same sums. Every step is the same whatever the values.
//
// The curve field (FieldKind::P521) keeps its elements in limb form between fieldIn and
// fieldOut, so that a product costs its 81 column terms and no conversion. Every element the
// limb operations take and give is "loose":
//   limbs 0 to 7 below kLooseLimb = 2^58 + 2^5, the top limb below kLooseTop = 2^57 + 2^5,
//   and a value of 0 (mod p) only as nine zero limbs.
// The limbs are not negative and the value is below 2^521 + 2^470 < 2p, so the only other
// writing of 0 would be p itself, and with limbs below 2^59 - 1 p has one writing, every limb
// all ones (limb 0 is fixed modulo 2^58, then limb 1, and so on up). The sums and differences
// clear that writing (clearP); the products cannot give it, since a product of values that are
// not 0 is not 0 modulo the prime p, and an operand of nine zero limbs gives zero columns. The
// point code tests a coordinate for zero by looking for zero words, which this keeps right.
// A value leaves the field through settleLimbs, the one full reduction below p.
//
// The kernels take secrets (an ECDH shared secret's coordinates are made of their results), so
// the limb arrays they keep on the stack, columns and sums, are wiped before they return, as
// the field promises (wipeLimbs). The product and the square make no doubled copy of an
// operand: the terms above the fold are summed apart and their sum doubled.
//
// The word kernels mulMod and sqrMod serve the plain kind of the curve method tables
// (FieldKind::P521Words): they cut their operands into limbs and settle the result back.

#include "kernel/word/word_carry.h"

#include <cstddef>
#include <cstdint>
#include <utility>

namespace zi::ecp::p521 {

inline constexpr int kLimbs = 9;
inline constexpr int kLimbBits = 58;
inline constexpr std::uint64_t kLimbMask = (std::uint64_t{1} << kLimbBits) - 1;
inline constexpr int kTopBits = 521 - kLimbBits * (kLimbs - 1);  // 57 bits in the top limb
inline constexpr std::uint64_t kTopMask = (std::uint64_t{1} << kTopBits) - 1;
inline constexpr std::uint64_t kTopWordMask = 0x1FF;  // the 9 bits of p's top word
// The loose bounds (exclusive), and 2p in limbs: every limb of 2p at least any loose limb, so
// that a + 2p - b has no negative limb.
inline constexpr std::uint64_t kLooseLimb = (std::uint64_t{1} << kLimbBits) + 32;
inline constexpr std::uint64_t kLooseTop = (std::uint64_t{1} << kTopBits) + 32;
inline constexpr std::uint64_t kTwiceLimb = 2 * kLimbMask;  // 2^59 - 2
inline constexpr std::uint64_t kTwiceTop = 2 * kTopMask;    // 2^58 - 2
static_assert(kTwiceLimb >= kLooseLimb - 1 && kTwiceTop >= kLooseTop - 1);

using Wide = unsigned __int128;

// Zeroes nine limbs with stores the compiler may not drop (the empty asm takes the array and may
// read any memory), in line, with no call.
__attribute__((always_inline)) inline void wipeLimbs(std::uint64_t* l) {
#pragma GCC unroll 9
    for (int i = 0; i < kLimbs; ++i) l[i] = 0;
    __asm__ __volatile__("" : : "r"(l) : "memory");
}

// Nine words (below 2^522) into nine 58-bit limbs; words below p give the canonical limbs.
__attribute__((always_inline)) inline void toLimbs(const std::uint64_t* w, std::uint64_t* l) {
#pragma GCC unroll 9
    for (int i = 0; i < kLimbs; ++i) {
        const int bit = kLimbBits * i, word = bit / 64, shift = bit % 64;
        std::uint64_t v = w[word] >> shift;
        if (shift > 64 - kLimbBits) v |= w[word + 1] << (64 - shift);
        l[i] = v & kLimbMask;
    }
}

// Limbs l (each below 2^63, the value below 2^522; l is overwritten) into words below p. A
// carry out of a limb is then below 2^5, and once each is in, the top limb holds the value's
// bits from 464 up, below 2^58.
__attribute__((always_inline)) inline void settleLimbs(std::uint64_t* l, std::uint64_t* r) {
    using zi_word_detail::addCarry;
#pragma GCC unroll 8
    for (int k = 0; k < kLimbs - 1; ++k) {
        l[k + 1] += l[k] >> kLimbBits;
        l[k] &= kLimbMask;
    }
    std::uint64_t w[kLimbs] = {};
#pragma GCC unroll 9
    for (int i = 0; i < kLimbs; ++i) {
        const int bit = kLimbBits * i, word = bit / 64, shift = bit % 64;
        w[word] |= l[i] << shift;
        if (shift > 64 - kLimbBits && word + 1 < kLimbs) w[word + 1] |= l[i] >> (64 - shift);
    }
    // Below 2^522: bit 521 folds back as 1, which leaves at most 2^521, and p once off by mask.
    const std::uint64_t fold = w[8] >> 9;
    w[8] &= kTopWordMask;
    unsigned char c = addCarry(0, w[0], fold, &w[0]);
#pragma GCC unroll 8
    for (int i = 1; i < kLimbs; ++i) c = addCarry(c, w[i], 0, &w[i]);
    // w >= p exactly when w + 1 reaches bit 521.
    std::uint64_t plusOne[kLimbs];
    c = addCarry(1, w[0], 0, &plusOne[0]);
#pragma GCC unroll 8
    for (int i = 1; i < kLimbs; ++i) c = addCarry(c, w[i], 0, &plusOne[i]);
    const std::uint64_t notBelow = 0 - (plusOne[8] >> 9);
    plusOne[8] &= kTopWordMask;
#pragma GCC unroll 9
    for (int i = 0; i < kLimbs; ++i) r[i] = (plusOne[i] & notBelow) | (w[i] & ~notBelow);
    wipeLimbs(w);
    wipeLimbs(plusOne);
}

// One column sum with the carry of the column before into limb k; the top limb keeps 57
// bits. Returns the carry out, one word: the kernels' column sums stay below 2^121.2, so their
// carries below 2^63.2.
__attribute__((always_inline)) inline std::uint64_t takeLimb(Wide sum, int k, std::uint64_t* l) {
    const bool top = k == kLimbs - 1;
    l[k] = static_cast<std::uint64_t>(sum) & (top ? kTopMask : kLimbMask);
    return static_cast<std::uint64_t>(sum >> (top ? kTopBits : kLimbBits));
}

// The carry out of bit 521 is below 2^63 and 2^521 = 1: it joins the lowest limb.
__attribute__((always_inline)) inline void foldTop(std::uint64_t carry, std::uint64_t* l) { l[0] += carry; }

// The terms of column K, expanded at compile time (index sequences, as the word kernels do),
// so that the 81 products are straight-line code: x_I y_(K - I) below the fold ("low") and
// x_I y_(K + 9 - I) above it ("high"), where 2^522 = 2 doubles them: the high terms are summed
// apart and doubled as a sum, so no doubled copy of an operand is made.
template <int K, int I>
__attribute__((always_inline)) inline Wide mulLowTerm(const std::uint64_t* x, const std::uint64_t* y) {
    if constexpr (I <= K) return static_cast<Wide>(x[I]) * y[K - I];
    else return 0;
}

template <int K, int I>
__attribute__((always_inline)) inline Wide mulHighTerm(const std::uint64_t* x, const std::uint64_t* y) {
    if constexpr (I > K) return static_cast<Wide>(x[I]) * y[K + kLimbs - I];
    else return 0;
}

template <int K, std::size_t... I>
__attribute__((always_inline)) inline Wide mulColumn(const std::uint64_t* x, const std::uint64_t* y,
                                                     std::index_sequence<I...>) {
    const Wide low = (mulLowTerm<K, static_cast<int>(I)>(x, y) + ...);
    if constexpr (K == kLimbs - 1) return low;  // the top column has no term above the fold
    else return low + ((mulHighTerm<K, static_cast<int>(I)>(x, y) + ...) << 1);
}

template <std::size_t... K>
__attribute__((always_inline)) inline void mulColumns(const std::uint64_t* x, const std::uint64_t* y, std::uint64_t* l,
                                                      std::index_sequence<K...>) {
    std::uint64_t carry = 0;
    ((carry = takeLimb(carry + mulColumn<static_cast<int>(K)>(x, y, std::make_index_sequence<kLimbs>()),
                       static_cast<int>(K), l)),
     ...);
    foldTop(carry, l);
}

// After the fold limb 0 is below 2^58 + 2^62.2; its carry (at most 18) goes to limb 1, which
// then stays below 2^58 + 18: the product's limbs are loose.
__attribute__((always_inline)) inline void carryLowest(std::uint64_t* l) {
    l[1] += l[0] >> kLimbBits;
    l[0] &= kLimbMask;
}

// The product's or square's columns after their lowest carry is taken, handed out as the
// result's limbs; the columns are wiped.
__attribute__((always_inline)) inline void handOutColumns(std::uint64_t* l, std::uint64_t* r) {
    carryLowest(l);
#pragma GCC unroll 9
    for (int i = 0; i < kLimbs; ++i) r[i] = l[i];
    wipeLimbs(l);
}

// r = a b (mod p) for loose a and b (r may alias either), loose. Limbs below B = 2^58 + 2^5:
// column K (0 to 7) sums x_i y_j for i + j = K and twice x_i y_j for i + j = K + 9, nine terms
// of at most 2 B^2 < 2^117.01, below 2^120.2 with the carry in, so each carry out is below
// 2^62.2. The top column (57 bits) has no term above the fold: below 9 B^2 + 2^62.2 < 2^119.2,
// its carry out of bit 521 below 2^62.2 joins limb 0.
__attribute__((always_inline)) inline void mulLimbs(const std::uint64_t* a, const std::uint64_t* b, std::uint64_t* r) {
    std::uint64_t l[kLimbs];
    mulColumns(a, b, l, std::make_index_sequence<kLimbs>());
    handOutColumns(l, r);
}

// Column K of a square takes each cross product x_I x_J (I < J) once and the square x_I^2 for
// 2I = K or 2I = K + 9: below the fold the pairs with I + J = K ("low"), above it, where
// 2^522 = 2 doubles every term, those with I + J = K + 9 ("high"). The cross products are
// summed apart and doubled as a sum, so no doubled copy of the operand is made: column K is
// 2 (low + 2 high) plus the square, itself doubled when above the fold. Each column has one
// square: x_(K/2)^2 for an even K, x_((K + 9)/2)^2 for an odd one.
template <int K, int I>
__attribute__((always_inline)) inline Wide sqrLowTerm(const std::uint64_t* x) {
    if constexpr (2 * I < K) return static_cast<Wide>(x[I]) * x[K - I];
    else return 0;
}

template <int K, int I>
__attribute__((always_inline)) inline Wide sqrHighTerm(const std::uint64_t* x) {
    if constexpr (I > K && 2 * I < K + kLimbs) return static_cast<Wide>(x[I]) * x[K + kLimbs - I];
    else return 0;
}

template <int K, std::size_t... I>
__attribute__((always_inline)) inline Wide sqrColumn(const std::uint64_t* x, std::index_sequence<I...>) {
    Wide cross = (sqrLowTerm<K, static_cast<int>(I)>(x) + ...);
    if constexpr (K < kLimbs - 1) cross += (sqrHighTerm<K, static_cast<int>(I)>(x) + ...) << 1;
    if constexpr (K % 2 == 0) return (cross << 1) + static_cast<Wide>(x[K / 2]) * x[K / 2];
    else return (cross << 1) + (static_cast<Wide>(x[(K + kLimbs) / 2]) * x[(K + kLimbs) / 2] << 1);
}

template <std::size_t... K>
__attribute__((always_inline)) inline void sqrColumns(const std::uint64_t* x, std::uint64_t* l,
                                                      std::index_sequence<K...>) {
    std::uint64_t carry = 0;
    ((carry = takeLimb(carry + sqrColumn<static_cast<int>(K)>(x, std::make_index_sequence<kLimbs>()),
                       static_cast<int>(K), l)),
     ...);
    foldTop(carry, l);
}

// r = a^2 (mod p) for a loose a (r may alias it), loose. Limbs below B = 2^58 + 2^5: a column
// counts each cross product twice, or four times above the fold, and its square once or twice,
// at most nine terms of at most 4 B^2 < 2^118.01 in all (as many as a product's column has
// terms of 2 B^2, doubled), below 2^121.2 with the carry in, so each carry out is below
// 2^63.2. The top column (K = 8) has four cross products and a square, below 9 B^2 + 2^63.2
// < 2^119.2, as bounded as the product's.
__attribute__((always_inline)) inline void sqrLimbs(const std::uint64_t* a, std::uint64_t* r) {
    std::uint64_t l[kLimbs];
    sqrColumns(a, l, std::make_index_sequence<kLimbs>());
    handOutColumns(l, r);
}

// Every limb's carry moves one limb up at once, the top limb's (weighing 2^521 = 1) to limb
// 0: limbs below 3 2^58 + 2^5 (the top below 3 2^57 + 2^5) carry at most 3 each, and become
// limbs below 2^58 + 3 (the top below 2^57 + 3), loose but for clearP; limbs below
// 2^61 + 2^8 (the top below 2^60 + 2^8) carry at most 8, and become limbs below 2^58 + 8.
// r is not s; the carries are taken as they are needed, with no array of their own.
__attribute__((always_inline)) inline void carryEach(const std::uint64_t* s, std::uint64_t* r) {
    r[0] = (s[0] & kLimbMask) + (s[kLimbs - 1] >> kTopBits);
#pragma GCC unroll 7
    for (int i = 1; i < kLimbs - 1; ++i) r[i] = (s[i] & kLimbMask) + (s[i - 1] >> kLimbBits);
    r[kLimbs - 1] = (s[kLimbs - 1] & kTopMask) + (s[kLimbs - 2] >> kLimbBits);
}

// Whether the limbs (below 2^59 - 1) write p: every limb all ones. All ones or zero, by mask.
__attribute__((always_inline)) inline std::uint64_t pMask(const std::uint64_t* l) {
    std::uint64_t diff = l[kLimbs - 1] ^ kTopMask;
#pragma GCC unroll 8
    for (int i = 0; i < kLimbs - 1; ++i) diff |= l[i] ^ kLimbMask;
    return ((diff | (0 - diff)) >> 63) - 1;
}

// p written as limbs becomes nine zero limbs; any other value stays as it is.
__attribute__((always_inline)) inline void clearP(std::uint64_t* l) {
    const std::uint64_t isP = pMask(l);
#pragma GCC unroll 9
    for (int i = 0; i < kLimbs; ++i) l[i] &= ~isP;
}

// The uncarried limbs s of a sum, a difference or a small multiple, carried once into r (r
// may be an operand: every s is taken before r is written), through clearP where the value can
// be p. s and the carried limbs are arrays only in the source: nothing takes their addresses
// beyond these in-line steps, so the compiler keeps their words in registers, with no copy on
// the stack to wipe (a wipe would make them memory, and its barrier would hold every element
// of the formulas in memory around each sum).
template <bool kLookForP>
__attribute__((always_inline)) inline void handOutSums(const std::uint64_t* s, std::uint64_t* r) {
    std::uint64_t c[kLimbs];
    carryEach(s, c);
    if constexpr (kLookForP) clearP(c);
#pragma GCC unroll 9
    for (int i = 0; i < kLimbs; ++i) r[i] = c[i];
}

// r = a + b for loose a and b (r may alias either): limbs below 2^59 + 2^6 (the top below
// 2^58 + 2^6), carried once, loose.
__attribute__((always_inline)) inline void addLimbs(const std::uint64_t* a, const std::uint64_t* b, std::uint64_t* r) {
    std::uint64_t s[kLimbs];
#pragma GCC unroll 9
    for (int i = 0; i < kLimbs; ++i) s[i] = a[i] + b[i];
    handOutSums<true>(s, r);
}

// r = 2a for a loose a (r may alias it): limbs below 2^59 + 2^6 (the top below 2^58 + 2^6),
// carried once, loose. No clearP: 2a is 0 mod the odd prime p only for a = 0, whose nine zero
// limbs double to nine zero limbs, and any other a cannot double to p's writing.
__attribute__((always_inline)) inline void doubleLimbs(const std::uint64_t* a, std::uint64_t* r) {
    std::uint64_t s[kLimbs];
#pragma GCC unroll 9
    for (int i = 0; i < kLimbs; ++i) s[i] = a[i] << 1;
    handOutSums<false>(s, r);
}

// r = k a for a loose a and a small k (2 to 8; r may alias a): limbs below 8 (2^58 + 2^5) =
// 2^61 + 2^8 (the top below 2^60 + 2^8) carry at most 8 each, and become limbs below 2^58 + 8
// (the top below 2^57 + 8), carried once, loose. No clearP, as for doubleLimbs: k a is 0 mod p
// only for a = 0 (k is below the prime), whose nine zero limbs stay zero. The point formulas'
// 3M, 4S and 8Y^4 take one pass each instead of a chain of sums, each with its own carry.
template <int K>
__attribute__((always_inline)) inline void timesLimbs(const std::uint64_t* a, std::uint64_t* r) {
    static_assert(K >= 2 && K <= 8, "the carries of k a stay below 8 only for k up to 8");
    std::uint64_t s[kLimbs];
#pragma GCC unroll 9
    for (int i = 0; i < kLimbs; ++i) s[i] = a[i] * K;
    handOutSums<false>(s, r);
}

// r = a - b = a + 2p - b for loose a and b (r may alias either): no limb goes below zero
// (2p's limbs are at least b's), limbs below 2^58 + 2^5 + 2^59 - 2 < 3 2^58 + 2^5 (the top
// below 3 2^57 + 2^5), carried once, loose.
__attribute__((always_inline)) inline void subLimbs(const std::uint64_t* a, const std::uint64_t* b, std::uint64_t* r) {
    std::uint64_t s[kLimbs];
#pragma GCC unroll 8
    for (int i = 0; i < kLimbs - 1; ++i) s[i] = a[i] + kTwiceLimb - b[i];
    s[kLimbs - 1] = a[kLimbs - 1] + kTwiceTop - b[kLimbs - 1];
    handOutSums<true>(s, r);
}

// Whether a loose value is 0 (mod p): nine zero limbs, or (never given by the operations, but
// cheap to weigh) p.
__attribute__((always_inline)) inline bool isZero(const std::uint64_t* l) {
    std::uint64_t any = 0;
#pragma GCC unroll 9
    for (int i = 0; i < kLimbs; ++i) any |= l[i];
    const std::uint64_t zero = ((any | (0 - any)) >> 63) - 1;
    return ((zero | pMask(l)) & 1) != 0;
}

// r = a b mod p for a, b below p (nine words each): the limb product, settled below p.
__attribute__((always_inline)) inline void mulMod(const std::uint64_t* a, const std::uint64_t* b, std::uint64_t* r) {
    std::uint64_t x[kLimbs], y[kLimbs];
    toLimbs(a, x);
    toLimbs(b, y);
    mulLimbs(x, y, x);
    settleLimbs(x, r);
    wipeLimbs(x);
    wipeLimbs(y);
}

// r = a^2 mod p for a below p.
__attribute__((always_inline)) inline void sqrMod(const std::uint64_t* a, std::uint64_t* r) {
    std::uint64_t x[kLimbs];
    toLimbs(a, x);
    sqrLimbs(x, x);
    settleLimbs(x, r);
    wipeLimbs(x);
}

}  // namespace zi::ecp::p521
