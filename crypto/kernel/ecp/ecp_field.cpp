// Field arithmetic on fixed word arrays over the NIST reductions, P-521's limbs or Montgomery
// reduction.

#include "kernel/ecp/ecp_field.h"

#include "base/secure_mem.h"
#include "kernel/ecp/ecp_p256.h"
#include "kernel/ecp/ecp_p521.h"
#include "kernel/ecp/ecp_p521_inverse.h"
#include "kernel/word/word.h"
#include "kernel/word/word_carry.h"

#include <cstring>
#include <initializer_list>

namespace zi::ecp {
namespace {

constexpr int kWideWords = 2 * kMaxFieldWords;
constexpr int kWordBits = 64;

std::size_t bytesOf(int words) { return sizeof(std::uint64_t) * static_cast<std::size_t>(words); }

struct NistPrime {
    FieldKind kind;
    int words;
    const std::uint64_t* p;
};
const NistPrime kNistPrimes[] = {
    {FieldKind::P192, kP192Words, kP192},           {FieldKind::P224, kP224Words, kP224},
    {FieldKind::P256Montgomery, kP256Words, kP256}, {FieldKind::P384, kP384Words, kP384},
    {FieldKind::P521, kP521Words, kP521},
};

// The product of two n-word operands, by the unrolled kernel where the size has one.
void multiply(const std::uint64_t* a, const std::uint64_t* b, int n, std::uint64_t* t) {
    switch (n) {
    case 4: zi_word_comba_mul4(t, a, b, n); return;
    case 6: zi_word_comba_mul6(t, a, b, n); return;
    case 9: zi_word_comba_mul9(t, a, b, n); return;
    default: zi_word_mul(t, a, n, b, n); return;
    }
}

void square(const std::uint64_t* a, int n, std::uint64_t* t) {
    switch (n) {
    case 4: zi_word_comba_sqr4(t, a, n); return;
    case 6: zi_word_comba_sqr6(t, a, n); return;
    case 9: zi_word_comba_sqr9(t, a, n); return;
    default: {
        std::uint64_t scratch[kWideWords];
        zi_word_square(t, a, n, scratch);
        zi_mem_wipe(scratch, sizeof scratch);
        return;
    }
    }
}

// Zeroes a product the compiler may not drop: the stores stay in line, with no call.
__attribute__((always_inline)) inline void wipeProduct(std::uint64_t* t, int words) {
    std::memset(t, 0, bytesOf(words));
    __asm__ __volatile__("" : : "r"(t) : "memory");
}

}  // namespace

void fieldReduce(const Field& f, const std::uint64_t* t, std::uint64_t* r) {
    switch (f.kind) {
    case FieldKind::P192: reduceP192(t, r); return;
    case FieldKind::P224: reduceP224(t, r); return;
    case FieldKind::P256: reduceP256(t, r); return;
    case FieldKind::P384: reduceP384(t, r); return;
    case FieldKind::P521Words: reduceP521(t, r); return;
    case FieldKind::P521: {
        std::uint64_t plain[kP521Words];
        reduceP521(t, plain);
        p521::toLimbs(plain, r);
        zi_mem_wipe(plain, sizeof plain);
        return;
    }
    case FieldKind::P256Montgomery: montReduceP256(t, r); return;
    case FieldKind::Montgomery: {
        std::uint64_t work[kWideWords];
        std::memcpy(work, t, bytesOf(2 * f.words));
        zi_word_mont_reduce(r, work, f.p, f.words, f.nInv);
        zi_mem_wipe(work, bytesOf(2 * f.words));
        return;
    }
    }
}

namespace {

// The reduction of a product of our own, which the Montgomery reduction may overwrite in
// place (the caller wipes it) instead of on a copy.
void reduceProduct(const Field& f, std::uint64_t* t, std::uint64_t* r) {
    if (f.kind == FieldKind::Montgomery) zi_word_mont_reduce(r, t, f.p, f.words, f.nInv);
    else fieldReduce(f, t, r);
}

}  // namespace

void fieldMul(const Field& f, const std::uint64_t* a, const std::uint64_t* b, std::uint64_t* r) {
    if (f.kind == FieldKind::P256Montgomery) {
        std::uint64_t t[2 * kP256Words];
        p256::wideProduct(a, b, t);
        p256::montReduce(t, r);
        wipeProduct(t, 2 * kP256Words);
        return;
    }
    if (f.kind == FieldKind::P521) {
        p521::mulLimbs(a, b, r);
        return;
    }
    if (f.kind == FieldKind::P521Words) {
        p521::mulMod(a, b, r);
        return;
    }
    if (f.kind == FieldKind::Montgomery && f.words == kP256Words) {
        // Four words of any other prime (a curve's order, for its scalars): the same product in
        // line, and the unrolled reduction.
        std::uint64_t t[2 * kP256Words];
        p256::wideProduct(a, b, t);
        zi_word_mont_reduce4(r, t, f.p, kP256Words, f.nInv);
        wipeProduct(t, 2 * kP256Words);
        return;
    }
    std::uint64_t t[kWideWords];
    multiply(a, b, f.words, t);
    reduceProduct(f, t, r);
    wipeProduct(t, 2 * f.words);
}

void fieldSqr(const Field& f, const std::uint64_t* a, std::uint64_t* r) {
    if (f.kind == FieldKind::P256Montgomery) {
        std::uint64_t t[2 * kP256Words];
        p256::wideSquare(a, t);
        p256::montReduce(t, r);
        wipeProduct(t, 2 * kP256Words);
        return;
    }
    if (f.kind == FieldKind::P521) {
        p521::sqrLimbs(a, r);
        return;
    }
    if (f.kind == FieldKind::P521Words) {
        p521::sqrMod(a, r);
        return;
    }
    if (f.kind == FieldKind::Montgomery && f.words == kP256Words) {
        std::uint64_t t[2 * kP256Words];
        p256::wideSquare(a, t);
        zi_word_mont_reduce4(r, t, f.p, kP256Words, f.nInv);
        wipeProduct(t, 2 * kP256Words);
        return;
    }
    std::uint64_t t[kWideWords];
    square(a, f.words, t);
    reduceProduct(f, t, r);
    wipeProduct(t, 2 * f.words);
}

void fieldSelect(const Field& f, std::uint64_t take, const std::uint64_t* a, std::uint64_t* r) {
    const std::uint64_t mask = 0 - take;
    for (int i = 0; i < f.words; ++i) r[i] = (a[i] & mask) | (r[i] & ~mask);
}

namespace {

// The sum and difference over N words (the curves' own sizes, unrolled), or over f.words for
// N = 0.
template <int N>
constexpr int kArrayWords = N != 0 ? N : kMaxFieldWords;

// Each size its own function, so that the dispatch below is a jump and the short sizes pay for
// no registers the long ones need.
template <int N>
__attribute__((noinline)) void addWords(const Field& f, const std::uint64_t* a, const std::uint64_t* b,
                                        std::uint64_t* r) {
    using zi_word_detail::addCarry;
    using zi_word_detail::subBorrow;
    const int n = N != 0 ? N : f.words;
    std::uint64_t sum[kArrayWords<N>], less[kArrayWords<N>];
    if constexpr (N == 0) {  // the unrolled loops read past n words only in the compiler's view
        std::memset(sum, 0, sizeof sum);
        std::memset(less, 0, sizeof less);
    }
    unsigned char carry = 0, borrow = 0;
#pragma GCC unroll 9
    for (int i = 0; i < n; ++i) carry = addCarry(carry, a[i], b[i], &sum[i]);
#pragma GCC unroll 9
    for (int i = 0; i < n; ++i) borrow = subBorrow(borrow, sum[i], f.p[i], &less[i]);
    // The sum minus p is kept unless subtracting p borrowed without a carry to pay for it.
    const std::uint64_t keepSum = 0 - static_cast<std::uint64_t>(borrow & (carry ^ 1));
#pragma GCC unroll 9
    for (int i = 0; i < n; ++i) r[i] = (sum[i] & keepSum) | (less[i] & ~keepSum);
}

template <int N>
__attribute__((noinline)) void subWords(const Field& f, const std::uint64_t* a, const std::uint64_t* b,
                                        std::uint64_t* r) {
    using zi_word_detail::addCarry;
    using zi_word_detail::subBorrow;
    const int n = N != 0 ? N : f.words;
    std::uint64_t diff[kArrayWords<N>];
    if constexpr (N == 0) std::memset(diff, 0, sizeof diff);
    unsigned char borrow = 0, carry = 0;
#pragma GCC unroll 9
    for (int i = 0; i < n; ++i) borrow = subBorrow(borrow, a[i], b[i], &diff[i]);
    // p added back, by mask, when the difference went below zero.
    const std::uint64_t wrapped = 0 - static_cast<std::uint64_t>(borrow);
#pragma GCC unroll 9
    for (int i = 0; i < n; ++i) carry = addCarry(carry, diff[i], f.p[i] & wrapped, &r[i]);
}

}  // namespace

void fieldAdd(const Field& f, const std::uint64_t* a, const std::uint64_t* b, std::uint64_t* r) {
    if (f.kind == FieldKind::P521) {
        // The point formulas double by adding a value to itself: that sum needs no look for p.
        if (a == b) p521::doubleLimbs(a, r);
        else p521::addLimbs(a, b, r);
        return;
    }
    switch (f.words) {
    case kP256Words: addWords<kP256Words>(f, a, b, r); return;
    case kP384Words: addWords<kP384Words>(f, a, b, r); return;
    case kP521Words: addWords<kP521Words>(f, a, b, r); return;
    default: addWords<0>(f, a, b, r); return;
    }
}

void fieldSub(const Field& f, const std::uint64_t* a, const std::uint64_t* b, std::uint64_t* r) {
    if (f.kind == FieldKind::P521) {
        p521::subLimbs(a, b, r);
        return;
    }
    switch (f.words) {
    case kP256Words: subWords<kP256Words>(f, a, b, r); return;
    case kP384Words: subWords<kP384Words>(f, a, b, r); return;
    case kP521Words: subWords<kP521Words>(f, a, b, r); return;
    default: subWords<0>(f, a, b, r); return;
    }
}

void fieldNeg(const Field& f, const std::uint64_t* a, std::uint64_t* r) {
    std::uint64_t zero[kMaxFieldWords] = {};
    fieldSub(f, zero, a, r);
}

namespace {

// x^(2^k) into r (r may be x).
void squareTimes(const Field& f, const std::uint64_t* x, int k, std::uint64_t* r) {
    fieldCopy(f, x, r);
    for (int i = 0; i < k; ++i) fieldSqr(f, r, r);
}

// x^(2^k) y into r.
void squareTimesMul(const Field& f, const std::uint64_t* x, int k, const std::uint64_t* y, std::uint64_t* r) {
    squareTimes(f, x, k, r);
    fieldMul(f, r, y, r);
}

// a^(p - 2) for P-256, p - 2 = 2^256 - 2^224 + 2^192 + 2^96 - 3: from the top, 32 ones, 31
// zeros and a one, 96 zeros, 94 ones, 0 and 1. The powers a^(2^k - 1) for k = 2, 3, 6, 12, 15,
// 30, 32 make the runs of ones: 255 squarings and 12 products.
void inverseP256(const Field& f, const std::uint64_t* a, std::uint64_t* r) {
    Element x2, x3, x6, x12, x15, x30, x32, t;
    squareTimesMul(f, a, 1, a, x2);
    squareTimesMul(f, x2, 1, a, x3);
    squareTimesMul(f, x3, 3, x3, x6);
    squareTimesMul(f, x6, 6, x6, x12);
    squareTimesMul(f, x12, 3, x3, x15);
    squareTimesMul(f, x15, 15, x15, x30);
    squareTimesMul(f, x30, 2, x2, x32);
    squareTimesMul(f, x32, 32, a, t);   // ffffffff00000001
    squareTimesMul(f, t, 128, x32, t);  // 96 zeros, then ffffffff
    squareTimesMul(f, t, 32, x32, t);   // ffffffff
    squareTimesMul(f, t, 30, x30, t);   // 30 ones
    squareTimesMul(f, t, 2, a, r);      // 01
    for (std::uint64_t* secret : {x2, x3, x6, x12, x15, x30, x32, t}) zi_mem_wipe(secret, sizeof(Element));
}

}  // namespace

void fieldInv(const Field& f, const std::uint64_t* a, std::uint64_t* r) {
    // P-256, whose long runs of ones give a short addition chain, takes it.
    if (f.kind == FieldKind::P256Montgomery) {
        inverseP256(f, a, r);
        return;
    }
    // P-521 by divsteps, on the plain value: a fraction of the cost of its 524 squarings.
    if (f.kind == FieldKind::P521Words) {
        p521::inverseWords(a, r);
        return;
    }
    if (f.kind == FieldKind::P521) {
        std::uint64_t plain[kP521Words];
        fieldOut(f, a, plain);
        p521::inverseWords(plain, plain);
        fieldIn(f, plain, r);
        zi_mem_wipe(plain, sizeof plain);
        return;
    }
    // a^(p - 2) in 4-bit windows from the exponent's top bit: the exponent is public, so its
    // windows may steer the steps; a's value never does.
    constexpr int kWindowBits = 4;
    constexpr int kPowers = 1 << kWindowBits;
    std::uint64_t e[kMaxFieldWords], two[kMaxFieldWords] = {2};
    zi_word_sub(e, f.p, two, f.words);
    Element powers[kPowers], acc;
    fieldCopy(f, f.one, powers[0]);
    fieldCopy(f, a, powers[1]);
    for (int i = 2; i < kPowers; ++i) fieldMul(f, powers[i - 1], a, powers[i]);
    int top = f.words * kWordBits - 1;
    while (top > 0 && ((e[top / kWordBits] >> (top % kWordBits)) & 1) == 0) --top;
    const int windows = top / kWindowBits + 1;
    fieldCopy(f, f.one, acc);
    for (int w = windows - 1; w >= 0; --w) {
        if (w != windows - 1)
            for (int i = 0; i < kWindowBits; ++i) fieldSqr(f, acc, acc);
        const int bit = w * kWindowBits;
        const int digit = static_cast<int>((e[bit / kWordBits] >> (bit % kWordBits)) & (kPowers - 1));
        if (digit != 0) fieldMul(f, acc, powers[digit], acc);
    }
    fieldCopy(f, acc, r);
    zi_mem_wipe(acc, sizeof acc);
    zi_mem_wipe(powers, sizeof powers);
}

bool fieldIsZero(const Field& f, const std::uint64_t* a) {
    if (f.kind == FieldKind::P521) return p521::isZero(a);
    std::uint64_t any = 0;
    for (int i = 0; i < f.words; ++i) any |= a[i];
    return any == 0;
}

bool fieldEqual(const Field& f, const std::uint64_t* a, const std::uint64_t* b) {
    if (f.kind == FieldKind::P521) {
        // Two writings of one value differ by 0, which a difference gives as zero limbs.
        std::uint64_t d[p521::kLimbs];
        p521::subLimbs(a, b, d);
        const bool equal = p521::isZero(d);
        zi_mem_wipe(d, sizeof d);
        return equal;
    }
    std::uint64_t diff = 0;
    for (int i = 0; i < f.words; ++i) diff |= a[i] ^ b[i];
    return diff == 0;
}

void fieldCopy(const Field& f, const std::uint64_t* a, std::uint64_t* r) {
    // Elements are whole arrays: a and r are the same or apart. A loop, not a call, as the
    // point formulas copy after every step; P-521's nine words (or limbs) as straight code.
    if (f.words == kMaxFieldWords) {
#pragma GCC unroll 9
        for (int i = 0; i < kMaxFieldWords; ++i) r[i] = a[i];
        return;
    }
    for (int i = 0; i < f.words; ++i) r[i] = a[i];
}

void fieldIn(const Field& f, const std::uint64_t* plain, std::uint64_t* x) {
    if (f.kind == FieldKind::P521) {
        std::uint64_t l[p521::kLimbs];  // x may be plain
        p521::toLimbs(plain, l);
        fieldCopy(f, l, x);
        zi_mem_wipe(l, sizeof l);
    } else if (montgomeryForm(f.kind)) {
        fieldMul(f, plain, f.rr, x);
    } else {
        fieldCopy(f, plain, x);
    }
}

void fieldOut(const Field& f, const std::uint64_t* x, std::uint64_t* plain) {
    if (f.kind == FieldKind::P521) {
        std::uint64_t l[p521::kLimbs];
        fieldCopy(f, x, l);
        p521::settleLimbs(l, plain);
        zi_mem_wipe(l, sizeof l);
        return;
    }
    if (!montgomeryForm(f.kind)) {
        fieldCopy(f, x, plain);
        return;
    }
    std::uint64_t t[kWideWords] = {};
    std::memcpy(t, x, bytesOf(f.words));
    fieldReduce(f, t, plain);
    zi_mem_wipe(t, sizeof t);
}

ZiStatus fieldSetup(const Z_MPA_INT* prime, Field* f) {
    *f = Field{};
    const int n = prime->length;
    if (n < 1 || n > kMaxFieldWords || (prime->words[0] & 1) == 0) return ZI_MPA_ST_BAD_MODULUS;
    f->words = n;
    std::memcpy(f->p, prime->words, bytesOf(n));
    for (const NistPrime& nist : kNistPrimes) {
        if (nist.words == n && std::memcmp(nist.p, f->p, bytesOf(n)) == 0) {
            f->kind = nist.kind;
            break;
        }
    }
    if (!montgomeryForm(f->kind)) {
        f->one[0] = 1;
        return ZI_ST_OK;
    }
    f->nInv = zi_word_neg_inverse(f->p[0]);
    // R^2 mod p and R mod p through the library's own division.
    Z_MPA_INT r2{}, r1{};
    zi_mpa_init(prime->memory, &r2);
    zi_mpa_init(prime->memory, &r1);
    ZiStatus st = zi_mpa_set_pow2(2 * n * kWordBits, &r2);
    if (st == ZI_ST_OK) st = zi_mpa_mod(&r2, prime, &r2);
    if (st == ZI_ST_OK) st = zi_mpa_set_pow2(n * kWordBits, &r1);
    if (st == ZI_ST_OK) st = zi_mpa_mod(&r1, prime, &r1);
    if (st == ZI_ST_OK) {
        std::memcpy(f->rr, r2.words, bytesOf(r2.length));
        std::memcpy(f->one, r1.words, bytesOf(r1.length));
    }
    zi_mpa_free(&r2);
    zi_mpa_free(&r1);
    return st;
}

ZiStatus fieldFromNumber(const Field& f, const Z_MPA_INT* a, std::uint64_t* x) {
    if (a->length > f.words) return ZI_MPA_ST_NOT_BELOW_MODULUS;
    std::uint64_t plain[kMaxFieldWords] = {};
    std::memcpy(plain, a->words, bytesOf(a->length));
    if (zi_word_cmp(plain, f.p, f.words) >= 0) return ZI_MPA_ST_NOT_BELOW_MODULUS;
    fieldIn(f, plain, x);
    zi_mem_wipe(plain, sizeof plain);
    return ZI_ST_OK;
}

ZiStatus fieldToNumber(const Field& f, const std::uint64_t* x, Z_MPA_INT* a) {
    std::uint64_t plain[kMaxFieldWords];
    fieldOut(f, x, plain);
    ZiStatus st = zi_mpa_ensure_words(f.words, a);
    if (st == ZI_ST_OK) {
        std::memcpy(a->words, plain, bytesOf(f.words));
        a->length = f.words;
        st = zi_mpa_normalize(f.words - 1, a);
    }
    zi_mem_wipe(plain, sizeof plain);
    return st;
}

}  // namespace zi::ecp
