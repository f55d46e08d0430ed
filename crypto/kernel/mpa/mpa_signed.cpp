// Signed library-A numbers (a sign word over a magnitude) and the modular inverse by the
// binary extended Euclidean algorithm on signed triples (x1, x2, x3) that keep
// x1 a + x2 m = x3: only shifts, additions and subtractions inside the loop.

#include "kernel/mpa/mpa_generic.h"

#include <bit>
#include <initializer_list>

namespace zi::mpa {

// Builds signed arithmetic from unsigned magnitude routines and a sign word that is 0 for plus and
// 1 for minus, then uses it to find inverses modulo m. The signed functions work out the sign
// here, leave the digits to the magnitude routines and pass their status back. Addition and
// subtraction share one helper that differs only in the sign given for b. modInv keeps three
// triples U, W and T: it halves T until its third entry is odd, stores it in U or W by its sign,
// and subtracts to get the next T, until that entry is zero. The plain functions at the end
// forward to the templates.
template <class S>
void signedInit(Z_MEM* memory, S* s) {
    s->sign = 0;
    numberInit(memory, &s->magnitude);
}

template <class S>
void signedFree(S* s) {
    s->sign = 0;
    numberFree(&s->magnitude);
}

// The target's sign changes only after the magnitude copy has succeeded, so a failed copy leaves
// the old sign in place.
template <class S>
ZiStatus signedCopy(const S* source, S* target) {
    const std::int32_t sign = source->sign;
    if (ZiStatus rc = copy(&source->magnitude, &target->magnitude)) return rc;
    target->sign = sign;
    return ZI_ST_OK;
}

template <class S>
int signedCmp(const S* a, const S* b) {
    // Different signs settle the order without looking at the magnitudes. For two negatives the
    // magnitude order is reversed: -5 against -3 gives cmp(5, 3) > 0, negated to say that -5 is
    // the smaller.
    if (a->sign != b->sign) return a->sign == 0 ? 1 : -1;
    const int order = cmp(&a->magnitude, &b->magnitude);
    return a->sign != 0 ? -order : order;
}

namespace {

// r = a + (b with the sign bSign): the signs are read before r is written, so r may be a or b.
template <class S>
ZiStatus addSigned(const S* a, const S* b, std::int32_t bSign, S* r) {
    const std::int32_t aSign = a->sign;
    if (aSign == bSign) {
        if (ZiStatus rc = add(&a->magnitude, &b->magnitude, &r->magnitude)) return rc;
        r->sign = aSign;
        return ZI_ST_OK;
    }
    // With opposite signs the smaller magnitude is taken from the larger, because a magnitude
    // cannot go below zero, and the larger one gives the sign. For 3 + (-5) this test fails and
    // the last branch forms 5 - 3 = 2 with b's sign, giving -2.
    if (cmp(&a->magnitude, &b->magnitude) >= 0) {
        if (ZiStatus rc = sub(&a->magnitude, &b->magnitude, &r->magnitude)) return rc;
        r->sign = aSign;
        return ZI_ST_OK;
    }
    if (ZiStatus rc = sub(&b->magnitude, &a->magnitude, &r->magnitude)) return rc;
    r->sign = bSign;
    return ZI_ST_OK;
}

}  // namespace

template <class S>
ZiStatus signedAdd(const S* a, const S* b, S* r) {
    return addSigned(a, b, b->sign, r);
}

template <class S>
ZiStatus signedSub(const S* a, const S* b, S* r) {
    // The flip works only while a sign word is exactly 0 or 1. It is applied to the argument, so b
    // itself stays unchanged.
    return addSigned(a, b, b->sign ^ 1, r);
}

template <class S>
ZiStatus signedMul(const S* a, const S* b, S* r) {
    // Taken before r is written, so the sign is still right when r is also an operand.
    const std::int32_t sign = a->sign ^ b->sign;
    const ZiStatus rc = mul(&a->magnitude, &b->magnitude, &r->magnitude);
    r->sign = sign;
    return rc;
}

template <class S>
ZiStatus signedDivmod(const S* a, const S* b, S* q, S* r) {
    using N = decltype(S::magnitude);
    using W = WordOf<N>;
    // Results are built in scratch numbers and copied out last, so q and r may share storage with
    // a or b, and a failed division leaves both untouched.
    Scratch<N> quotient(a->magnitude.memory), rest(a->magnitude.memory);
    if (ZiStatus rc = divmod(&a->magnitude, &b->magnitude, quotient.get(), rest.get())) return rc;
    const std::int32_t sign = a->sign ^ b->sign;
    if (sign != 0 && !isZero(rest.get())) {
        // Round towards minus infinity, keeping the remainder non-negative.
        if (ZiStatus rc = sub(&b->magnitude, rest.get(), rest.get())) return rc;
        // For -7 by 2 the magnitudes give 3 rest 1. The rest becomes 2 - 1 = 1 and the quotient 4,
        // so the result is -4 rest 1, and -4 * 2 + 1 = -7.
        if (ZiStatus rc = addWord(W{1}, quotient.get())) return rc;
    }
    if (ZiStatus rc = copy(quotient.get(), &q->magnitude)) return rc;
    q->sign = sign;
    if (ZiStatus rc = copy(rest.get(), &r->magnitude)) return rc;
    r->sign = 0;
    return ZI_ST_OK;
}

namespace {

// A signed temporary owned by scope (the release lines beside zi_mpa_signed_free).
template <class S>
using SignedScratch = ZEL::Scoped<S>;

template <class N>
bool isEven(const N* a) {
    // Word 0 is read whatever the length, so a zero must still hold a 0 there.
    return (a->words[0] & 1) == 0;
}

// The three entries of a triple divided by 2^k, all three divisible by it.
template <class S>
void shiftTriple(int k, S* x1, S* x2, S* x3) {
    // The k low bits are zero in all three, so shifting a magnitude is an exact division for
    // either sign and the sign words can stay as they are.
    rshift(k, &x1->magnitude);
    rshift(k, &x2->magnitude);
    rshift(k, &x3->magnitude);
}

template <class S>
ZiStatus copyTriple(S* const from[3], S* const to[3]) {
    for (int i = 0; i < 3; ++i) {
        if (ZiStatus rc = signedCopy(from[i], to[i])) return rc;
    }
    return ZI_ST_OK;
}

}  // namespace

// Writes r only in the final copy, so r may be a or m, and it keeps its value when no inverse
// exists.
template <class N, int fieldWords>
ZiStatus modInv(const N* a, const N* m, N* r) {
    using W = WordOf<N>;
    using S = Signed<N>;
    // With a and m both even, the halving step could not make odd entries even, and the gcd would
    // be at least 2 anyway.
    if (isEven(a) && isEven(m)) return ZI_MPA_ST_NO_INVERSE;

    Z_MEM* memory = a->memory;
    SignedScratch<S> u1(memory), u2(memory), u3(memory), w1(memory), w2(memory), w3(memory), t1(memory), t2(memory),
        t3(memory), one(memory), spare(memory);
    S* const u[3] = {u1.get(), u2.get(), u3.get()};
    S* const t[3] = {t1.get(), t2.get(), t3.get()};
    if constexpr (fieldWords > 0) {
        // Every temporary sized once for the field, so the loop never grows one.
        for (S* x :
             {u1.get(), u2.get(), u3.get(), w1.get(), w2.get(), w3.get(), t1.get(), t2.get(), t3.get(), spare.get()}) {
            if (ZiStatus rc = grow(2 * fieldWords, &x->magnitude)) return rc;
        }
    }
    // Read-only signed views of the operands: their records share the operands' words and are
    // never written or freed.
    const S aView{0, *a};
    const S mView{0, *m};

    // U = (1, 0, a), W = (m, 1 - a, m), T = (0, -1, -m) for an odd a, else (1, 0, a).
    if (ZiStatus rc = setWord(W{1}, &one.get()->magnitude)) return rc;
    // setWord reaches only the magnitude, so U's signs rely on the sign words starting at 0.
    if (ZiStatus rc = setWord(W{1}, &u1.get()->magnitude)) return rc;
    if (ZiStatus rc = setWord(W{0}, &u2.get()->magnitude)) return rc;
    if (ZiStatus rc = signedCopy(&aView, u3.get())) return rc;
    if (ZiStatus rc = signedCopy(&mView, w1.get())) return rc;
    if (ZiStatus rc = signedSub(one.get(), &aView, w2.get())) return rc;
    if (ZiStatus rc = signedCopy(&mView, w3.get())) return rc;
    // T starts from whichever operand may still be even. Once it is halved to an odd value, the
    // third entries of U and W are both odd, so every later difference is even and can be halved
    // again.
    if (!isEven(a)) {
        if (ZiStatus rc = setWord(W{0}, &t1.get()->magnitude)) return rc;
        if (ZiStatus rc = setWord(W{1}, &t2.get()->magnitude)) return rc;
        t2.get()->sign = 1;
        if (ZiStatus rc = signedCopy(&mView, t3.get())) return rc;
        t3.get()->sign = 1;
    } else {
        if (ZiStatus rc = copyTriple<S>(u, t)) return rc;
    }

    for (;;) {
        N* t1m = &t1.get()->magnitude;
        N* t2m = &t2.get()->magnitude;
        N* t3m = &t3.get()->magnitude;
        if (isZero(t3m)) break;
        while (isEven(t3m)) {
            // If t3 is even but t1 or t2 is odd, adding m to t1 and subtracting a from t2 makes
            // both even, given that a or m is odd. The identity holds because the added m * a and
            // a * m cancel.
            if (isEven(t1m) && isEven(t2m)) {
                // Several halvings at once: the common trailing zeros of the lowest words.
                const W low = t1m->words[0] | t2m->words[0] | t3m->words[0];
                // Low words 12, 8 and 20 combine to 28, which has two trailing zeros, so k = 2. If
                // all three low words are zero, a whole word is shifted and the loop looks again.
                const int k = low == 0 ? kWordBits<N> : std::countr_zero(low);
                shiftTriple(k, t1.get(), t2.get(), t3.get());
            } else {
                // t1 is never negative here.
                if (ZiStatus rc = add(t1m, m, t1m)) return rc;
                rshift(1, t1m);
                // With a = 3 and m = 7, the triple (1, -1, -4) becomes (4, -2, -2), and 4 * 3 - 2
                // * 7 = -2 still holds.
                if (ZiStatus rc = signedSub(t2.get(), &aView, t2.get())) return rc;
                rshift(1, t2m);
                rshift(1, t3m);
            }
        }
        // A positive T replaces U and a negative one is negated into W, so u3 and w3 both stay
        // positive. Taking m - t1 instead of -t1 keeps w1 within 0..m.
        if (t3.get()->sign == 0) {
            if (ZiStatus rc = copyTriple<S>(t, u)) return rc;
        } else {
            // W = (m - t1, -(a + t2), -t3)
            if (ZiStatus rc = signedSub(&mView, t1.get(), w1.get())) return rc;
            if (ZiStatus rc = signedAdd(&aView, t2.get(), w2.get())) return rc;
            w2.get()->sign ^= 1;
            if (ZiStatus rc = signedCopy(t3.get(), w3.get())) return rc;
            w3.get()->sign ^= 1;
        }
        if (ZiStatus rc = signedSub(u2.get(), w2.get(), t2.get())) return rc;
        if (ZiStatus rc = signedSub(u3.get(), w3.get(), t3.get())) return rc;
        if (signedCmp(u1.get(), w1.get()) >= 0) {
            if (ZiStatus rc = signedSub(u1.get(), w1.get(), t1.get())) return rc;
        } else {
            // u1 - w1 would be negative, so m is added to t1 and a taken from t2 to balance it.
            // For a = 3, m = 7, u1 = 1 and w1 = 7, spare is 6, t1 is 1 and t2 drops from 2 to -1.
            if (ZiStatus rc = signedSub(w1.get(), u1.get(), spare.get())) return rc;
            if (ZiStatus rc = signedSub(&mView, spare.get(), t1.get())) return rc;
            if (ZiStatus rc = signedSub(t2.get(), &aView, t2.get())) return rc;
        }
    }
    // At the end u3 is the gcd of a and m. When it is 1, u1 * a is 1 modulo m; a = 3 and m = 7 end
    // with U = (5, -2, 1), so r = 5.
    if (u3.get()->sign == 0 && isOne(&u3.get()->magnitude)) return copy(&u1.get()->magnitude, r);
    // Equal operands get their own status only when odd, since equal even ones have already
    // returned at the top.
    return cmp(a, m) == 0 ? ZI_MPA_ST_INVERSE_OF_MODULUS : ZI_MPA_ST_NO_INVERSE;
}

// The template bodies live in this source file, so other translation units can link only to the
// types instantiated here.
#define ZI_MPA_INSTANTIATE_SIGNED(S)                        \
    template void signedInit<S>(Z_MEM*, S*);                \
    template void signedFree<S>(S*);                        \
    template ZiStatus signedCopy<S>(const S*, S*);          \
    template int signedCmp<S>(const S*, const S*);          \
    template ZiStatus signedAdd<S>(const S*, const S*, S*); \
    template ZiStatus signedSub<S>(const S*, const S*, S*); \
    template ZiStatus signedMul<S>(const S*, const S*, S*); \
    template ZiStatus signedDivmod<S>(const S*, const S*, S*, S*);
ZI_MPA_INSTANTIATE_SIGNED(Z_MPA_SIGNED)
ZI_MPA_INSTANTIATE_SIGNED(Z_MPA_SIGNED32)
#undef ZI_MPA_INSTANTIATE_SIGNED

#define ZI_MPA_INSTANTIATE_INVERSE(N)                                             \
    template ZiStatus modInv<N, 0>(const N*, const N*, N*);                       \
    template ZiStatus modInv<N, NistFieldWords<N>::p192>(const N*, const N*, N*); \
    template ZiStatus modInv<N, NistFieldWords<N>::p256>(const N*, const N*, N*); \
    template ZiStatus modInv<N, NistFieldWords<N>::p384>(const N*, const N*, N*); \
    template ZiStatus modInv<N, NistFieldWords<N>::p521>(const N*, const N*, N*);
ZI_MPA_INSTANTIATE_INVERSE(Z_MPA_INT)
ZI_MPA_INSTANTIATE_INVERSE(Z_MPA_INT32)
#undef ZI_MPA_INSTANTIATE_INVERSE

}  // namespace zi::mpa

using namespace zi::mpa;

void zi_mpa_signed_init(Z_MEM* memory, Z_MPA_SIGNED* s) { signedInit(memory, s); }
void zi_mpa_signed_free(Z_MPA_SIGNED* s) { signedFree(s); }
ZiStatus zi_mpa_signed_copy(const Z_MPA_SIGNED* source, Z_MPA_SIGNED* target) { return signedCopy(source, target); }
int zi_mpa_signed_cmp(const Z_MPA_SIGNED* a, const Z_MPA_SIGNED* b) { return signedCmp(a, b); }
ZiStatus zi_mpa_signed_add(const Z_MPA_SIGNED* a, const Z_MPA_SIGNED* b, Z_MPA_SIGNED* r) { return signedAdd(a, b, r); }
ZiStatus zi_mpa_signed_sub(const Z_MPA_SIGNED* a, const Z_MPA_SIGNED* b, Z_MPA_SIGNED* r) { return signedSub(a, b, r); }
ZiStatus zi_mpa_signed_mul(const Z_MPA_SIGNED* a, const Z_MPA_SIGNED* b, Z_MPA_SIGNED* r) { return signedMul(a, b, r); }
ZiStatus zi_mpa_signed_divmod(const Z_MPA_SIGNED* a, const Z_MPA_SIGNED* b, Z_MPA_SIGNED* q, Z_MPA_SIGNED* r) {
    return signedDivmod(a, b, q, r);
}

using Fields = NistFieldWords<Z_MPA_INT>;
ZiStatus zi_mpa_mod_inv(const Z_MPA_INT* a, const Z_MPA_INT* m, Z_MPA_INT* r) { return modInv(a, m, r); }
// The field variants differ from the general one only in growing the temporaries up front; the
// modulus is still the caller's m.
ZiStatus zi_mpa_mod_inv_p192(const Z_MPA_INT* a, const Z_MPA_INT* m, Z_MPA_INT* r) {
    return modInv<Z_MPA_INT, Fields::p192>(a, m, r);
}
ZiStatus zi_mpa_mod_inv_p256(const Z_MPA_INT* a, const Z_MPA_INT* m, Z_MPA_INT* r) {
    return modInv<Z_MPA_INT, Fields::p256>(a, m, r);
}
ZiStatus zi_mpa_mod_inv_p384(const Z_MPA_INT* a, const Z_MPA_INT* m, Z_MPA_INT* r) {
    return modInv<Z_MPA_INT, Fields::p384>(a, m, r);
}
ZiStatus zi_mpa_mod_inv_p521(const Z_MPA_INT* a, const Z_MPA_INT* m, Z_MPA_INT* r) {
    return modInv<Z_MPA_INT, Fields::p521>(a, m, r);
}
