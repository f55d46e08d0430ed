// Square roots modulo an odd prime (IEEE P1363 A.2.5: the 3 mod 4 and 5 mod 8 formulas and
// the Lucas-sequence road for 1 mod 8), the Lucas sequence itself, the square root modulo a
// power of two, and the small modular word operations beside them.

#include "kernel/mpa/mpa_sqrt.h"

#include "kernel/mpa/mpa_prime.h"

#include <type_traits>

namespace zi::mpa {

namespace {

// The most parameters P tried before giving up: a prime modulus finds one within a few
// steps, a composite one passed by mistake must not loop for ever.
constexpr std::uint32_t kMaxLucasP = 100000;

// base^e mod an odd p: the 64-bit build's numbers on library B's exponentiation, the 32-bit
// build's on library A's own Montgomery powers.
template <class N>
ZiStatus powMod(const N* base, const N* e, const N* p, N* r) {
    if constexpr (std::is_same_v<N, Z_MPA_INT>) return zi_mpa_mod_exp(base, e, p, r);
    else return modPowOdd(base, e, p, r);
}

// (p + 1) / 2, the inverse of 2 modulo an odd p.
template <class N>
ZiStatus halfOf(const N* p, N* half) {
    if (ZiStatus rc = copy(p, half)) return rc;
    if (ZiStatus rc = addWord(WordOf<N>{1}, half)) return rc;
    rshift(1, half);
    return ZI_ST_OK;
}

// r = (p + k) / d for a word k and a shift d of 1, 2 or 3 bits: the exponents of the roots.
template <class N>
ZiStatus exponentOf(const N* p, bool plus, WordOf<N> k, int shift, N* r) {
    if (ZiStatus rc = copy(p, r)) return rc;
    if (ZiStatus rc = plus ? addWord(k, r) : subWord(k, r)) return rc;
    rshift(shift, r);
    return ZI_ST_OK;
}

// x = x mod 2^bits.
template <class N>
void keepLowBits(int bits, N* x) {
    const std::int32_t words = (bits + kWordBits<N> - 1) / kWordBits<N>;
    if (x->length < words || numBits(x) <= bits) return;
    const int spare = words * kWordBits<N> - bits;
    x->words[words - 1] &= static_cast<WordOf<N>>(~static_cast<WordOf<N>>(0)) >> spare;
    normalize(words - 1, x);
}

}  // namespace

template <class N>
ZiStatus modAddWord(WordOf<N> w, const N* p, N* x) {
    if (ZiStatus rc = addWord(w, x)) return rc;
    if (cmp(x, p) < 0) return ZI_ST_OK;
    if (ZiStatus rc = subFrom(p, x)) return rc;
    if (cmp(x, p) < 0) return ZI_ST_OK;
    return mod(x, p, x);
}

template <class N>
ZiStatus modSubWord(WordOf<N> w, const N* p, N* x) {
    if (x->length > 1 || x->words[0] >= w) return subWord(w, x);
    // x is one word below w: p - ((w - x) mod p), and 0 when p divides w - x.
    Scratch<N> t(p->memory);
    if (ZiStatus rc = setWord(static_cast<WordOf<N>>(w - x->words[0]), t.get())) return rc;
    if (ZiStatus rc = mod(t.get(), p, t.get())) return rc;
    if (isZero(t.get())) return setWord(WordOf<N>{0}, x);
    return sub(p, t.get(), x);
}

template <class N>
ZiStatus modNeg(const N* x, const N* p, N* r) {
    if (isZero(x)) return setWord(WordOf<N>{0}, r);
    return sub(p, x, r);
}

template <class N>
ZiStatus lucasV(const N* P, const N* Q, const N* k, const N* p, N* V) {
    Scratch<N> delta(p->memory), t(p->memory), u(p->memory), v(p->memory), nu(p->memory), nv(p->memory),
        half(p->memory), four(p->memory);
    // delta = P^2 - 4Q mod p
    if (ZiStatus rc = modMul(P, P, p, delta.get())) return rc;
    if (ZiStatus rc = setWord(WordOf<N>{4}, four.get())) return rc;
    if (ZiStatus rc = modMul(four.get(), Q, p, t.get())) return rc;
    if (ZiStatus rc = modSub(delta.get(), t.get(), p, delta.get())) return rc;
    if (isZero(delta.get())) return ZI_MPA_ST_LUCAS_DEGENERATE;
    if (ZiStatus rc = halfOf(p, half.get())) return rc;
    if (ZiStatus rc = setWord(WordOf<N>{1}, u.get())) return rc;
    if (ZiStatus rc = mod(P, p, v.get())) return rc;
    for (int bit = numBits(k) - 2; bit >= 0; --bit) {
        // (U, V) = (U V, (V^2 + delta U^2) / 2)
        if (ZiStatus rc = modMul(u.get(), v.get(), p, nu.get())) return rc;
        if (ZiStatus rc = modMul(v.get(), v.get(), p, nv.get())) return rc;
        if (ZiStatus rc = modMul(u.get(), u.get(), p, t.get())) return rc;
        if (ZiStatus rc = modMul(t.get(), delta.get(), p, t.get())) return rc;
        if (ZiStatus rc = modAdd(nv.get(), t.get(), p, nv.get())) return rc;
        if (ZiStatus rc = modMul(nv.get(), half.get(), p, v.get())) return rc;
        if (ZiStatus rc = copy(nu.get(), u.get())) return rc;
        if (testBit(bit, k) == 0) continue;
        // (U, V) = ((P U + V) / 2, (P V + delta U) / 2)
        if (ZiStatus rc = modMul(P, u.get(), p, nu.get())) return rc;
        if (ZiStatus rc = modAdd(nu.get(), v.get(), p, nu.get())) return rc;
        if (ZiStatus rc = modMul(nu.get(), half.get(), p, nu.get())) return rc;
        if (ZiStatus rc = modMul(P, v.get(), p, nv.get())) return rc;
        if (ZiStatus rc = modMul(delta.get(), u.get(), p, t.get())) return rc;
        if (ZiStatus rc = modAdd(nv.get(), t.get(), p, nv.get())) return rc;
        if (ZiStatus rc = modMul(nv.get(), half.get(), p, v.get())) return rc;
        if (ZiStatus rc = copy(nu.get(), u.get())) return rc;
    }
    return copy(v.get(), V);
}

template <class N>
ZiStatus lucasFindP(const N* g, const N* p, N* P) {
    Scratch<N> candidate(p->memory), d(p->memory), t(p->memory), e(p->memory), four(p->memory);
    if (ZiStatus rc = setWord(WordOf<N>{4}, four.get())) return rc;
    if (ZiStatus rc = modMul(four.get(), g, p, four.get())) return rc;  // 4g mod p
    if (ZiStatus rc = exponentOf(p, false, WordOf<N>{1}, 1, e.get())) return rc;
    for (std::uint32_t value = 1; value <= kMaxLucasP; ++value) {
        if (ZiStatus rc = setWord(static_cast<WordOf<N>>(value), candidate.get())) return rc;
        if (ZiStatus rc = modMul(candidate.get(), candidate.get(), p, d.get())) return rc;
        if (ZiStatus rc = modSub(d.get(), four.get(), p, d.get())) return rc;
        if (isZero(d.get())) continue;
        if (ZiStatus rc = powMod(d.get(), e.get(), p, t.get())) return rc;
        if (!isOne(t.get())) return copy(candidate.get(), P);
    }
    return ZI_MPA_ST_NOT_A_SQUARE;
}

template <class N>
ZiStatus sqrtMod(const N* g, const N* p, N* r) {
    using W = WordOf<N>;
    Scratch<N> x(p->memory), e(p->memory), t(p->memory), y(p->memory), gamma(p->memory), i(p->memory);
    if (ZiStatus rc = mod(g, p, x.get())) return rc;
    if (isZero(x.get())) return setWord(W{0}, r);
    // Euler's criterion: g^((p - 1) / 2) = 1 for a square.
    if (ZiStatus rc = exponentOf(p, false, W{1}, 1, e.get())) return rc;
    if (ZiStatus rc = powMod(x.get(), e.get(), p, t.get())) return rc;
    if (!isOne(t.get())) return ZI_MPA_ST_NOT_A_SQUARE;

    const W low = p->words[0];
    if ((low & 3) == 3) {
        if (ZiStatus rc = exponentOf(p, true, W{1}, 2, e.get())) return rc;
        if (ZiStatus rc = powMod(x.get(), e.get(), p, y.get())) return rc;
        return copy(y.get(), r);
    }
    if ((low & 7) == 5) {
        // gamma = (2g)^((p - 5) / 8); i = 2g gamma^2; y = g gamma (i - 1)
        if (ZiStatus rc = modAdd(x.get(), x.get(), p, t.get())) return rc;
        if (ZiStatus rc = exponentOf(p, false, W{5}, 3, e.get())) return rc;
        if (ZiStatus rc = powMod(t.get(), e.get(), p, gamma.get())) return rc;
        if (ZiStatus rc = modMul(gamma.get(), gamma.get(), p, i.get())) return rc;
        if (ZiStatus rc = modMul(i.get(), t.get(), p, i.get())) return rc;
        if (ZiStatus rc = modSubWord(W{1}, p, i.get())) return rc;
        if (ZiStatus rc = modMul(x.get(), gamma.get(), p, y.get())) return rc;
        if (ZiStatus rc = modMul(y.get(), i.get(), p, y.get())) return rc;
        return copy(y.get(), r);
    }
    // p = 1 mod 8: y = V_((p + 1) / 2)(P, g) / 2.
    if (ZiStatus rc = lucasFindP(x.get(), p, t.get())) return rc;
    if (ZiStatus rc = exponentOf(p, true, W{1}, 1, e.get())) return rc;
    if (ZiStatus rc = lucasV(t.get(), x.get(), e.get(), p, y.get())) return rc;
    if (ZiStatus rc = halfOf(p, i.get())) return rc;
    if (ZiStatus rc = modMul(y.get(), i.get(), p, y.get())) return rc;
    return copy(y.get(), r);
}

template <class N>
ZiStatus sqrtModPow2(const N* g, std::int32_t a, N* r) {
    using W = WordOf<N>;
    if ((g->words[0] & 7) != 1) return ZI_MPA_ST_NOT_A_SQUARE;
    Scratch<N> x(g->memory), s(g->memory), top(g->memory);
    if (ZiStatus rc = setWord(W{1}, x.get())) return rc;
    if (ZiStatus rc = setWord(W{1}, s.get())) return rc;
    for (std::int32_t c = 2; c <= a - 2; ++c) {
        if (testBit(c + 1, s.get()) == testBit(c + 1, g)) continue;
        if (ZiStatus rc = setBit(c, x.get())) return rc;
        if (ZiStatus rc = square(x.get(), s.get())) return rc;
        keepLowBits(a, s.get());
    }
    if (a >= 2 && testBit(a - 2, x.get()) != 0) {
        // The other root below 2^(a - 2): 2^(a - 1) - x.
        if (ZiStatus rc = setPow2(a - 1, top.get())) return rc;
        if (ZiStatus rc = subFrom(x.get(), top.get())) return rc;
        return copy(top.get(), r);
    }
    return copy(x.get(), r);
}

#define ZI_MPA_INSTANTIATE(N)                                                \
    template ZiStatus modAddWord<N>(WordOf<N>, const N*, N*);                \
    template ZiStatus modSubWord<N>(WordOf<N>, const N*, N*);                \
    template ZiStatus modNeg<N>(const N*, const N*, N*);                     \
    template ZiStatus lucasV<N>(const N*, const N*, const N*, const N*, N*); \
    template ZiStatus lucasFindP<N>(const N*, const N*, N*);                 \
    template ZiStatus sqrtMod<N>(const N*, const N*, N*);                    \
    template ZiStatus sqrtModPow2<N>(const N*, std::int32_t, N*);
ZI_MPA_INSTANTIATE(Z_MPA_INT)
ZI_MPA_INSTANTIATE(Z_MPA_INT32)
#undef ZI_MPA_INSTANTIATE

}  // namespace zi::mpa

using namespace zi::mpa;

ZiStatus zi_mpa_mod_add_word(std::uint64_t w, const Z_MPA_INT* p, Z_MPA_INT* x) { return modAddWord(w, p, x); }
ZiStatus zi_mpa_mod_sub_word(std::uint64_t w, const Z_MPA_INT* p, Z_MPA_INT* x) { return modSubWord(w, p, x); }
ZiStatus zi_mpa_mod_neg(const Z_MPA_INT* x, const Z_MPA_INT* p, Z_MPA_INT* r) { return modNeg(x, p, r); }
ZiStatus zi_mpa_sqrt_mod(const Z_MPA_INT* g, const Z_MPA_INT* p, Z_MPA_INT* r) { return sqrtMod(g, p, r); }
ZiStatus zi_mpa_lucas_find_p(const Z_MPA_INT* g, const Z_MPA_INT* p, Z_MPA_INT* P) { return lucasFindP(g, p, P); }
ZiStatus zi_mpa_lucas_v(const Z_MPA_INT* P, const Z_MPA_INT* Q, const Z_MPA_INT* k, const Z_MPA_INT* p, Z_MPA_INT* V) {
    return lucasV(P, Q, k, p, V);
}
ZiStatus zi_mpa_sqrt_mod_pow2(const Z_MPA_INT* g, std::int32_t a, Z_MPA_INT* r) { return sqrtModPow2(g, a, r); }
