// The inverse modulo 2^521 - 1 by divsteps, in batches of 62 on signed 62-bit limbs.
//
// A divstep maps (delta, f, g), f odd, to
//   (1 - delta, g, (g - f) / 2)        when delta > 0 and g is odd,
//   (1 + delta, f, (g + (g mod 2) f) / 2) otherwise;
// from (1, p, a) the steps reach g = 0 and f = +-1 (p is prime) within (49 d + 57) / 17 steps for
// values of d = 521 bits (Bernstein and Yang, theorem 11.2), 1505 steps; 26 batches of 62 run
// 1612 whatever the value, after which g stays 0 and f keeps its sign. The first 62 steps
// depend on the low 62 bits of f and g only: a batch runs them on one word each, tracking the
// matrix (u v; q r) with 2^62 (f', g') = (u f + v g, q f + r g), |u| + |v| and |q| + |r| at
// most 2^62, and then applies it to the whole f and g (the divisions by 2^62 exact) and to d
// and e, which keep f = d a and g = e a (mod p): d' = (u d + v e + m p) / 2^62 with the m below
// 2^62 that makes the sum divisible, m = u d + v e mod 2^62, as p = -1 mod 2^62. In the end
// a^-1 = +-d. Nothing branches on the values: the steps choose by masks.

#include "kernel/ecp/ecp_p521_inverse.h"

#include "base/secure_mem.h"
#include "kernel/ecp/ecp_p521.h"

namespace zi::ecp::p521 {
namespace {

using SignedWide = __int128;

constexpr int kBatchSteps = 62;
constexpr int kBatches = 26;     // 1612 steps, at least the 1505 that 521 bits need
constexpr int kSignedLimbs = 9;  // 9 62-bit limbs: 558 bits, the top one signed
constexpr int kSignedBits = 62;
constexpr std::int64_t kSignedMask = (std::int64_t{1} << kSignedBits) - 1;
constexpr int kPrimeBits = 521;
constexpr int kTopLimbBits = kPrimeBits - kSignedBits * (kSignedLimbs - 1);  // 25 bits of p in the top limb
constexpr int kWordBits = 64;
// d and e grow by at most p a batch from 0 and 1, so |d| < 27 p at the end; 32 p makes the
// result positive before it is reduced.
constexpr std::int64_t kPositiveMultiple = 32;
static_assert(kBatchSteps * kBatches >= (49 * kPrimeBits + 57) / 17 + 1);
static_assert(kBatches + 1 < kPositiveMultiple);

// A signed number as limbs 0 to 7 in [0, 2^62) and a signed top limb (value: the sum of
// limb i times 2^(62 i)).
struct Signed62 {
    std::int64_t v[kSignedLimbs];
};

// The matrix of one batch: 2^62 (f', g') = (u f + v g, q f + r g).
struct Transition {
    std::int64_t u, v, q, r;
};

// 62 divsteps on the low words of f and g, from delta; returns the new delta. Every step runs
// the same instructions: `swap` is all ones for the first case, `odd` for an odd g.
std::int64_t divsteps(std::int64_t delta, std::uint64_t f, std::uint64_t g, Transition* t) {
    std::uint64_t u = 1, v = 0, q = 0, r = 1;
    for (int i = 0; i < kBatchSteps; ++i) {
        const std::uint64_t positive = static_cast<std::uint64_t>((0 - delta) >> 63);  // delta > 0
        const std::uint64_t odd = 0 - (g & 1);
        const std::uint64_t swap = positive & odd;
        // g + f (or g - f when swapping) for an odd g, and the matrix's rows alike.
        const std::uint64_t x = (f ^ swap) - swap, y = (u ^ swap) - swap, z = (v ^ swap) - swap;
        g += x & odd;
        q += y & odd;
        r += z & odd;
        // When swapping, f takes the old g (f + (g - f)), and u and v the old q and r.
        f += g & swap;
        u += q & swap;
        v += r & swap;
        delta = static_cast<std::int64_t>((static_cast<std::uint64_t>(delta) ^ swap) - swap) + 1;
        g >>= 1;  // even: only the low bits matter, and 62 - i of them are still right
        u <<= 1;
        v <<= 1;
    }
    t->u = static_cast<std::int64_t>(u);
    t->v = static_cast<std::int64_t>(v);
    t->q = static_cast<std::int64_t>(q);
    t->r = static_cast<std::int64_t>(r);
    return delta;
}

// (f, g) = (u f + v g, q f + r g) / 2^62, exact: |f| and |g| stay at most p, each limb's sum
// of two products below 2^124 and the carries below 2^63.
void applyToFG(const Transition& t, Signed62* f, Signed62* g) {
    SignedWide cf = static_cast<SignedWide>(t.u) * f->v[0] + static_cast<SignedWide>(t.v) * g->v[0];
    SignedWide cg = static_cast<SignedWide>(t.q) * f->v[0] + static_cast<SignedWide>(t.r) * g->v[0];
    cf >>= kSignedBits;  // the low 62 bits are zero
    cg >>= kSignedBits;
    for (int i = 1; i < kSignedLimbs; ++i) {
        cf += static_cast<SignedWide>(t.u) * f->v[i] + static_cast<SignedWide>(t.v) * g->v[i];
        cg += static_cast<SignedWide>(t.q) * f->v[i] + static_cast<SignedWide>(t.r) * g->v[i];
        f->v[i - 1] = static_cast<std::int64_t>(cf) & kSignedMask;
        g->v[i - 1] = static_cast<std::int64_t>(cg) & kSignedMask;
        cf >>= kSignedBits;
        cg >>= kSignedBits;
    }
    f->v[kSignedLimbs - 1] = static_cast<std::int64_t>(cf);
    g->v[kSignedLimbs - 1] = static_cast<std::int64_t>(cg);
}

// x = (u d + v e - m) / 2^62 + m 2^459 with m = u d + v e mod 2^62 (the same value mod p as
// (u d + v e) / 2^62, since m p = m 2^521 - m), for one row (u, v) of the matrix. |x| is at most
// max(|d|, |e|) + p.
void applyRow(std::int64_t u, std::int64_t v, const Signed62& d, const Signed62& e, Signed62* x) {
    SignedWide c = static_cast<SignedWide>(u) * d.v[0] + static_cast<SignedWide>(v) * e.v[0];
    const std::int64_t m = static_cast<std::int64_t>(c) & kSignedMask;
    c = (c - m) >> kSignedBits;
    for (int i = 1; i < kSignedLimbs; ++i) {
        c += static_cast<SignedWide>(u) * d.v[i] + static_cast<SignedWide>(v) * e.v[i];
        x->v[i - 1] = static_cast<std::int64_t>(c) & kSignedMask;
        c >>= kSignedBits;
    }
    x->v[kSignedLimbs - 1] = static_cast<std::int64_t>(c);
    // m 2^459: bit 459 is bit 25 of limb 7.
    constexpr int kShift = kPrimeBits - kSignedBits - kSignedBits * (kSignedLimbs - 2);
    static_assert(kShift > 0 && kShift < kSignedBits);
    constexpr int kSeven = kSignedLimbs - 2;
    x->v[kSeven] += (m << kShift) & kSignedMask;
    x->v[kSeven + 1] += m >> (kSignedBits - kShift);
    x->v[kSeven + 1] += x->v[kSeven] >> kSignedBits;
    x->v[kSeven] &= kSignedMask;
}

void applyToDE(const Transition& t, Signed62* d, Signed62* e) {
    Signed62 nd, ne;
    applyRow(t.u, t.v, *d, *e, &nd);
    applyRow(t.q, t.r, *d, *e, &ne);
    *d = nd;
    *e = ne;
    zi_mem_wipe(&nd, sizeof nd);
    zi_mem_wipe(&ne, sizeof ne);
}

// Limbs (any signs, each of size below 2^63 - 2^57) carried into limbs 0 to 7 in [0, 2^62) and
// a signed top limb.
void carrySigned(Signed62* x) {
    for (int i = 0; i < kSignedLimbs - 1; ++i) {
        x->v[i + 1] += x->v[i] >> kSignedBits;
        x->v[i] &= kSignedMask;
    }
}

void fromWords(const std::uint64_t* w, Signed62* x) {
    for (int i = 0; i < kSignedLimbs; ++i) {
        const int bit = kSignedBits * i, word = bit / kWordBits, shift = bit % kWordBits;
        std::uint64_t v = w[word] >> shift;
        if (shift + kSignedBits > kWordBits && word + 1 < kInverseWords) v |= w[word + 1] << (kWordBits - shift);
        x->v[i] = static_cast<std::int64_t>(v) & kSignedMask;
    }
}

// Limbs in [0, 2^62) with the top one not negative, value below 2^522, into words.
void toWords(const Signed62& x, std::uint64_t* w) {
    for (int i = 0; i < kInverseWords; ++i) w[i] = 0;
    for (int i = 0; i < kSignedLimbs; ++i) {
        const int bit = kSignedBits * i, word = bit / kWordBits, shift = bit % kWordBits;
        const auto v = static_cast<std::uint64_t>(x.v[i]);
        w[word] |= v << shift;
        if (shift + kSignedBits > kWordBits && word + 1 < kInverseWords) w[word + 1] |= v >> (kWordBits - shift);
    }
}

}  // namespace

void inverseWords(const std::uint64_t* a, std::uint64_t* r) {
    Signed62 f, g, d{}, e{};
    for (int i = 0; i < kSignedLimbs - 1; ++i) f.v[i] = kSignedMask;
    f.v[kSignedLimbs - 1] = (std::int64_t{1} << kTopLimbBits) - 1;  // p
    fromWords(a, &g);
    e.v[0] = 1;
    std::int64_t delta = 1;
    Transition t;
    for (int b = 0; b < kBatches; ++b) {
        delta = divsteps(delta, static_cast<std::uint64_t>(f.v[0]), static_cast<std::uint64_t>(g.v[0]), &t);
        applyToFG(t, &f, &g);
        applyToDE(t, &d, &e);
    }
    // f = +-1 (or p for a = 0, with d = 0): a^-1 = d f. Negated by mask, made positive with
    // 32 p = 32 2^521 - 32 (below 2^527 then), folded once at bit 521 (2^521 = 1), below 2^522.
    const std::int64_t negative = f.v[kSignedLimbs - 1] >> 63;
    for (int i = 0; i < kSignedLimbs; ++i) d.v[i] = (d.v[i] ^ negative) - negative;
    d.v[kSignedLimbs - 1] += kPositiveMultiple << kTopLimbBits;
    d.v[0] -= kPositiveMultiple;
    carrySigned(&d);
    const std::int64_t high = d.v[kSignedLimbs - 1] >> kTopLimbBits;
    d.v[kSignedLimbs - 1] &= (std::int64_t{1} << kTopLimbBits) - 1;
    d.v[0] += high;
    carrySigned(&d);
    std::uint64_t w[kInverseWords], l[kLimbs];
    toWords(d, w);
    toLimbs(w, l);
    settleLimbs(l, r);
    zi_mem_wipe(&f, sizeof f);
    zi_mem_wipe(&g, sizeof g);
    zi_mem_wipe(&d, sizeof d);
    zi_mem_wipe(&e, sizeof e);
    zi_mem_wipe(&t, sizeof t);
    zi_mem_wipe(w, sizeof w);
    zi_mem_wipe(l, sizeof l);
}

}  // namespace zi::ecp::p521
