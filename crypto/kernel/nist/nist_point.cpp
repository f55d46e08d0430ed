// Jacobian points on the a = -3 curves: doubling (IEEE 1363-2000 A.10.4), addition (A.10.5)
// and conversion to affine coordinates, over the field operations of the curve's method.

#include "kernel/nist/nist_curve.h"

#include "base/secure_mem.h"

#include <cstring>

namespace {

// Both tests rely on normalised numbers, where zero has no used words and one has a single word.
bool isZero(const Z_MPB_INT* a) { return a->used == 0; }
bool isOne(const Z_MPB_INT* a) { return a->used == 1 && a->words[0] == 1; }

// Temporaries of the curve's library-B context, given back on every way out.
class Scratch {
public:
    // The mark is taken before the numbers, as it is the first member. A failed take always leaves
    // a nonzero saved status, so callers can return that status when ok() is false.
    Scratch(Z_NIST_CURVE_CTX* c, int count) : m_mark(&c->ctx) {
        if (zi_mpb_ctx_take(&c->ctx, count, &m_first) != ZI_ST_OK) {
            c->saved = c->ctx.status ? c->ctx.status : ZI_MPB_ST_OVERFLOW;
            m_first = nullptr;
        }
        m_count = count;
    }
    // The body runs before m_mark is destroyed, so the numbers are wiped while they are still
    // held.
    ~Scratch() {
        if (m_first != nullptr)
            for (int i = 0; i < m_count; ++i) zi_mpb_wipe(&m_first[i]);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    bool ok() const { return m_first != nullptr; }
    Z_MPB_INT* operator[](int i) { return &m_first[i]; }

private:
    ZiMpbStackMark m_mark;
    Z_MPB_INT* m_first = nullptr;
    int m_count = 0;
};

ZiStatus setOne(Z_MPB_INT* a, Z_NIST_CURVE_CTX* c) {
    if (ZiStatus rc = zi_mpb_set_word(a, 1, &c->ctx)) c->saved = rc;
    return c->saved;
}

// Gives infinity one fixed form, (0, 0, 1) with the flag set; the point operations go by the flag.
ZiStatus toInfinity(Z_MPB_POINT* p, Z_NIST_CURVE_CTX* c) {
    p->infinity = 1;
    if (ZiStatus rc = zi_mpb_set_word(&p->X, 0, &c->ctx)) c->saved = rc;
    if (ZiStatus rc = zi_mpb_set_word(&p->Y, 0, &c->ctx)) c->saved = rc;
    return setOne(&p->Z, c);
}

// The steps below run on without testing each status: every field operation records its
// failure in the saved status, after which all later ones do nothing, so the sequence is
// tested once where it matters.
void mul(Z_MPB_INT* r, const Z_MPB_INT* a, const Z_MPB_INT* b, Z_NIST_CURVE_CTX* c) {
    static_cast<void>(c->method->multiply(r, a, b, &c->prime, c));
}
void sqr(Z_MPB_INT* r, const Z_MPB_INT* a, Z_NIST_CURVE_CTX* c) {
    static_cast<void>(c->method->square(r, a, &c->prime, c));
}
void add(Z_MPB_INT* r, const Z_MPB_INT* a, const Z_MPB_INT* b, Z_NIST_CURVE_CTX* c) {
    static_cast<void>(zi_nist_field_add(r, a, b, &c->prime, c));
}
void sub(Z_MPB_INT* r, const Z_MPB_INT* a, const Z_MPB_INT* b, Z_NIST_CURVE_CTX* c) {
    static_cast<void>(zi_nist_field_sub(r, a, b, &c->prime, c));
}
void dbl(Z_MPB_INT* r, const Z_MPB_INT* a, Z_NIST_CURVE_CTX* c) {
    static_cast<void>(zi_nist_field_dbl(r, a, &c->prime, c));
}
void quad(Z_MPB_INT* r, const Z_MPB_INT* a, Z_NIST_CURVE_CTX* c) {
    static_cast<void>(zi_nist_field_quad(r, a, &c->prime, c));
}
void dec(Z_MPB_INT* r, Z_NIST_CURVE_CTX* c) { static_cast<void>(zi_nist_field_dec(r, &c->prime, c)); }
void copy(Z_MPB_INT* r, const Z_MPB_INT* a, Z_NIST_CURVE_CTX* c) {
    // zi_mpb_copy is handed only the library context, so the curve's saved status has to be tested
    // here to keep the rule above.
    if (c->saved) return;
    if (ZiStatus rc = zi_mpb_copy(r, a, &c->ctx)) c->saved = rc;
}

// r = a / 2 mod p: p added first when a is odd, the carry of that addition becoming the top
// bit after the shift.
ZiStatus half(Z_MPB_INT* r, const Z_MPB_INT* a, Z_NIST_CURVE_CTX* c) {
    const int n = c->words;
    // Zero-filled so that a shorter than n words is padded; nine words hold a P-521 value. Working
    // in w also lets r and a be the same number.
    ZiWord w[9] = {};
    std::memcpy(w, a->words, static_cast<std::size_t>(a->used) * sizeof(ZiWord));
    ZiWord carry = 0;
    // An odd a becomes even, because p is odd: with p = 7, a = 3 gives (3 + 7) / 2 = 5, and 2 x 5
    // = 3 mod 7. For a below p the result is below p too.
    if (w[0] & 1) carry = zi_word_add(w, w, c->prime.words, n);
    for (int i = 0; i < n; ++i) w[i] = (w[i] >> 1) | (i + 1 < n ? w[i + 1] << 63 : carry << 63);
    ZiStatus rc = zi_mpb_grow(r, n + 1, 0, &c->ctx);
    if (!rc) {
        std::memcpy(r->words, w, static_cast<std::size_t>(n) * sizeof(ZiWord));
        r->used = n;
        r->sign = 0;
        zi_mpb_normalise(r);
    } else {
        c->saved = rc;
    }
    zi_mem_wipe(w, sizeof w);
    return c->saved;
}

}  // namespace

// The infinity flag starts at 0, so a new point must be given coordinates or set to infinity
// before it is used.
void zi_mpb_point_init(Z_MPB_POINT* p, Z_MEM* mem) {
    std::memset(p, 0, sizeof *p);
    zi_mpb_init(&p->X, mem);
    zi_mpb_init(&p->Y, mem);
    zi_mpb_init(&p->Z, mem);
}

void zi_mpb_point_clear(Z_MPB_POINT* p, std::uint32_t flags) {
    if (p == nullptr) return;
    zi_mpb_free(&p->Z, flags);
    zi_mpb_free(&p->Y, flags);
    zi_mpb_free(&p->X, flags);
}

// Doubles p in place. Ignoring reduction, (1, 2, 1) gives M = 0, S = 16, X = -32, Y = -128 and Z =
// 4, which is the affine point (-2, -2).
ZiStatus zi_nist_point_double(Z_MPB_POINT* p, Z_NIST_CURVE_CTX* c) {
    if (c->saved) return c->saved;
    if (p->infinity) return ZI_ST_OK;
    Scratch s(c, 5);
    if (!s.ok()) return c->saved;
    Z_MPB_INT *m = s[0], *t = s[1], *u = s[2], *z3 = s[3], *x3 = s[4];
    // With a = -3, M is 3 (X + Z^2)(X - Z^2). For Z = 1 the product is X^2 - 1, so one squaring
    // replaces the multiplication and the squaring of Z.
    if (isOne(&p->Z)) {
        sqr(m, &p->X, c);
        dec(m, c);
        copy(z3, &p->Y, c);
    } else {
        sqr(t, &p->Z, c);
        add(u, &p->X, t, c);
        sub(t, &p->X, t, c);
        mul(m, u, t, c);
        mul(z3, &p->Y, &p->Z, c);
    }
    dbl(z3, z3, c);
    if (c->saved) return c->saved;
    // Z3 = 2 Y Z is zero when Y is zero: the tangent is vertical and the double is infinity.
    if (isZero(z3)) return toInfinity(p, c);
    dbl(t, m, c);
    add(m, t, m, c);                                           // M = 3M
    sqr(t, &p->Y, c);                                          // T = Y^2
    mul(u, &p->X, t, c);
    quad(u, u, c);  // S = 4 X T
    sqr(x3, m, c);
    sub(x3, x3, u, c);
    sub(x3, x3, u, c);                                         // X3 = M^2 - 2S
    sub(u, u, x3, c);
    mul(u, m, u, c);                                           // M (S - X3)
    sqr(t, t, c);
    quad(t, t, c);
    dbl(t, t, c);  // 8 T^2
    sub(&p->Y, u, t, c);
    // X and Z are stored only now, since the steps above still read the old coordinates.
    copy(&p->X, x3, c);
    copy(&p->Z, z3, c);
    return c->saved;
}

// Adds q to p in place. Ignoring reduction, (1, 2) plus (-2, 2) gives W = -3, R = 0, X = 9, Y = 54
// and Z = -3, which is (1, -2). After a failure p may be partly overwritten.
ZiStatus zi_nist_point_add(Z_MPB_POINT* p, const Z_MPB_POINT* q, Z_NIST_CURVE_CTX* c) {
    if (c->saved) return c->saved;
    if (q->infinity) return ZI_ST_OK;
    if (p->infinity) {
        copy(&p->X, &q->X, c);
        copy(&p->Y, &q->Y, c);
        copy(&p->Z, &q->Z, c);
        p->infinity = 0;
        return c->saved;
    }
    // Catches identical triples before any field work; the same point with a different Z is found
    // below, when W and R are both zero.
    if (zi_mpb_cmp(&p->X, &q->X, &c->ctx) == 0 && zi_mpb_cmp(&p->Y, &q->Y, &c->ctx) == 0 &&
        zi_mpb_cmp(&p->Z, &q->Z, &c->ctx) == 0)
        return zi_nist_point_double(p, c);
    Scratch s(c, 8);
    if (!s.ok()) return c->saved;
    Z_MPB_INT *u1 = s[0], *u2 = s[1], *s1 = s[2], *s2 = s[3], *w = s[4], *r = s[5], *t = s[6], *m = s[7];
    const bool z1One = isOne(&p->Z), z2One = isOne(&q->Z);
    if (z1One) {
        copy(u2, &q->X, c);
        copy(s2, &q->Y, c);
    } else {
        sqr(t, &p->Z, c);
        mul(u2, &q->X, t, c);
        mul(t, t, &p->Z, c);
        mul(s2, &q->Y, t, c);
    }
    // Table entries with two coordinates are loaded with Z = 1 and take this short way, which
    // saves a squaring and three multiplications here.
    if (z2One) {
        copy(u1, &p->X, c);
        copy(s1, &p->Y, c);
    } else {
        sqr(t, &q->Z, c);
        mul(u1, &p->X, t, c);
        mul(t, t, &q->Z, c);
        mul(s1, &p->Y, t, c);
    }
    // Both differences are q minus p. Turning both round would change the signs of Y3 and Z3
    // together and give the same point; turning only one would not.
    sub(w, u2, u1, c);
    sub(r, s2, s1, c);
    if (c->saved) return c->saved;
    if (isZero(w)) {
        // Only temporaries have been written so far, so p still holds the point to double. Equal x
        // with different y means opposite points, whose sum is infinity.
        if (isZero(r)) return zi_nist_point_double(p, c);
        return toInfinity(p, c);
    }
    add(t, u1, u2, c);  // T
    add(m, s1, s2, c);  // M
    if (z1One) copy(&p->Z, w, c);
    else mul(&p->Z, w, &p->Z, c);
    if (!z2One) mul(&p->Z, &p->Z, &q->Z, c);
    if (c->saved) return c->saved;
    // W is nonzero here, so a zero product means an operand had Z = 0 without its infinity flag.
    if (isZero(&p->Z)) return toInfinity(p, c);
    sqr(u1, w, c);                // W^2
    mul(u2, t, u1, c);            // T W^2
    sqr(&p->X, r, c);
    sub(&p->X, &p->X, u2, c);     // X3 = R^2 - T W^2
    sub(u2, u2, &p->X, c);
    sub(u2, u2, &p->X, c);        // V = T W^2 - 2 X3
    mul(u2, u2, r, c);            // V R
    mul(u1, u1, w, c);            // W^3
    mul(u1, u1, m, c);            // M W^3
    sub(u2, u2, u1, c);           // 2 Y3
    // The formula yields 2 Y3, so the halving comes last.
    return half(&p->Y, u2, c);
}

// Divides X by Z^2 and Y by Z^3 with a single inversion: (-32, -128, 4) becomes (-2, -2, 1).
// Addition and doubling need no inversion, so a whole multiplication pays for one.
ZiStatus zi_nist_point_to_affine(Z_MPB_POINT* p, Z_NIST_CURVE_CTX* c) {
    if (c->saved) return c->saved;
    if (p->infinity || isZero(&p->Z)) return toInfinity(p, c);
    if (isOne(&p->Z)) return ZI_ST_OK;
    Scratch s(c, 2);
    if (!s.ok()) return c->saved;
    Z_MPB_INT *inv = s[0], *z2 = s[1];
    if (ZiStatus rc = zi_nist_field_invert(inv, &p->Z, &c->prime, &c->ctx, c->words, c)) return rc;
    sqr(z2, inv, c);
    mul(&p->X, &p->X, z2, c);
    mul(z2, z2, inv, c);
    mul(&p->Y, &p->Y, z2, c);
    return setOne(&p->Z, c);
}
