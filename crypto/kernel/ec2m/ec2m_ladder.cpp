// The Montgomery ladder of Lopez and Dahab for secret scalars: x-only projective coordinates
// (x = X/Z), every step one addition and one doubling whatever the bit, the pair swapped by
// masks, and y recovered from P at the end. The scalar is widened to k + n or k + 2n, whichever
// has bit bits(n) set, so the ladder always runs bits(n) steps from the same start.

#include "kernel/ec2m/ec2m_mul.h"

#include "kernel/ec2m/ec2m_field_ops.h"
#include "kernel/gf2m/gf2m_ct.h"

#include "base/mem.h"
#include "base/secure_mem.h"

#include <vector>

using zi::ec2m::FieldChain;

namespace {

constexpr int kWordBits = 64;

// All ones when the element is zero, else 0, without a branch on its value.
std::uint64_t zeroMask(const Z_GF2M_ELEM* e) {
    std::uint64_t any = 0;
    for (std::int32_t i = 0; i < zi_gf2m_words_for_bits(e->bits); ++i) any |= e->words[i];
    // any | -any has its top bit set exactly when any is not zero.
    return ((any | (std::uint64_t{0} - any)) >> (kWordBits - 1)) - 1;
}

void swapMasked(std::uint64_t mask, Z_GF2M_ELEM* a, Z_GF2M_ELEM* b) {
    for (std::int32_t i = 0; i < zi_gf2m_words_for_bits(a->bits); ++i) {
        const std::uint64_t d = (a->words[i] ^ b->words[i]) & mask;
        a->words[i] ^= d;
        b->words[i] ^= d;
    }
}

// The low `words` words of k, reading the same words whatever k's used length: a word at or
// above it is read as word 0 and masked away. False when k has more used words than that.
bool fixedWidth(const Z_MPA_INT* k, std::int32_t words, std::uint64_t* out) {
    if (k->length > words) return false;
    if (k->capacity <= 0 || k->words == nullptr) {  // no buffer: zero
        for (std::int32_t i = 0; i < words; ++i) out[i] = 0;
        return true;
    }
    for (std::int32_t i = 0; i < words; ++i) {
        // All ones while i < length: i - length is negative exactly then.
        const std::uint32_t below = static_cast<std::uint32_t>(i - k->length) >> 31;
        const std::uint64_t mask = std::uint64_t{0} - below;
        out[i] = k->words[i & static_cast<std::int32_t>(0 - below)] & mask;
    }
    return true;
}

// Whether a < b over `words` words, by the borrow of a - b without a branch on the words.
bool lessThan(const std::uint64_t* a, const std::uint64_t* b, std::int32_t words) {
    std::uint64_t borrow = 0;
    for (std::int32_t i = 0; i < words; ++i) {
        const std::uint64_t d = a[i] - b[i] - borrow;
        borrow = ((~a[i] & b[i]) | (~(a[i] ^ b[i]) & d)) >> (kWordBits - 1);
    }
    return borrow != 0;
}

// k + n and k + 2n in `words` words each.
void widenedScalars(const std::uint64_t* k, const std::uint64_t* n, std::int32_t words, std::uint64_t* kn,
                    std::uint64_t* k2n) {
    unsigned __int128 carry1 = 0, carry2 = 0;
    std::uint64_t nShiftCarry = 0;
    for (std::int32_t i = 0; i < words; ++i) {
        const std::uint64_t twoN = (n[i] << 1) | nShiftCarry;
        nShiftCarry = n[i] >> (kWordBits - 1);
        carry1 += static_cast<unsigned __int128>(k[i]) + n[i];
        kn[i] = static_cast<std::uint64_t>(carry1);
        carry1 >>= kWordBits;
        carry2 += static_cast<unsigned __int128>(k[i]) + twoN;
        k2n[i] = static_cast<std::uint64_t>(carry2);
        carry2 >>= kWordBits;
    }
}

// The ladder itself, kept out of line so that the burn after it starts where its frames did.
[[gnu::noinline]] ZiStatus ladderSecret(Z_GF2M_WORK* w, const Z_GF2M_AFFINE_POINT* p, const Z_MPA_INT* k,
                                        const Z_MPA_INT* n, Z_GF2M_AFFINE_POINT* r) {
    if (!zi_gf2m_ct_supported(w->arith)) return ZI_GF2M_ST_UNSUPPORTED;
    if (p->infinity) {
        r->infinity = 1;
        return ZI_ST_OK;
    }
    const std::int32_t top = zi_mpa_num_bits(n);  // the widened scalar's top bit
    if (top < 2) return ZI_EC2M_ST_BAD_POINT;
    const std::int32_t words = top / kWordBits + 1;

    // k below n in fixed-width words. Only a k at or above n, which callers do not pass, takes
    // the reduction's longer road.
    std::vector<std::uint64_t> kw(static_cast<std::size_t>(words), 0), nw(static_cast<std::size_t>(words), 0),
        kn(static_cast<std::size_t>(words)), k2n(static_cast<std::size_t>(words));
    for (std::int32_t i = 0; i < n->length && i < words; ++i) nw[static_cast<std::size_t>(i)] = n->words[i];
    if (!fixedWidth(k, words, kw.data()) || !lessThan(kw.data(), nw.data(), words)) {
        Z_MPA_INT reduced;
        zi_mpa_init(w->mem, &reduced);
        const ZiStatus rc = zi_mpa_mod(k, n, &reduced);
        if (!rc) (void)fixedWidth(&reduced, words, kw.data());
        zi_mpa_free(&reduced);
        if (rc) {
            zi_mem_wipe(kw.data(), kw.size() * sizeof(std::uint64_t));
            return rc;
        }
    }
    widenedScalars(kw.data(), nw.data(), words, kn.data(), k2n.data());
    const std::uint64_t useKn =
        std::uint64_t{0} - ((kn[static_cast<std::size_t>(top / kWordBits)] >> (top % kWordBits)) & 1);
    for (std::int32_t i = 0; i < words; ++i) {
        const auto s = static_cast<std::size_t>(i);
        kw[s] = (kn[s] & useKn) | (k2n[s] & ~useKn);
    }
    zi_mem_wipe(kn.data(), kn.size() * sizeof(std::uint64_t));
    zi_mem_wipe(k2n.data(), k2n.size() * sizeof(std::uint64_t));

    Z_GF2M_ELEM* t = w->t;
    Z_GF2M_ELEM* x1 = &t[0];
    Z_GF2M_ELEM* z1 = &t[1];
    Z_GF2M_ELEM* x2 = &t[2];
    Z_GF2M_ELEM* z2 = &t[3];
    const Z_GF2M_ELEM* x = &p->x;
    FieldChain f(w->arith, zi_gf2m_mul_ct, zi_gf2m_sqr_ct, zi_gf2m_inv_ct);
    // (X1, Z1) = P, (X2, Z2) = 2P = (x^4 + b, x^2).
    f.copy(x, x1);
    zi::ec2m::elemSetOne(w->arith, z1);
    f.sqr(x, z2);
    f.sqr(z2, x2);
    f.add(x2, w->b, x2);
    std::uint64_t previous = 0;
    for (std::int32_t i = top - 1; i >= 0 && !f.rc; --i) {
        const std::uint64_t bit = std::uint64_t{0} - ((kw[static_cast<std::size_t>(i / kWordBits)] >> (i % kWordBits)) & 1);
        // Bring the pair into the order (R_bit, R_other): R_other = R1 + R2, R_bit = 2 R_bit.
        swapMasked(bit ^ previous, x1, x2);
        swapMasked(bit ^ previous, z1, z2);
        previous = bit;
        // (X2, Z2) = (X1, Z1) + (X2, Z2), their difference being P.
        f.mul(x1, z2, &t[4]);
        f.mul(x2, z1, &t[5]);
        f.add(&t[4], &t[5], z2);
        f.sqr(z2, z2);
        f.mul(&t[4], &t[5], &t[4]);
        f.mul(x, z2, x2);
        f.add(x2, &t[4], x2);
        // (X1, Z1) = 2 (X1, Z1): X = (X1 + c Z1)^4 = X1^4 + b Z1^4, Z = (X1 Z1)^2.
        f.mul(&w->c, z1, &t[4]);
        f.add(x1, &t[4], &t[4]);
        f.mul(x1, z1, z1);
        f.sqr(z1, z1);
        f.sqr(&t[4], &t[4]);
        f.sqr(&t[4], x1);
    }
    swapMasked(previous, x1, x2);
    swapMasked(previous, z1, z2);
    zi_mem_wipe(kw.data(), kw.size() * sizeof(std::uint64_t));

    // y from P: with s = 1 / (x Z1 Z2),
    //   xk = X1 Z2 x s,  yk = (x + xk) ((X1 + x Z1)(X2 + x Z2) + (x^2 + y) Z1 Z2) s + y.
    const std::uint64_t atInfinity = zeroMask(z1);  // kP = O
    const std::uint64_t isMinusP = zeroMask(z2);    // (k + 1)P = O: kP = -P
    f.mul(z1, z2, &t[4]);
    f.mul(x, &t[4], &t[5]);
    f.inv(&t[5], &t[5]);
    f.mul(x, z1, &t[6]);
    f.add(&t[6], x1, &t[6]);
    f.mul(x, z2, &t[7]);
    f.add(&t[7], x2, &t[7]);
    f.mul(&t[6], &t[7], &t[6]);
    f.sqr(x, &t[7]);
    f.add(&t[7], &p->y, &t[7]);
    f.mul(&t[7], &t[4], &t[7]);
    f.add(&t[6], &t[7], &t[6]);
    f.mul(x1, z2, &t[8]);
    f.mul(&t[8], x, &t[8]);
    f.mul(&t[8], &t[5], &t[8]);  // xk
    f.add(x, &t[8], &t[7]);
    f.mul(&t[7], &t[6], &t[7]);
    f.mul(&t[7], &t[5], &t[7]);
    f.add(&t[7], &p->y, &t[7]);  // yk
    if (f.rc) return f.rc;
    // kP = -P: (x, x + y).
    for (std::int32_t i = 0; i < zi_gf2m_words_for_bits(x->bits); ++i) {
        t[8].words[i] = (t[8].words[i] & ~isMinusP) | (x->words[i] & isMinusP);
        t[7].words[i] = (t[7].words[i] & ~isMinusP) | ((x->words[i] ^ p->y.words[i]) & isMinusP);
    }
    f.copy(&t[8], &r->x);
    f.copy(&t[7], &r->y);
    r->infinity = static_cast<std::int32_t>(atInfinity & 1);
    return f.rc;
}

// The stack the ladder uses, with a margin: its frame (368 bytes) and the field product's
// deepest chain, the bit-by-bit reduction of a polynomial that does not fold (4.2 KB, from
// gcc's -fstack-usage at -O2), 4.7 KB at most. On the named curves, which fold, the lowest
// word written lies 3.8 KB down (B-163) or 0.8 KB (the others), measured by painting the stack
// below the caller, running the ladder and finding the lowest word that changed, as the test
// Ec2mStackBurn does.
constexpr std::size_t kLadderStackBytes = 6 * 1024;

}  // namespace

ZiStatus zi_gf2m_scalar_mul_secret(Z_GF2M_WORK* w, const Z_GF2M_AFFINE_POINT* p, const Z_MPA_INT* k, const Z_MPA_INT* n,
                                   Z_GF2M_AFFINE_POINT* r) {
    const ZiStatus st = ladderSecret(w, p, k, n, r);
    // What the field products' frames held (the unreduced products of the ladder's coordinates,
    // the compiler's spills of their words) is gone on every path.
    zi_stack_burn<kLadderStackBytes>();
    return st;
}
