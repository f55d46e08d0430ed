// The discriminant searches of complex multiplication: admissible discriminants, the
// representation of q by the principal form of discriminant -4D, the orders it allows and the
// near-prime and MOV tests on them.

#include "kernel/ecgen/cm_search.h"

#include "kernel/ecgen/cm_small_primes.h"
#include "kernel/ecgen/mpf_held.h"
#include "kernel/mpa/mpa_prime.h"
#include "kernel/mpa/mpa_sqrt.h"

#include <algorithm>
#include <array>
#include <bit>
#include <numeric>

namespace {

using zi::mpf::Int;
using Signed = ZEL::Scoped<Z_MPA_SIGNED>;

// Looks for a discriminant D and a curve order n = h r, with r prime and h built from primes up to
// X, that passes the MOV test for a field of q elements. Each candidate D goes through cheap
// filters, then through the reduction of a quadratic form, which yields the trace; the resulting
// orders are stripped of small primes and tested. The prime and binary searches share these late
// stages but filter differently, one by residues modulo p, the other by class numbers. Statuses
// such as ZI_CM_ST_NOT_PRINCIPAL and ZI_CM_ST_MOV mean "take the next D"; unexpected ones end the
// search.
constexpr std::uint64_t kTrialDivisionLimit = 9000000;  // the square of the table's bound
// The binary search visits one residue class modulo 8.
constexpr std::uint32_t kDiscriminantStep = 8;
// One block covers 4096 values of D spaced 8 apart, a span of 32768, and takes 16 KiB of stack in
// zi_cm_search_binary.
constexpr std::uint32_t kClassNumberBlock = 4096;

// Field sizes (exclusive upper bounds) and their MOV bounds 5, 6, ... 29.
constexpr std::array<std::int32_t, 25> kMovSizes = {128, 143, 166, 187, 207, 227, 245, 263, 281,
                                                    298, 314, 331, 347, 362, 377, 392, 407, 421,
                                                    435, 449, 463, 476, 489, 502, 513};
constexpr std::uint32_t kFirstMovBound = 5;

bool isZero(const Z_MPA_INT* a) { return a->length == 1 && a->words[0] == 0; }

// Sign 0 means non-negative. Negation elsewhere in the file is sign ^= 1, so the sign has to stay
// 0 or 1.
ZiStatus setSigned(const Z_MPA_INT* magnitude, std::int32_t sign, Z_MPA_SIGNED* s) {
    s->sign = sign;
    return zi_mpa_copy(magnitude, &s->magnitude);
}

ZiStatus setSignedWord(std::uint64_t word, Z_MPA_SIGNED* s) {
    s->sign = 0;
    return zi_mpa_set_word(word, &s->magnitude);
}

// The magnitude is checked too, because flipping the sign of a zero leaves a zero with sign 1.
bool isNegative(const Z_MPA_SIGNED* s) { return s->sign != 0 && !isZero(&s->magnitude); }

// 1 when (p mod s)^((s - 1) / 2) = 1 mod s for the odd prime s.
bool isResidueModSmall(const Z_MPA_INT* p, std::uint64_t s) {
    // Square-and-multiply; s below 2^32 keeps the products within 64 bits. If s divides p the
    // result is 0 and the answer false. With p = 2 mod 7 the exponent is 3: result becomes 2, base
    // 4, then 2 * 4 = 1 mod 7, so 2 is a square.
    std::uint64_t base = 0;
    if (zi_mpa_mod_word(p, s, &base) != ZI_ST_OK) return false;
    std::uint64_t result = 1;
    for (std::uint64_t e = (s - 1) / 2; e != 0; e >>= 1) {
        if (e & 1) result = result * base % s;
        base = base * base % s;
    }
    return result == 1;
}

// Once s^2 exceeds n no divisor can remain, so the table loop can stop early. Beyond the table
// only odd numbers are tried, which requires kSmallPrimeBound to be even.
bool isPrimeWord(std::uint64_t n) {
    if (n < 2) return false;
    for (const std::uint32_t s : zi::cm::smallPrimes()) {
        if (static_cast<std::uint64_t>(s) * s > n) return true;
        if (n % s == 0) return n == s;
    }
    for (std::uint64_t s = zi::cm::kSmallPrimeBound + 1; s * s <= n; s += 2) {
        if (n % s == 0) return false;
    }
    return true;
}

}  // namespace

// The result is 5 plus the index of the first size above bits: 256 bits stop at 263, index 7, and
// give 12. From 513 bits on the table is exhausted and bits^2 / 8 takes over, 32896 for 513.
std::uint32_t zi_cm_mov_bound(std::int32_t bits) {
    for (std::size_t i = 0; i < kMovSizes.size(); ++i) {
        if (bits < kMovSizes[i]) return kFirstMovBound + static_cast<std::uint32_t>(i);
    }
    return static_cast<std::uint32_t>(bits) * static_cast<std::uint32_t>(bits) / 8;
}

// A zero argument is neutral, which zi_cm_class_number relies on when it passes 2i = 0: (4, 0, 6)
// gives 2.
std::uint64_t zi_gcd3(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
    auto gcd = [](std::uint64_t x, std::uint64_t y) {
        while (y != 0) {
            const std::uint64_t t = x % y;
            x = y;
            y = t;
        }
        return x;
    };
    return gcd(a == 0 ? b : gcd(a, b), c);
}

// The answer is exact as long as every prime whose square is at most D is in the table.
int zi_cm_is_squarefree(std::uint32_t D) {
    for (const std::uint32_t s : zi::cm::smallPrimes()) {
        const std::uint64_t square = static_cast<std::uint64_t>(s) * s;
        if (square > D) break;
        if (D % square == 0) return 0;
    }
    return 1;
}

ZiStatus zi_cm_is_prime(const Z_MPA_INT* n, int* result, const Z_CANCEL_CB* callback) {
    // Below the limit the prime table settles the question exactly; larger numbers get a
    // probabilistic test.
    if (n->length == 1 && n->words[0] < kTrialDivisionLimit) {
        *result = isPrimeWord(n->words[0]) ? 1 : 0;
        return ZI_ST_OK;
    }
    // The test receives a local copy, so the caller's const callback structure is not handed on
    // for writing.
    Z_CANCEL_CB copy{};
    if (callback != nullptr) copy = *callback;
    return zi_mpa_is_probable_prime(n, result, callback != nullptr ? &copy : nullptr);
}

// zi_cm_near_prime rejects any r below Y, so h = n / r is limited by how many multiples of Y fit
// below the top of the Hasse interval p + 1 +/- 2 sqrt(p). The result is a when a Y lies in the
// interval and (a + 1) Y lies above it, and 4 when no a up to 3 fits.
ZiStatus zi_cm_max_cofactor(const Z_MPA_INT* p, const Z_MPA_INT* Y, std::int32_t* k) {
    *k = 4;
    Z_MEM* mem = p->memory;
    Int pPlusOne(mem), fourP(mem), multiple(mem), next(mem), gap(mem), square(mem);
    // A failed step keeps k = 4 and still reports success. The residue classes that
    // zi_cm_next_discriminant allows for 4 contain those for smaller k, so the search gets longer
    // but loses no candidate.
    if (zi_mpa_copy(p, pPlusOne.get()) || zi_mpa_add_word(1, pPlusOne.get()) || zi_mpa_copy(p, fourP.get()) ||
        zi_mpa_lshift(2, fourP.get())) {
        return ZI_ST_OK;
    }
    // (x - (p + 1))^2 compared with 4p.
    auto squaredGap = [&](const Z_MPA_INT* x, int* cmpToFourP) -> bool {
        // Magnitudes are unsigned, so the smaller is taken from the larger. Comparing squares
        // avoids computing sqrt(p).
        const bool above = zi_mpa_cmp(x, pPlusOne.get()) > 0;
        const ZiStatus rc = above ? zi_mpa_sub(x, pPlusOne.get(), gap.get()) : zi_mpa_sub(pPlusOne.get(), x, gap.get());
        if (rc || zi_mpa_square(gap.get(), square.get())) return false;
        *cmpToFourP = zi_mpa_cmp(square.get(), fourP.get());
        return true;
    };
    // For p = 101 the test is (x - 102)^2 <= 404. With Y = 50, a = 1 fails as 52^2 = 2704, while a
    // = 2 has 100 inside and 150 outside, so k = 2.
    for (std::uint64_t a = 1; a <= 3; ++a) {
        Int word(mem);
        if (zi_mpa_set_word(a, word.get()) || zi_mpa_mul(Y, word.get(), multiple.get()) ||
            zi_mpa_set_word(a + 1, word.get()) || zi_mpa_mul(Y, word.get(), next.get())) {
            return ZI_ST_OK;
        }
        int inside = 0, outside = 0;
        if (!squaredGap(multiple.get(), &inside) || !squaredGap(next.get(), &outside)) return ZI_ST_OK;
        if (inside <= 0 && zi_mpa_cmp(next.get(), pPlusOne.get()) > 0 && outside > 0) {
            *k = static_cast<std::int32_t>(a);
            return ZI_ST_OK;
        }
    }
    return ZI_ST_OK;
}

// Steps from current to the next D in an admissible class modulo 8; current = 0 starts the
// sequence. For p = 7 mod 8 and k = 4 the mask has bits 3, 6 and 7, so the sequence runs 3, 6, 7,
// 11, and so on.
ZiStatus zi_cm_next_discriminant(std::int32_t k, std::uint32_t current, const Z_MPA_INT* p, std::uint32_t* next) {
    if (current > ZI_CM_PRIME_D_LIMIT) return ZI_CM_ST_NO_DISCRIMINANT;
    const std::uint32_t g = static_cast<std::uint32_t>(p->words[0] & 7);
    // Even p has no entry in the tables. Every odd g has a non-empty mask, so the search for d
    // below ends within eight steps.
    if ((g & 1) == 0) return ZI_CM_ST_RULE;
    // Bit r set: D = r mod 8 is admissible.
    std::uint32_t classes = 0;
    if (k == 1) {
        classes = 1u << 3;
    } else if (k == 2 || k == 3) {
        constexpr std::uint32_t kByG[8] = {0, 0b01101110, 0, 0b00001100, 0, 0b00101010, 0, 0b01001000};
        classes = kByG[g];
    } else {
        constexpr std::uint32_t kByG[8] = {0, 0xFF, 0, 0b10001100, 0, 0b10101010, 0, 0b11001000};
        classes = kByG[g];
    }
    // A non-zero current must itself be admissible; a value from another p or k is refused instead
    // of silently continued.
    if (current != 0 && (classes & (1u << (current & 7))) == 0) return ZI_CM_ST_RULE;
    std::uint32_t d = current + 1;
    while ((classes & (1u << (d & 7))) == 0) ++d;
    *next = d;
    return ZI_ST_OK;
}

// If p or 4p equals t^2 + D v^2, then p is a square modulo each odd prime dividing D, so one
// failure rules D out before any form is reduced. D = 30 leaves 15 after the 2 is removed, p is
// tested modulo 3 and 5, and rest = 1 ends the loop at 7.
ZiStatus zi_cm_check_prime_factors(std::uint32_t D, const Z_MPA_INT* p) {
    if (D < 4) return ZI_ST_OK;
    std::uint64_t rest = D;
    // Each prime is divided out once, which is enough for a squarefree D.
    if (rest % 2 == 0) rest /= 2;
    for (const std::uint32_t s : zi::cm::smallPrimes()) {
        if (s == 2) continue;
        if (s > rest) return ZI_ST_OK;
        if (rest % s == 0) {
            if (!isResidueModSmall(p, s)) return ZI_MPA_ST_NOT_A_SQUARE;
            rest /= s;
        }
    }
    for (std::uint64_t s = zi::cm::kSmallPrimeBound + 1; s <= rest; s += 2) {
        if (rest % s != 0 || !isPrimeWord(s)) continue;
        if (!isResidueModSmall(p, s)) return ZI_MPA_ST_NOT_A_SQUARE;
        rest /= s;
    }
    return ZI_ST_OK;
}

// Starts from the form (A, B, C) = (q, x, C), where x is a square root of -D modulo q, and reduces
// it while tracking the vector (U, V). Throughout, AC - B^2 = D and A U^2 + 2B U V + C V^2 = q.
// Ending at A = 1 means B = 0 and q = U^2 + D V^2; ending at A = 4 gives 4p = (4U + B V)^2 + D
// V^2. Here q is p for m = 0 and 2^(m + 2) otherwise, when p supplies just the memory. U, V and B
// are overwritten even if the form is not principal; w is set on success alone.
ZiStatus zi_cm_represent(std::uint32_t D, std::int32_t m, const Z_MPA_INT* p, Z_MPA_SIGNED* U, Z_MPA_SIGNED* V,
                         std::int32_t* w, Z_MPA_SIGNED* B) {
    Z_MEM* mem = p->memory;
    Int q(mem), minusD(mem), x(mem), t(mem);
    Signed A(mem), C(mem), delta(mem), s1(mem), s2(mem), s3(mem), twoC(mem), dS(mem);
    if (ZiStatus rc = zi_mpa_set_word(D, t.get())) return rc;
    if (m == 0) {
        if (ZiStatus rc = zi_mpa_copy(p, q.get())) return rc;
        // The subtraction is unsigned, so D has to be smaller than q.
        if (ZiStatus rc = zi_mpa_sub(q.get(), t.get(), minusD.get())) return rc;
        if (ZiStatus rc = zi_mpa_sqrt_mod(minusD.get(), q.get(), x.get())) return rc;
    } else {
        if (ZiStatus rc = zi_mpa_set_pow2(m + 2, q.get())) return rc;
        if (ZiStatus rc = zi_mpa_sub(q.get(), t.get(), minusD.get())) return rc;
        if (ZiStatus rc = zi_mpa_sqrt_mod_pow2(minusD.get(), m + 2, x.get())) return rc;
    }
    // (A, B, C) = (q, x, (x^2 + D) / q): B^2 - AC = -D.
    if (ZiStatus rc = setSigned(q.get(), 0, A.get())) return rc;
    if (ZiStatus rc = setSigned(x.get(), 0, B)) return rc;
    if (ZiStatus rc = zi_mpa_square(x.get(), minusD.get())) return rc;
    if (ZiStatus rc = zi_mpa_add_word(D, minusD.get())) return rc;
    // The division is exact because x^2 = -D modulo q. B already holds the root, so x is free to
    // take the quotient C.
    if (ZiStatus rc = zi_mpa_divmod(minusD.get(), q.get(), x.get(), t.get())) return rc;
    if (ZiStatus rc = setSigned(x.get(), 0, C.get())) return rc;
    // (1, 0) gives the starting form the value q, which each step below preserves.
    if (ZiStatus rc = setSignedWord(1, U)) return rc;
    if (ZiStatus rc = setSignedWord(0, V)) return rc;
    for (;;) {
        // Reduced once |2B| <= A <= C.
        if (ZiStatus rc = zi_mpa_copy(&B->magnitude, &twoC->magnitude)) return rc;
        if (ZiStatus rc = zi_mpa_lshift(1, &twoC->magnitude)) return rc;
        if (zi_mpa_cmp(&A->magnitude, &twoC->magnitude) >= 0 && zi_mpa_cmp(&C->magnitude, &A->magnitude) >= 0) break;
        // delta = floor((2B + C) / 2C)
        if (ZiStatus rc = zi_mpa_signed_add(B, B, s1.get())) return rc;
        if (ZiStatus rc = zi_mpa_signed_add(s1.get(), C.get(), s2.get())) return rc;
        if (ZiStatus rc = zi_mpa_signed_add(C.get(), C.get(), twoC.get())) return rc;
        if (ZiStatus rc = zi_mpa_signed_divmod(s2.get(), twoC.get(), delta.get(), s3.get())) return rc;
        // C' = A - 2 delta B + delta^2 C
        if (ZiStatus rc = zi_mpa_signed_mul(delta.get(), B, s1.get())) return rc;
        if (ZiStatus rc = zi_mpa_signed_add(s1.get(), s1.get(), s2.get())) return rc;
        if (ZiStatus rc = zi_mpa_signed_sub(A.get(), s2.get(), s3.get())) return rc;
        if (ZiStatus rc = zi_mpa_signed_mul(delta.get(), C.get(), dS.get())) return rc;
        if (ZiStatus rc = zi_mpa_signed_mul(delta.get(), dS.get(), s1.get())) return rc;
        if (ZiStatus rc = zi_mpa_signed_add(s3.get(), s1.get(), s2.get())) return rc;
        // B' = delta C - B; A' = C
        if (ZiStatus rc = zi_mpa_signed_sub(dS.get(), B, s1.get())) return rc;
        if (ZiStatus rc = zi_mpa_signed_copy(s1.get(), B)) return rc;
        // A must take the old C before C is replaced, and the new C was computed while the old A
        // and B were still there.
        if (ZiStatus rc = zi_mpa_signed_copy(C.get(), A.get())) return rc;
        if (ZiStatus rc = zi_mpa_signed_copy(s2.get(), C.get())) return rc;
        // (U, V) = (delta U + V, -U)
        if (ZiStatus rc = zi_mpa_signed_mul(delta.get(), U, s1.get())) return rc;
        if (ZiStatus rc = zi_mpa_signed_add(s1.get(), V, s2.get())) return rc;
        // The new U sits in s2, so V can take the old U first; reversing the two copies would lose
        // it.
        if (ZiStatus rc = zi_mpa_signed_copy(U, V)) return rc;
        V->sign ^= 1;
        if (ZiStatus rc = zi_mpa_signed_copy(s2.get(), U)) return rc;
    }
    const bool aIsWord = A->magnitude.length == 1;
    const std::uint64_t a = A->magnitude.words[0];
    // For D = 11 the form with A = 4 reduces further to (3, +/-1, 4), so the outer coefficients
    // are swapped back and (U, V) becomes (V, -U) with B negated. For p = 23, (3, 1, 4) with (-1,
    // -2) turns into (4, -1, 3) with (-2, 1), so the trace is |-8 - 1| = 9 and 4 * 23 = 81 + 11.
    if (D == 11 && aIsWord && a == 3) {
        if (ZiStatus rc = zi_mpa_signed_copy(U, s1.get())) return rc;
        if (ZiStatus rc = zi_mpa_signed_copy(V, U)) return rc;
        if (ZiStatus rc = zi_mpa_signed_copy(s1.get(), V)) return rc;
        V->sign ^= 1;
        B->sign ^= 1;
        if (ZiStatus rc = zi_mpa_signed_copy(A.get(), s1.get())) return rc;
        if (ZiStatus rc = zi_mpa_signed_copy(C.get(), A.get())) return rc;
        if (ZiStatus rc = zi_mpa_signed_copy(s1.get(), C.get())) return rc;
    }
    // A multi-word A is mapped to 0, which matches neither accepted value. A = 4 counts for prime
    // fields only.
    const std::uint64_t reduced = A->magnitude.length == 1 ? A->magnitude.words[0] : 0;
    if (reduced == 1 || (m == 0 && reduced == 4)) {
        *w = static_cast<std::int32_t>(reduced);
        return ZI_ST_OK;
    }
    return ZI_CM_ST_NOT_PRINCIPAL;
}

// Moves prime factors up to X from r to h, keeping h r = n. With X = 10 and Y = 50, n = 1212 gives
// h = 12 and r = 101. h and r are changed during the work, so they hold no result when the status
// is ZI_CM_ST_NOT_NEAR_PRIME.
ZiStatus zi_cm_near_prime(const Z_MPA_INT* n, std::uint32_t X, const Z_MPA_INT* upper, const Z_MPA_INT* Y,
                          Z_MPA_INT* h, Z_MPA_INT* r) {
    Z_MEM* mem = n->memory;
    Int quotient(mem), hs(mem), sNum(mem);
    if (ZiStatus rc = zi_mpa_copy(n, r)) return rc;
    if (ZiStatus rc = zi_mpa_set_word(1, h)) return rc;
    auto divideOut = [&](std::uint64_t s) -> ZiStatus {
        for (;;) {
            std::uint64_t rest = 0;
            if (ZiStatus rc = zi_mpa_mod_word(r, s, &rest)) return rc;
            // Zero is divisible by every s and would keep the loop running for ever.
            if (rest != 0 || isZero(r)) return ZI_ST_OK;
            if (ZiStatus rc = zi_mpa_set_word(s, sNum.get())) return rc;
            Int remainder(mem);
            if (ZiStatus rc = zi_mpa_divmod(r, sNum.get(), quotient.get(), remainder.get())) return rc;
            // r can only shrink from here, so falling below Y settles the matter without a
            // primality test.
            if (zi_mpa_cmp(quotient.get(), Y) < 0) return ZI_CM_ST_NOT_NEAR_PRIME;
            if (ZiStatus rc = zi_mpa_copy(quotient.get(), r)) return rc;
            if (ZiStatus rc = zi_mpa_mul(h, sNum.get(), hs.get())) return rc;
            if (ZiStatus rc = zi_mpa_copy(hs.get(), h)) return rc;
        }
    };
    for (const std::uint32_t s : zi::cm::smallPrimes()) {
        if (s > X) break;
        if (ZiStatus rc = divideOut(s)) return rc;
    }
    // Composite s do no harm here, as their prime factors have already been removed from r.
    for (std::uint64_t s = zi::cm::kSmallPrimeBound + 1; s <= X; s += 2) {
        if (ZiStatus rc = divideOut(s)) return rc;
    }
    if (zi_mpa_cmp(r, upper) > 0) return ZI_CM_ST_NOT_NEAR_PRIME;
    int prime = 0;
    if (ZiStatus rc = zi_cm_is_prime(r, &prime, nullptr)) return rc;
    return prime ? ZI_ST_OK : ZI_CM_ST_NOT_NEAR_PRIME;
}

// Computes q^i modulo r for i = 1 to T and rejects r when a power equals 1, since q then has a
// small order modulo r. For q = 2 and r = 7 the powers are 2, 4, 1, so any T from 3 on rejects. T
// = 0 checks nothing.
ZiStatus zi_cm_mov_check(std::uint32_t T, const Z_MPA_INT* q, const Z_MPA_INT* r) {
    Z_MEM* mem = r->memory;
    Int base(mem), power(mem), product(mem);
    if (ZiStatus rc = zi_mpa_mod(q, r, base.get())) return rc;
    if (ZiStatus rc = zi_mpa_copy(base.get(), power.get())) return rc;
    for (std::uint32_t i = 1; i <= T; ++i) {
        if (power->length == 1 && power->words[0] == 1) return ZI_CM_ST_MOV;
        if (ZiStatus rc = zi_mpa_mod_mul(power.get(), base.get(), r, product.get())) return rc;
        if (ZiStatus rc = zi_mpa_copy(product.get(), power.get())) return rc;
    }
    return ZI_ST_OK;
}

// t is the absolute value of the trace, so both signs are tried: p + 1 - t first, then p + 1 + t.
// The first order that passes both tests wins and leaves its factors in h and r. If both fail, the
// status belongs to the second side.
ZiStatus zi_cm_try_trace(const Z_MPA_INT* pPlusOne, const Z_MPA_INT* t, std::uint32_t X, const Z_MPA_INT* twoP,
                         const Z_MPA_INT* Y, std::uint32_t T, Z_MPA_INT* h, Z_MPA_INT* r) {
    Z_MEM* mem = pPlusOne->memory;
    Int n(mem), p(mem);
    if (ZiStatus rc = zi_mpa_copy(pPlusOne, p.get())) return rc;
    if (ZiStatus rc = zi_mpa_sub_word(1, p.get())) return rc;
    ZiStatus last = ZI_CM_ST_NO_ORDER;
    for (int side = 0; side < 2; ++side) {
        if (side == 0) {
            // p + 1 - 1 would be p itself: an anomalous curve.
            if (t->length == 1 && t->words[0] == 1) continue;
            // The difference must stay positive, as the subtraction is unsigned.
            if (zi_mpa_cmp(t, pPlusOne) >= 0) continue;
            if (ZiStatus rc = zi_mpa_sub(pPlusOne, t, n.get())) return rc;
        } else if (ZiStatus rc = zi_mpa_add(pPlusOne, t, n.get())) {
            return rc;
        }
        ZiStatus rc = zi_cm_near_prime(n.get(), X, twoP, Y, h, r);
        if (rc == ZI_CM_ST_NOT_NEAR_PRIME) {
            last = ZI_CM_ST_NO_ORDER;
            continue;
        }
        if (rc) return rc;
        rc = zi_cm_mov_check(T, p.get(), r);
        if (rc == ZI_ST_OK) return ZI_ST_OK;
        if (rc != ZI_CM_ST_MOV) return rc;
        last = rc;
    }
    return last;
}

// Lists the traces that curves with this D can have. The general case has one up to sign, while D
// = 1 and D = 3 have extra twists with two and three. A trace that yields no usable order moves on
// to the next one; success or a real error returns at once.
ZiStatus zi_cm_try_orders(std::uint32_t D, const Z_MPA_INT* p, const Z_CM_REPRESENTATION* rep, std::uint32_t X,
                          const Z_MPA_INT* twoP, const Z_MPA_INT* Y, std::uint32_t T, Z_MPA_INT* h, Z_MPA_INT* r) {
    Z_MEM* mem = p->memory;
    Int pPlusOne(mem), trace(mem);
    Signed s1(mem), s2(mem), k(mem);
    if (ZiStatus rc = zi_mpa_copy(p, pPlusOne.get())) return rc;
    if (ZiStatus rc = zi_mpa_add_word(1, pPlusOne.get())) return rc;
    auto tryMagnitude = [&](const Z_MPA_INT* magnitude, int doubled) -> ZiStatus {
        if (ZiStatus rc = zi_mpa_copy(magnitude, trace.get())) return rc;
        if (doubled) {
            if (ZiStatus rc = zi_mpa_lshift(1, trace.get())) return rc;
        }
        return zi_cm_try_trace(pPlusOne.get(), trace.get(), X, twoP, Y, T, h, r);
    };
    auto skippable = [](ZiStatus rc) { return rc == ZI_CM_ST_NO_ORDER || rc == ZI_CM_ST_MOV; };
    if (D == 1) {
        // For p = 13 = 3^2 + 2^2 the traces are +/-6 and +/-4, and the orders to try are 8, 20, 10
        // and 18.
        ZiStatus rc = tryMagnitude(&rep->U->magnitude, 1);
        if (!skippable(rc)) return rc;
        return tryMagnitude(&rep->V->magnitude, 1);
    }
    if (D == 3) {
        ZiStatus rc = tryMagnitude(&rep->U->magnitude, 1);
        if (!skippable(rc)) return rc;
        // For p = 7 with U = 2 and V = -1 the magnitudes are 2U = 4, |U + 3V| = 1 and |U - 3V| =
        // 5. They lead to the orders 4, 12, 9, 3 and 13, with 7 skipped as anomalous.
        if (ZiStatus e = setSignedWord(3, k.get())) return e;
        if (ZiStatus e = zi_mpa_signed_mul(k.get(), rep->V, s1.get())) return e;
        if (ZiStatus e = zi_mpa_signed_add(rep->U, s1.get(), s2.get())) return e;
        rc = tryMagnitude(&s2->magnitude, 0);
        if (!skippable(rc)) return rc;
        if (ZiStatus e = zi_mpa_signed_sub(rep->U, s1.get(), s2.get())) return e;
        return tryMagnitude(&s2->magnitude, 0);
    }
    if (rep->w == 1) return tryMagnitude(&rep->U->magnitude, 1);
    // w = 4: |4U + B V|
    if (ZiStatus e = setSignedWord(4, k.get())) return e;
    if (ZiStatus e = zi_mpa_signed_mul(k.get(), rep->U, s1.get())) return e;
    if (ZiStatus e = zi_mpa_signed_mul(rep->B, rep->V, k.get())) return e;
    // The signs of U, B and V matter for this sum, so it is formed with signed numbers and reduced
    // to its magnitude afterwards.
    if (ZiStatus e = zi_mpa_signed_add(s1.get(), k.get(), s2.get())) return e;
    return tryMagnitude(&s2->magnitude, 0);
}

// D is both input and output: the search begins after the value passed in, so a call with the last
// D found continues from there. D moves forward with each candidate, including those that fail.
ZiStatus zi_cm_search_prime(const Z_MPA_INT* p, std::uint32_t X, const Z_MPA_INT* twoP, const Z_MPA_INT* Y,
                            std::uint32_t T, std::uint32_t* D, std::int32_t* w, Z_MPA_INT* h, Z_MPA_INT* r,
                            const Z_CANCEL_CB* callback) {
    Z_MEM* mem = p->memory;
    std::int32_t k = 4;
    if (ZiStatus rc = zi_cm_max_cofactor(p, Y, &k)) return rc;
    Int minusD(mem), exponent(mem), power(mem);
    Signed U(mem), V(mem), B(mem);
    if (ZiStatus rc = zi_mpa_shr1_into(p, exponent.get())) return rc;  // (p - 1) / 2 for odd p
    for (;;) {
        if (zi_cancel_cb_poll(callback)) return ZI_MPA_ST_CANCELLED;
        if (ZiStatus rc = zi_cm_next_discriminant(k, *D, p, D)) return rc;
        if (!zi_cm_is_squarefree(*D)) continue;
        // -D must be a square modulo p.
        if (ZiStatus rc = zi_mpa_set_word(*D, power.get())) return rc;
        if (ZiStatus rc = zi_mpa_sub(p, power.get(), minusD.get())) return rc;
        if (ZiStatus rc = zi_mpa_mod_exp(minusD.get(), exponent.get(), p, power.get())) return rc;
        if (!(power->length == 1 && power->words[0] == 1)) continue;
        ZiStatus rc = zi_cm_check_prime_factors(*D, p);
        if (rc == ZI_MPA_ST_NOT_A_SQUARE) continue;
        if (rc) return rc;
        rc = zi_cm_represent(*D, 0, p, U.get(), V.get(), w, B.get());
        if (rc == ZI_CM_ST_NOT_PRINCIPAL) continue;
        if (rc) return rc;
        const Z_CM_REPRESENTATION rep{U.get(), V.get(), *w, B.get()};
        rc = zi_cm_try_orders(*D, p, &rep, X, twoP, Y, T, h, r);
        if (rc == ZI_CM_ST_NO_ORDER || rc == ZI_CM_ST_MOV) continue;
        return rc;
    }
}

// Counts primitive reduced forms (A, 2i, C) with A C = i^2 + D and 2i <= A <= C; these conditions
// give 3i^2 <= D. For D = 11, i = 0 yields (1, 0, 11), and i = 1 yields (3, +/-2, 4) while (2, 2,
// 6) is dropped for its common factor, so the count is 3.
std::uint32_t zi_cm_class_number(std::uint32_t D) {
    std::uint32_t count = 0;
    for (std::uint64_t i = 0; 3 * i * i <= D; ++i) {
        const std::uint64_t norm = i * i + D;
        for (std::uint64_t A = i == 0 ? 1 : 2 * i; A * A <= norm; ++A) {
            if (norm % A != 0) continue;
            const std::uint64_t C = norm / A;
            if (zi_gcd3(A, 2 * i, C) != 1) continue;
            // i and -i give two different forms, except on the boundary A = 2i or A = C, where
            // they are equivalent, and at i = 0.
            count += (i > 0 && A != C && A != 2 * i) ? 2 : 1;
        }
    }
    return count;
}

// Gives the same counts as zi_cm_class_number for D = first + 8k, but fixes A and i and steps
// directly to the k where A divides i^2 + D. counts must have room for count entries.
void zi_cm_class_numbers_step8(std::uint32_t first, std::uint32_t count, std::uint32_t* counts) {
    for (std::uint32_t k = 0; k < count; ++k) counts[k] = 0;
    // Returning here also keeps count - 1 from wrapping around below.
    if (count == 0) return;
    const std::uint64_t last = first + std::uint64_t{kDiscriminantStep} * (count - 1);
    // A reduced form has 2i <= A <= C, so A^2 <= A C = i^2 + D <= A^2 / 4 + D: A^2 <= 4 D / 3.
    std::uint64_t maxA = 1;
    while (3 * (maxA + 1) * (maxA + 1) <= 4 * last) ++maxA;
    for (std::uint64_t A = 1; A <= maxA; ++A) {
        // D = first + 8k with A | i^2 + D: 8k = t mod A, solvable when g = gcd(8, A) divides t,
        // and then k runs through one class modulo A / g.
        const std::uint64_t g = std::gcd(std::uint64_t{kDiscriminantStep}, A);
        const std::uint64_t period = A / g;
        // For A = 6, g = 2, so the period is 3 and the unit 4, whose inverse modulo 3 is 1. With
        // first = 7 and i = 1, t = 4 gives k = 2: D = 23 and 1 + 23 = 6 * 4.
        const std::uint64_t unit = kDiscriminantStep / g;  // prime to the period
        std::uint64_t inverse = 0;
        while (period > 1 && unit * inverse % period != 1) ++inverse;
        const std::uint64_t firstRest = first % A;
        const bool evenA = (A & 1) == 0;
        const std::uint64_t oddA = A >> std::countr_zero(A);
        std::uint64_t square = 0;  // i^2 mod A, kept from (i - 1)^2 + 2i - 1
        for (std::uint64_t i = 0; 2 * i <= A; ++i) {
            if (i > 0) {
                square += 2 * i - 1;
                while (square >= A) square -= A;
            }
            const std::uint64_t base = i * i + first;
            std::uint64_t rest = square + firstRest;
            if (rest >= A) rest -= A;
            const std::uint64_t t = rest == 0 ? 0 : A - rest;  // -(i^2 + first) mod A
            if (t % g != 0) continue;
            std::uint64_t k = t / g * inverse % period;
            // C >= A needs i^2 + D >= A^2.
            if (A * A > base) {
                // Rounds up to the first k with C >= A, then moves k there in whole periods so
                // divisibility holds. Continuing A = 6, i = 1, first = 7: least = 35 / 8 = 4, k
                // goes from 2 to 5, and D = 47 gives C = 48 / 6 = 8.
                const std::uint64_t least = (A * A - base + kDiscriminantStep - 1) / kDiscriminantStep;
                if (k < least) k += (least - k + period - 1) / period * period;
            }
            if (k >= count) continue;
            // gcd(A, 2i, C) = 1: C odd when A is even, and prime to the odd part of gcd(A, i).
            const std::uint64_t oddCommon = std::gcd(oddA, i);
            // Each step adds 8 period = 8 A / g to D, so 8 / g to C.
            std::uint64_t C = (base + kDiscriminantStep * k) / A;
            for (; k < count; k += period, C += unit) {
                if (evenA && (C & 1) == 0) continue;
                if (oddCommon != 1 && std::gcd(oddCommon, C) != 1) continue;
                counts[k] += (i > 0 && A != C && A != 2 * i) ? 2 : 1;
            }
        }
    }
}

// Rounds 3m^2 / 4 down to a multiple of 8 and adds 7, so the start is 7 modulo 8 and not below
// 3m^2 / 4. m = 163 gives 19926, then 19927.
std::uint32_t zi_cm_binary_first_discriminant(std::int32_t m) {
    const std::uint32_t d = static_cast<std::uint32_t>(3 * m * m / 4);
    return d - (d % 8) + 7;
}

// Tries D = 7 modulo 8 in rising order from a start fixed by m. Here 2^(m + 2) = U^2 + D V^2, so U
// itself is the trace, without the doubling of the prime case. D is written on success alone,
// unlike in zi_cm_search_prime.
ZiStatus zi_cm_search_binary(std::int32_t m, std::uint32_t X, const Z_MPA_INT* q, const Z_MPA_INT* Y,
                             std::uint32_t T, std::uint32_t* D, Z_MPA_INT* h, Z_MPA_INT* r,
                             const Z_CANCEL_CB* callback) {
    Z_MEM* mem = q->memory;
    Signed U(mem), V(mem), B(mem);
    Int n(mem);
    std::int32_t w = 0;
    // Class numbers come a block of discriminants at a time: one by one each costs about D/3
    // trial divisions, a block about one step per form found.
    std::array<std::uint32_t, kClassNumberBlock> classNumbers{};
    std::uint32_t blockFirst = 0;
    std::uint32_t blockCount = 0;
    for (std::uint32_t d = zi_cm_binary_first_discriminant(m);; d += kDiscriminantStep) {
        if (zi_cancel_cb_poll(callback)) return ZI_MPA_ST_CANCELLED;
        if (d >= ZI_CM_BINARY_D_LIMIT) return ZI_CM_ST_NO_DISCRIMINANT;
        if (!zi_cm_is_squarefree(d)) continue;
        // Blocks start at whichever squarefree d first falls outside the last one. d always moves
        // by 8, so the index (d - blockFirst) / 8 is exact.
        if (blockCount == 0 || d - blockFirst >= kDiscriminantStep * blockCount) {
            blockFirst = d;
            // The rounded-up quotient counts the d still below the limit: with 17 left, the
            // offsets 0, 8 and 16 give 3 entries.
            blockCount = std::min<std::uint32_t>(kClassNumberBlock,
                                                 (ZI_CM_BINARY_D_LIMIT - d + kDiscriminantStep - 1) / kDiscriminantStep);
            zi_cm_class_numbers_step8(blockFirst, blockCount, classNumbers.data());
        }
        // A table lookup decides this, so it stands before the form reduction and the primality
        // test.
        if (classNumbers[(d - blockFirst) / kDiscriminantStep] % static_cast<std::uint32_t>(m) != 0) continue;
        if (zi_cancel_cb_poll(callback)) return ZI_MPA_ST_CANCELLED;
        ZiStatus rc = zi_cm_represent(d, m, q, U.get(), V.get(), &w, B.get());
        if (rc == ZI_CM_ST_NOT_PRINCIPAL) continue;
        if (rc) return rc;
        const Z_MPA_INT* u = &U->magnitude;
        // With U odd, n is even, so a large prime r can be at most n / 2.
        if ((u->words[0] & 1) == 0) continue;
        // n = 2^m + 1 -/+ U, the sign chosen by bit 1 of U.
        if (ZiStatus e = zi_mpa_copy(q, n.get())) return e;
        if (ZiStatus e = zi_mpa_add_word(1, n.get())) return e;
        const bool subtract = ((u->words[0] >> 1) & 1) == 0;
        const bool negative = isNegative(U.get());
        // u is the magnitude, so a negative U reverses the operation: for U = -5 the choice is to
        // subtract, and 5 is added.
        if (subtract != negative) {
            if (ZiStatus e = zi_mpa_sub(n.get(), u, n.get())) return e;
        } else if (ZiStatus e = zi_mpa_add_to(u, n.get())) {
            return e;
        }
        // zi_cm_near_prime takes no callback, so this is the last chance to cancel before the
        // primality test.
        if (zi_cancel_cb_poll(callback)) return ZI_MPA_ST_CANCELLED;
        rc = zi_cm_near_prime(n.get(), X, q, Y, h, r);
        if (rc == ZI_CM_ST_NOT_NEAR_PRIME) continue;
        if (rc) return rc;
        // The field size q = 2^m takes the place that p has in the prime search.
        rc = zi_cm_mov_check(T, q, r);
        if (rc == ZI_CM_ST_MOV) continue;
        if (rc) return rc;
        *D = d;
        return ZI_ST_OK;
    }
}
