// Library-B division with remainder (Knuth's algorithm D), modular product, inverse, greatest
// common divisor and Jacobi symbol.

#include "kernel/mpb/mpb_mod.h"
#include "kernel/mpb/mpb_scoped.h"

#include <cstring>
#include <utility>

namespace {

bool isOne(const Z_MPB_INT* a) { return a->used == 1 && a->words[0] == 1; }

int trailingZeros(const Z_MPB_INT* a) {
    for (int i = 0; i < a->used; ++i) {
        if (a->words[i] != 0) return 64 * i + __builtin_ctzll(a->words[i]);
    }
    return 0;
}

// Magnitude division of u (ulen words, with a zero word on top) by the normalised v (n >= 2
// words, top bit set): quotient words into q[0 .. ulen - n - 1], remainder left in u[0 .. n).
// tmp holds n + 1 words.
void divideWords(ZiWord* q, ZiWord* u, int ulen, const ZiWord* v, int n, ZiWord* tmp) {
    const ZiWord top = v[n - 1], second = v[n - 2];
    for (int j = ulen - n - 1; j >= 0; --j) {
        const ZiWord hi = u[j + n], lo = u[j + n - 1];
        // The estimate from the top two words, then corrected with the second divisor word,
        // after which it is at most one too large.
        ZiWord qhat, rhat;
        bool rhatOverflow = false;
        if (hi >= top) {  // hi == top: the quotient word is at most 2^64 - 1
            qhat = ~static_cast<ZiWord>(0);
            rhat = lo + top;
            rhatOverflow = rhat < lo;
        } else {
            qhat = zi_word_div_wide(hi, lo, top);
            rhat = lo - qhat * top;
        }
        for (int k = 0; k < 2 && !rhatOverflow; ++k) {
            ZiWord ph;
            const ZiWord pl = zi_word_mul_wide(&ph, qhat, second);
            if (ph < rhat || (ph == rhat && pl <= u[j + n - 2])) break;
            --qhat;
            const ZiWord before = rhat;
            rhat += top;
            rhatOverflow = rhat < before;
        }
        tmp[n] = zi_word_mul_word(tmp, v, n, qhat);
        if (zi_word_sub(u + j, u + j, tmp, n + 1) != 0) {
            // One too many: add the divisor back.
            --qhat;
            u[j + n] += zi_word_add(u + j, u + j, v, n);
        }
        q[j] = qhat;
    }
}

}  // namespace

ZiStatus zi_mpb_div(Z_MPB_INT* q, Z_MPB_INT* r, const Z_MPB_INT* a, const Z_MPB_INT* m, Z_MPB_CTX* ctx) {
    if (ctx->status) return ctx->status;
    if (m->used == 0) return zi_mpb_fail(ctx, ZI_MPB_ST_DIVISION_BY_ZERO);
    const int signA = a->sign, signQ = a->sign ^ m->sign;
    if (isOne(m)) {
        if (r != nullptr && r != a) {
            if (ZiStatus rc = zi_mpb_set_word(r, 0, ctx)) return rc;
        }
        if (q != nullptr) {
            if (ZiStatus rc = zi_mpb_copy(q, a, ctx)) return rc;
            q->sign = q->used != 0 ? signQ : 0;
        }
        if (r != nullptr && r == a) return zi_mpb_set_word(r, 0, ctx);
        return ZI_ST_OK;
    }
    if (zi_mpb_cmp_mag(a, m, ctx) < 0) {
        if (r != nullptr) {
            if (ZiStatus rc = zi_mpb_copy(r, a, ctx)) return rc;
        }
        if (q != nullptr) return zi_mpb_set_word(q, 0, ctx);
        return ZI_ST_OK;
    }
    // The working numbers lie above the stack top; nothing here borrows temporaries.
    Z_MPB_INT* u = zi_mpb_ctx_peek(ctx, 0);
    Z_MPB_INT* v = zi_mpb_ctx_peek(ctx, 1);
    Z_MPB_INT* tmp = zi_mpb_ctx_peek(ctx, 2);
    Z_MPB_INT* quotient = zi_mpb_ctx_peek(ctx, 3);
    if (quotient == nullptr) return ctx->status;
    const int n = m->used, alen = a->used;
    const int ulen = alen + 1;
    if (ZiStatus rc = zi_mpb_grow(u, ulen, 0, ctx)) return rc;
    if (ZiStatus rc = zi_mpb_grow(v, n, 0, ctx)) return rc;
    if (ZiStatus rc = zi_mpb_grow(tmp, n + 1, 0, ctx)) return rc;
    if (ZiStatus rc = zi_mpb_grow(quotient, ulen - n, 0, ctx)) return rc;

    const int shift = __builtin_clzll(m->words[n - 1]);
    // v = m << shift; u = a << shift with a zero word on top.
    for (int i = n - 1; i >= 0; --i) {
        v->words[i] = m->words[i] << shift;
        if (shift != 0 && i > 0) v->words[i] |= m->words[i - 1] >> (64 - shift);
    }
    u->words[alen] = shift != 0 ? a->words[alen - 1] >> (64 - shift) : 0;
    for (int i = alen - 1; i >= 0; --i) {
        u->words[i] = a->words[i] << shift;
        if (shift != 0 && i > 0) u->words[i] |= a->words[i - 1] >> (64 - shift);
    }

    if (n == 1) {
        ZiWord rem = u->words[alen];
        for (int j = alen - 1; j >= 0; --j) {
            quotient->words[j] = zi_word_div_wide(rem, u->words[j], v->words[0]);
            rem = u->words[j] - quotient->words[j] * v->words[0];
        }
        quotient->words[alen] = 0;
        u->words[0] = rem;
        u->words[1] = 0;
    } else {
        divideWords(quotient->words, u->words, ulen, v->words, n, tmp->words);
    }
    quotient->used = ulen - n;
    zi_mpb_normalise(quotient);
    // The remainder back down by the shift.
    for (int i = 0; i < n; ++i) {
        ZiWord w = u->words[i] >> shift;
        if (shift != 0 && i + 1 < n) w |= u->words[i + 1] << (64 - shift);
        if (shift != 0 && i + 1 == n) w |= u->words[n] << (64 - shift);
        u->words[i] = w;
    }
    u->used = n;
    zi_mpb_normalise(u);
    if (q != nullptr) {
        if (ZiStatus rc = zi_mpb_copy(q, quotient, ctx)) return rc;
        q->sign = q->used != 0 ? signQ : 0;
    }
    if (r != nullptr) {
        if (ZiStatus rc = zi_mpb_copy(r, u, ctx)) return rc;
        r->sign = r->used != 0 ? signA : 0;
    }
    return ZI_ST_OK;
}

ZiStatus zi_mpb_mod(Z_MPB_INT* r, const Z_MPB_INT* a, const Z_MPB_INT* m, Z_MPB_CTX* ctx) {
    return zi_mpb_div(nullptr, r, a, m, ctx);
}

ZiStatus zi_mpb_residue(Z_MPB_INT* r, const Z_MPB_INT* a, const Z_MPB_INT* m, Z_MPB_CTX* ctx) {
    if (ctx->status) return ctx->status;
    Z_MPB_INT magnitude = *m;
    magnitude.sign = 0;
    if (a->sign == 0 && zi_mpb_cmp_mag(a, &magnitude, ctx) < 0) return zi_mpb_copy(r, a, ctx);
    if (ZiStatus rc = zi_mpb_mod(r, a, &magnitude, ctx)) return rc;
    if (r->sign != 0) return zi_mpb_add(r, r, &magnitude, ctx);
    return ZI_ST_OK;
}

ZiStatus zi_mpb_widen(Z_MPB_INT* a, int words, Z_MPB_CTX* ctx) {
    if (ZiStatus rc = zi_mpb_grow(a, words, 1, ctx)) return rc;
    for (int i = a->used; i < words; ++i) a->words[i] = 0;
    return ZI_ST_OK;
}

ZiStatus zi_mpb_mod_mul(Z_MPB_INT* r, const Z_MPB_INT* a, const Z_MPB_INT* b, const Z_MPB_INT* m, Z_MPB_CTX* ctx) {
    if (ctx->status) return ctx->status;
    ZiMpbStackMark mark(ctx);
    Z_MPB_INT* product = nullptr;
    if (ZiStatus rc = zi_mpb_ctx_take(ctx, 1, &product)) return rc;
    if (ZiStatus rc = a == b ? zi_mpb_sqr(product, a, ctx) : zi_mpb_mul(product, a, b, ctx)) return rc;
    return zi_mpb_mod(r, product, m, ctx);
}

namespace {

// Bits of the top-most word a Lehmer step works on: its sums of a leading part and a cofactor
// stay below 2^63.
constexpr int kLeadingBits = 62;

// |a| >> shift, cut to its low 64 bits.
ZiWord bitsFrom(const Z_MPB_INT* a, int shift) {
    const int word = shift / 64, bit = shift % 64;
    if (word >= a->used) return 0;
    ZiWord value = a->words[word] >> bit;
    if (bit != 0 && word + 1 < a->used) value |= a->words[word + 1] << (64 - bit);
    return value;
}

// A Lehmer step (Knuth's algorithm L): the quotients of the Euclidean remainder sequence of
// (u, v), u >= v, that the leading bits of u and v decide alike from both sides, folded into the
// cofactors (a b; c d). b is 0 when not one quotient was certain.
void lehmerCofactors(const Z_MPB_INT* u, const Z_MPB_INT* v, std::int64_t* a, std::int64_t* b, std::int64_t* c,
                     std::int64_t* d) {
    using Signed = __int128;
    const int shift = zi_mpb_num_bits(u) - kLeadingBits;
    Signed x = static_cast<Signed>(bitsFrom(u, shift)), y = static_cast<Signed>(bitsFrom(v, shift));
    Signed A = 1, B = 0, C = 0, D = 1;
    while (y + C > 0 && y + D > 0) {
        const Signed q = (x + A) / (y + C);
        if (q != (x + B) / (y + D)) break;
        Signed next = A - q * C;
        A = C;
        C = next;
        next = B - q * D;
        B = D;
        D = next;
        next = x - q * y;
        x = y;
        y = next;
    }
    *a = static_cast<std::int64_t>(A);
    *b = static_cast<std::int64_t>(B);
    *c = static_cast<std::int64_t>(C);
    *d = static_cast<std::int64_t>(D);
}

ZiStatus setSigned(Z_MPB_INT* k, std::int64_t value, Z_MPB_CTX* ctx) {
    const ZiWord magnitude = value < 0 ? ZiWord{0} - static_cast<ZiWord>(value) : static_cast<ZiWord>(value);
    if (ZiStatus rc = zi_mpb_set_word_ctx(k, magnitude, ctx)) return rc;
    k->sign = value < 0 && magnitude != 0 ? 1 : 0;
    return ZI_ST_OK;
}

// out = x u + y v, with out apart from u and v; k and t are scratch.
ZiStatus combine(Z_MPB_INT* out, std::int64_t x, const Z_MPB_INT* u, std::int64_t y, const Z_MPB_INT* v, Z_MPB_INT* k,
                 Z_MPB_INT* t, Z_MPB_CTX* ctx) {
    if (ZiStatus rc = setSigned(k, x, ctx)) return rc;
    if (ZiStatus rc = zi_mpb_mul(out, k, u, ctx)) return rc;
    if (ZiStatus rc = setSigned(k, y, ctx)) return rc;
    if (ZiStatus rc = zi_mpb_mul(t, k, v, ctx)) return rc;
    return zi_mpb_add(out, out, t, ctx);
}

}  // namespace

ZiStatus zi_mpb_mod_inverse(Z_MPB_INT* r, const Z_MPB_INT* a, const Z_MPB_INT* m, Z_MPB_CTX* ctx) {
    if (ctx->status) return ctx->status;
    if (m->used == 0) return zi_mpb_fail(ctx, ZI_MPB_ST_DIVISION_BY_ZERO);
    ZiMpbStackMark mark(ctx);
    Z_MPB_INT* t = nullptr;
    if (ZiStatus rc = zi_mpb_ctx_take(ctx, 6, &t)) return rc;
    Z_MPB_INT *r0 = &t[0], *r1 = &t[1], *s0 = &t[2], *s1 = &t[3], *q = &t[4], *tmp = &t[5];
    // The Lehmer steps' numbers live outside the context's few temporaries, which callers share.
    ZiMpbScoped n0(ctx->mem), n1(ctx->mem), k(ctx->mem), scratch(ctx->mem);
    const int mSign = m->sign;
    // Work on |m| and a reduced into [0, |m|).
    if (ZiStatus rc = zi_mpb_copy(r0, m, ctx)) return rc;
    r0->sign = 0;
    if (ZiStatus rc = zi_mpb_residue(r1, a, r0, ctx)) return rc;
    if (ZiStatus rc = zi_mpb_set_word(s0, 0, ctx)) return rc;
    if (ZiStatus rc = zi_mpb_set_word(s1, 1, ctx)) return rc;
    // The modulus is kept aside in tmp's place while the remainders run.
    Z_MPB_INT* modulus = tmp;
    if (ZiStatus rc = zi_mpb_copy(modulus, r0, ctx)) return rc;
    while (r1->used != 0) {
        // Many quotients at once while the remainders are longer than a word: the cofactors of
        // the quotients their leading bits decide, applied to both pairs. The pairs are those
        // the single steps below would reach.
        if (r0->used > 1) {
            std::int64_t ca = 1, cb = 0, cc = 0, cd = 1;
            lehmerCofactors(r0, r1, &ca, &cb, &cc, &cd);
            if (cb != 0) {
                if (ZiStatus rc = combine(n0, ca, r0, cb, r1, k, scratch, ctx)) return rc;
                if (ZiStatus rc = combine(n1, cc, r0, cd, r1, k, scratch, ctx)) return rc;
                std::swap(*r0, *n0.get());
                std::swap(*r1, *n1.get());
                if (ZiStatus rc = combine(n0, ca, s0, cb, s1, k, scratch, ctx)) return rc;
                if (ZiStatus rc = combine(n1, cc, s0, cd, s1, k, scratch, ctx)) return rc;
                std::swap(*s0, *n0.get());
                std::swap(*s1, *n1.get());
                continue;
            }
        }
        // (r0, r1) = (r1, r0 mod r1); (s0, s1) = (s1, s0 - q s1)
        if (ZiStatus rc = zi_mpb_div(q, r0, r0, r1, ctx)) return rc;
        std::swap(*r0, *r1);
        if (ZiStatus rc = zi_mpb_mul(q, q, s1, ctx)) return rc;
        if (ZiStatus rc = zi_mpb_sub(s0, s0, q, ctx)) return rc;
        std::swap(*s0, *s1);
    }
    (void)mSign;
    if (!isOne(r0)) return zi_mpb_fail(ctx, ZI_MPB_ST_NO_INVERSE);
    if (s0->sign != 0) {
        if (ZiStatus rc = zi_mpb_add(s0, s0, modulus, ctx)) return rc;
    }
    return zi_mpb_mod(r, s0, modulus, ctx);
}

ZiStatus zi_mpb_gcd(Z_MPB_INT* r, const Z_MPB_INT* a, const Z_MPB_INT* b, Z_MPB_CTX* ctx) {
    if (ctx->status) return ctx->status;
    if (a->sign != 0 || b->sign != 0) return zi_mpb_fail(ctx, ZI_MPB_ST_BAD_VALUE);
    if (a->used == 0) return zi_mpb_copy(r, b, ctx);
    if (b->used == 0) return zi_mpb_copy(r, a, ctx);
    ZiMpbStackMark mark(ctx);
    Z_MPB_INT* t = nullptr;
    if (ZiStatus rc = zi_mpb_ctx_take(ctx, 2, &t)) return rc;
    Z_MPB_INT *x = &t[0], *y = &t[1];
    if (ZiStatus rc = zi_mpb_copy(x, a, ctx)) return rc;
    if (ZiStatus rc = zi_mpb_copy(y, b, ctx)) return rc;
    const int tx = trailingZeros(x), ty = trailingZeros(y);
    const int common = tx < ty ? tx : ty;
    if (ZiStatus rc = zi_mpb_rshift(x, x, tx, ctx)) return rc;
    // x is odd from here on; each round makes y odd, orders the pair and subtracts.
    while (y->used != 0) {
        if (ZiStatus rc = zi_mpb_rshift(y, y, trailingZeros(y), ctx)) return rc;
        if (zi_mpb_cmp_mag(x, y, ctx) > 0) std::swap(*x, *y);
        if (ZiStatus rc = zi_mpb_sub_mag(y, y, x, ctx)) return rc;
    }
    return zi_mpb_lshift(r, x, common, ctx);
}

ZiStatus zi_mpb_jacobi(const Z_MPB_INT* a, const Z_MPB_INT* n, Z_MPB_CTX* ctx, int* out) {
    if (ctx->status) return ctx->status;
    if (n->used == 0 || (n->words[0] & 1) == 0 || n->sign != 0) return zi_mpb_fail(ctx, ZI_MPB_ST_BAD_VALUE);
    ZiMpbStackMark mark(ctx);
    Z_MPB_INT* t = nullptr;
    if (ZiStatus rc = zi_mpb_ctx_take(ctx, 2, &t)) return rc;
    Z_MPB_INT *x = &t[0], *y = &t[1];
    if (ZiStatus rc = zi_mpb_copy(y, n, ctx)) return rc;
    if (ZiStatus rc = zi_mpb_residue(x, a, y, ctx)) return rc;
    int result = 1;
    for (;;) {
        if (isOne(y) || isOne(x)) break;
        if (x->used == 0) {
            result = 0;
            break;
        }
        const int twos = trailingZeros(x);
        if (ZiStatus rc = zi_mpb_rshift(x, x, twos, ctx)) return rc;
        const ZiWord n8 = y->words[0] & 7;
        if ((twos & 1) != 0 && (n8 == 3 || n8 == 5)) result = -result;
        if ((x->words[0] & 3) == 3 && (y->words[0] & 3) == 3) result = -result;
        if (isOne(x)) break;
        // (x, y) = (y mod x, x)
        if (ZiStatus rc = zi_mpb_mod(y, y, x, ctx)) return rc;
        std::swap(*x, *y);
    }
    *out = result;
    return ZI_ST_OK;
}
