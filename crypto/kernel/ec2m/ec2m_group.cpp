// The group law of a binary curve y^2 + xy = x^3 + ax^2 + b: affine doubling and addition, and
// projective doubling and addition (x = X/Z^2, y = Y/Z^3). Every result is built in the work
// record's temporaries and written last, so a result may be one of the operands.

#include "kernel/ec2m/ec2m.h"

#include "kernel/ec2m/ec2m_field_ops.h"

using zi::ec2m::elemEqual;
using zi::ec2m::elemIsZero;
using zi::ec2m::elemSetOne;
using zi::ec2m::elemSetZero;
using zi::ec2m::FieldChain;

namespace {

void setProjectiveInfinity(const Z_GF2M_WORK* w, Z_GF2M_POINT* r) {
    elemSetOne(w->arith, &r->x);
    elemSetOne(w->arith, &r->y);
    elemSetZero(&r->z);
}

ZiStatus copyProjective(const Z_GF2M_POINT* p, Z_GF2M_POINT* r) {
    if (p == r) return ZI_ST_OK;
    if (ZiStatus rc = zi_gf2m_elem_copy(&p->x, &r->x)) return rc;
    if (ZiStatus rc = zi_gf2m_elem_copy(&p->y, &r->y)) return rc;
    return zi_gf2m_elem_copy(&p->z, &r->z);
}

}  // namespace

ZiStatus zi::ec2m::pointOnCurve(Z_GF2M_WORK* w, const Z_GF2M_AFFINE_POINT* q, bool* result) {
    Z_GF2M_ELEM* t = w->t;
    FieldChain f(w->arith);
    f.sqr(&q->x, &t[0]);
    f.add(&q->x, w->a, &t[1]);
    f.mul(&t[1], &t[0], &t[1]);
    f.add(&t[1], w->b, &t[1]);  // x^3 + a x^2 + b
    f.add(&q->x, &q->y, &t[2]);
    f.mul(&t[2], &q->y, &t[2]);  // y^2 + x y = (x + y) y
    if (f.rc) return f.rc;
    *result = elemEqual(&t[1], &t[2]);
    return ZI_ST_OK;
}

ZiStatus zi_gf2m_affine_double(Z_GF2M_WORK* w, const Z_GF2M_AFFINE_POINT* p, Z_GF2M_AFFINE_POINT* r) {
    if (p->infinity || elemIsZero(&p->x)) {  // x = 0: a point of order 2
        r->infinity = 1;
        return ZI_ST_OK;
    }
    Z_GF2M_ELEM* t = w->t;
    FieldChain f(w->arith);
    f.inv(&p->x, &t[0]);
    f.sqr(&p->x, &t[3]);
    f.mul(&t[0], &p->y, &t[1]);
    f.add(&t[1], &p->x, &t[1]);  // lambda = x + y/x
    f.sqr(&t[1], &t[2]);
    f.add(&t[2], &t[1], &t[2]);
    f.add(&t[2], w->a, &t[4]);  // x3 = lambda^2 + lambda + a
    f.mul(&t[4], &t[1], &t[5]);
    f.add(&t[5], &t[4], &t[5]);
    f.add(&t[5], &t[3], &t[5]);  // y3 = x3 lambda + x3 + x^2
    f.copy(&t[4], &r->x);
    f.copy(&t[5], &r->y);
    if (!f.rc) r->infinity = 0;
    return f.rc;
}

ZiStatus zi_gf2m_affine_add(Z_GF2M_WORK* w, const Z_GF2M_AFFINE_POINT* p, const Z_GF2M_AFFINE_POINT* q,
                            Z_GF2M_AFFINE_POINT* r) {
    if (p->infinity) return zi_gf2m_affine_point_copy(q, r);
    if (q->infinity) return zi_gf2m_affine_point_copy(p, r);
    Z_GF2M_ELEM* t = w->t;
    FieldChain f(w->arith);
    if (elemEqual(&p->x, &q->x)) {
        if (elemEqual(&p->y, &q->y)) return zi_gf2m_affine_double(w, p, r);
        // Same x, other y: Q = -P = (x, x + y) on the curve.
        r->infinity = 1;
        return ZI_ST_OK;
    }
    f.add(&p->x, &q->x, &t[0]);  // s
    f.inv(&t[0], &t[1]);
    f.add(&p->y, &q->y, &t[2]);
    f.mul(&t[1], &t[2], &t[1]);  // lambda = (yP + yQ) / s
    f.sqr(&t[1], &t[2]);
    f.add(&t[2], &t[1], &t[2]);
    f.add(&t[2], &t[0], &t[2]);
    f.add(&t[2], w->a, &t[2]);  // x3 = lambda^2 + lambda + s + a
    f.add(&p->x, &t[2], &t[3]);
    f.mul(&t[3], &t[1], &t[3]);
    f.add(&t[3], &t[2], &t[3]);
    f.add(&t[3], &p->y, &t[3]);  // y3 = lambda (xP + x3) + x3 + yP
    f.copy(&t[2], &r->x);
    f.copy(&t[3], &r->y);
    if (!f.rc) r->infinity = 0;
    return f.rc;
}

ZiStatus zi_gf2m_proj_double(Z_GF2M_WORK* w, const Z_GF2M_POINT* p, Z_GF2M_POINT* r) {
    if (elemIsZero(&p->x) || elemIsZero(&p->z)) {
        setProjectiveInfinity(w, r);
        return ZI_ST_OK;
    }
    Z_GF2M_ELEM* t = w->t;
    FieldChain f(w->arith);
    f.mul(&p->y, &p->z, &t[0]);
    f.sqr(&p->z, &t[1]);
    f.mul(&w->c, &t[1], &t[2]);
    f.mul(&p->x, &t[1], &t[3]);  // Z2 = X1 Z1^2
    f.add(&t[0], &t[3], &t[4]);
    f.add(&p->x, &t[2], &t[2]);
    f.sqr(&t[2], &t[2]);
    f.sqr(&p->x, &t[1]);
    f.sqr(&t[2], &t[5]);  // X2 = (X1 + c Z1^2)^4
    f.add(&t[1], &t[4], &t[4]);
    f.mul(&t[4], &t[5], &t[4]);
    f.sqr(&t[1], &t[1]);
    f.mul(&t[1], &t[3], &t[1]);
    f.add(&t[1], &t[4], &t[4]);  // Y2 = X1^4 Z2 + (Z2 + X1^2 + Y1 Z1) X2
    f.copy(&t[5], &r->x);
    f.copy(&t[4], &r->y);
    f.copy(&t[3], &r->z);
    return f.rc;
}

ZiStatus zi_gf2m_proj_add_mixed(Z_GF2M_WORK* w, const Z_GF2M_POINT* p, const Z_GF2M_POINT* q, Z_GF2M_POINT* r) {
    if (elemIsZero(&p->z)) return copyProjective(q, r);
    if (elemIsZero(&q->z)) return copyProjective(p, r);
    Z_GF2M_ELEM* t = w->t;
    FieldChain f(w->arith);
    const bool qzOne = zi_gf2m_elem_cmp_one(&q->z) == 0;
    if (!qzOne) {
        f.sqr(&q->z, &t[0]);
        f.mul(&p->x, &t[0], &t[1]);  // U0 = X0 Z1^2
        f.mul(&t[0], &q->z, &t[0]);
        f.mul(&p->y, &t[0], &t[2]);  // S0 = Y0 Z1^3
    } else {
        f.copy(&p->x, &t[1]);
        f.copy(&p->y, &t[2]);
    }
    f.sqr(&p->z, &t[0]);
    f.mul(&q->x, &t[0], &t[3]);  // U1 = X1 Z0^2
    f.mul(&t[0], &p->z, &t[0]);
    f.mul(&q->y, &t[0], &t[4]);  // S1 = Y1 Z0^3
    if (f.rc) return f.rc;
    if (elemEqual(&t[1], &t[3])) {
        if (elemEqual(&t[2], &t[4])) return zi_gf2m_proj_double(w, q, r);
        setProjectiveInfinity(w, r);
        return ZI_ST_OK;
    }
    f.add(&t[1], &t[3], &t[1]);  // W
    f.add(&t[2], &t[4], &t[2]);  // Rr
    f.mul(&p->z, &t[1], &t[3]);  // L = Z0 W
    f.mul(&t[2], &q->x, &t[4]);
    f.mul(&t[3], &q->y, &t[5]);
    f.add(&t[4], &t[5], &t[4]);  // V = Rr X1 + L Y1
    f.sqr(&t[3], &t[5]);
    f.mul(&t[4], &t[5], &t[5]);  // V L^2
    if (qzOne) f.copy(&t[3], &t[6]);
    else f.mul(&t[3], &q->z, &t[6]);  // Z2
    f.add(&t[2], &t[6], &t[8]);       // T = Rr + Z2
    f.sqr(&t[1], &t[0]);
    f.mul(&t[0], &t[1], &t[0]);  // W^3
    f.mul(&t[2], &t[8], &t[3]);
    f.add(&t[0], &t[3], &t[0]);
    if (w->a_nonzero) {
        f.sqr(&t[6], &t[7]);
        f.mul(w->a, &t[7], &t[7]);
        f.add(&t[0], &t[7], &t[0]);  // X2 = W^3 + Rr T + a Z2^2
    }
    f.mul(&t[8], &t[0], &t[4]);
    f.add(&t[4], &t[5], &t[4]);  // Y2 = T X2 + V L^2
    f.copy(&t[0], &r->x);
    f.copy(&t[4], &r->y);
    f.copy(&t[6], &r->z);
    return f.rc;
}
