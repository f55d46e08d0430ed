// The public-point check, decompression of a point from x and one bit of y, and random points.

#include "kernel/ec2m/ec2m.h"

#include "kernel/ec2m/ec2m_field_ops.h"
#include "kernel/ec2m/ec2m_mul.h"
#include "kernel/gf2m/gf2m_normal.h"

#include "base/secure_mem.h"

#include <vector>

using zi::ec2m::elemEqual;
using zi::ec2m::elemInField;
using zi::ec2m::elemIsZero;
using zi::ec2m::FieldChain;

namespace {

// Random draws of a random point before it gives up.
constexpr int kMaxRandomRounds = 64;

// z with z^2 + z = beta (z may not be beta); 1204 when there is none. Odd degrees take the
// half-trace; even degrees draw random elements of trace 1, from a generator seeded with fresh
// system randomness (the two roots z and z + 1 it may give are told apart by the caller's
// y-bit, so the point does not depend on the draws).
ZiStatus solveQuadratic(Z_GF2M_WORK* w, const Z_GF2M_ELEM* beta, Z_GF2M_ELEM* z) {
    Z_SEEDGEN* random = nullptr;
    if (w->arith->m % 2 == 0) {
        if (ZiStatus rc = zi_gf2m_fresh_seedgen_new(&random, w->mem)) return rc;
    }
    const ZiStatus rc = zi_gf2m_solve_quadratic(random, w->arith, beta, z);
    zi_sha1_seedgen_free(random);
    return rc == ZI_GF2M_ST_NO_SOLUTION ? ZI_EC2M_ST_NO_POINT : rc;
}

}  // namespace

ZiStatus zi_gf2m_point_validate(Z_GF2M_WORK* w, const Z_MPA_INT* n, const Z_GF2M_AFFINE_POINT* q) {
    const std::int32_t m = w->arith->m;
    if (q->infinity || q->x.bits != m || q->y.bits != m) return ZI_EC2M_ST_BAD_POINT;
    if (!elemInField(&q->x) || !elemInField(&q->y)) return ZI_EC2M_ST_BAD_POINT;
    bool onCurve = false;
    if (ZiStatus rc = zi::ec2m::pointOnCurve(w, q, &onCurve)) return rc;
    if (!onCurve) return ZI_EC2M_ST_BAD_POINT;
    Z_GF2M_AFFINE_POINT* nq = nullptr;
    if (ZiStatus rc = zi_gf2m_affine_point_new(w->mem, &nq)) return rc;
    ZiStatus rc = zi_gf2m_affine_point_alloc(m, nq);
    if (!rc) rc = zi_gf2m_scalar_mul(w, q, n, nq, nullptr, 0);
    const bool infinite = !rc && nq->infinity;
    zi_gf2m_affine_point_free(nq);
    if (rc) return rc;
    return infinite ? ZI_ST_OK : ZI_EC2M_ST_BAD_POINT;
}

ZiStatus zi_gf2m_point_decompress(const Z_GF2M_ELEM* x, int yBit, const Z_GF2M_ELEM* a, const Z_GF2M_ELEM* b,
                                  Z_EC_FIELD_DESC* field, Z_GF2M_AFFINE_POINT* out) {
    ZEL::UniquePtr<Z_GF2M_WORK> scoped;
    zi_gf2m_work_new(field->mem, scoped.out());
    Z_GF2M_WORK* w = scoped.get();
    if (w == nullptr) return ZI_GF2M_ST_NO_MEMORY;
    if (ZiStatus rc = zi_gf2m_work_setup(a, b, field, w)) return rc;
    if (x->bits != w->arith->m || !elemInField(x)) return ZI_EC2M_ST_NO_POINT;
    if (ZiStatus rc = zi_gf2m_elem_copy(x, &out->x)) return rc;
    out->infinity = 0;
    Z_GF2M_ELEM* t = w->t;
    FieldChain f(w->arith);
    if (elemIsZero(x)) {
        // y = sqrt(b) = b^(2^(m-1)).
        f.copy(b, &out->y);
        for (std::int32_t i = 0; i < w->arith->m - 1; ++i) f.sqr(&out->y, &out->y);
        return f.rc;
    }
    f.inv(x, &t[0]);
    f.sqr(&t[0], &t[1]);
    f.mul(b, &t[1], &t[0]);
    f.add(&t[0], a, &t[1]);
    f.add(&t[1], x, &t[0]);  // beta = x + a + b / x^2
    if (f.rc) return f.rc;
    if (ZiStatus rc = solveQuadratic(w, &t[0], &t[2])) return rc;
    if (static_cast<int>(t[2].words[0] & 1) != (yBit & 1)) {
        zi::ec2m::elemSetOne(w->arith, &t[3]);
        f.add(&t[2], &t[3], &t[2]);
    }
    f.mul(x, &t[2], &out->y);  // y = x z
    return f.rc;
}

ZiStatus zi_gf2m_point_random(const Z_GF2M_ELEM* a, const Z_GF2M_ELEM* b, Z_EC_FIELD_DESC* field,
                              ZiGf2mRandom random, void* randomContext, Z_GF2M_AFFINE_POINT* out) {
    const std::int32_t m = a->bits;
    const auto length = static_cast<std::size_t>(zi_gf2m_bytes_for_bits(m));
    std::vector<std::uint8_t> bytes(length);
    Z_GF2M_ELEM x;
    zi_gf2m_elem_init(field->mem, &x);
    ZiStatus rc = zi_gf2m_elem_alloc(m, &x);
    for (int round = 0; !rc && round < kMaxRandomRounds; ++round) {
        if (random(randomContext, bytes.data(), length) != 0) {
            rc = ZI_ST_FAILED;
            break;
        }
        const int yBit = bytes[length - 1] & 1;
        if (random(randomContext, bytes.data(), length) != 0) {
            rc = ZI_ST_FAILED;
            break;
        }
        rc = zi_gf2m_elem_from_bytes(bytes.data(), static_cast<std::uint32_t>(length), &x);
        if (rc) break;
        (void)zi_bits_trim_to_length(&x);  // the bits above m dropped
        rc = zi_gf2m_point_decompress(&x, yBit, a, b, field, out);
        if (rc != ZI_EC2M_ST_NO_POINT) break;
        if (round + 1 == kMaxRandomRounds) break;
        rc = ZI_ST_OK;
    }
    zi_mem_wipe(bytes.data(), bytes.size());
    zi_gf2m_elem_free(&x);
    return rc;
}
