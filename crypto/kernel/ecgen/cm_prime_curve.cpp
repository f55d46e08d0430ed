// Prime-field curves by complex multiplication: for each discriminant the search accepts,
// the curve of the class polynomial's root, the random-point check that picks the twist of
// the right order, and the move to a = -3.

#include "kernel/ecgen/cm_curve.h"

#include "kernel/ecgen/mpf_held.h"
#include "kernel/mpa/mpa_prime.h"

#include <cstring>

namespace {

using zi::mpf::Int;
using Poly = ZEL::Scoped<Z_FPOLY>;
namespace ecp = zi::ecp;

constexpr std::uint32_t kD1 = 1;  // y^2 = x^3 + k x
constexpr std::uint32_t kD3 = 3;  // y^2 = x^3 + k

bool isZero(const Z_MPA_INT* a) { return a->length == 1 && a->words[0] == 0; }

using Forms = ZEL::Scoped<Z_CM_FORMS>;

// k P by doubling and adding over all of k's bits. The curve record's own multiplication
// reduces k modulo the record's order first, which would make n P look like infinity for
// any P; here n is the order being checked.
void multiply(const ecp::Curve& c, const Z_MPA_INT* k, const ecp::JPoint& P, ecp::JPoint* r) {
    ecp::JPoint acc, next;
    ecp::pointSetInfinity(&acc);
    for (int bit = zi_mpa_num_bits(k) - 1; bit >= 0; --bit) {
        ecp::pointDouble(c, acc, &next);
        acc = next;
        int set = 0;
        if (zi_mpa_test_bit(bit, k, &set) == ZI_ST_OK && set != 0) ecp::pointAdd(c, acc, P, &acc);
    }
    *r = acc;
}

ZiStatus curveOf(const Z_MPA_INT* a, const Z_MPA_INT* b, const Z_MPA_INT* p, ecp::Curve* c) {
    *c = ecp::Curve{};
    if (ZiStatus rc = ecp::fieldSetup(p, &c->f)) return rc;
    c->fieldBytes = (zi_mpa_num_bits(p) + 7) / 8;
    if (ZiStatus rc = ecp::fieldFromNumber(c->f, a, c->a)) return rc;
    if (ZiStatus rc = ecp::fieldFromNumber(c->f, b, c->b)) return rc;
    c->aKind = ecp::CoefficientA::General;
    return ZI_ST_OK;
}

ZiStatus modMulInPlace(Z_MPA_INT* x, const Z_MPA_INT* y, const Z_MPA_INT* p) {
    Int t(p->memory);
    if (ZiStatus rc = zi_mpa_mod_mul(x, y, p, t.get())) return rc;
    return zi_mpa_copy(t.get(), x);
}

// A square root that is checked: the root routine answers something even for a non-square.
ZiStatus checkedSqrt(const Z_MPA_INT* g, const Z_MPA_INT* p, Z_MPA_INT* r) {
    Int square(p->memory);
    if (ZiStatus rc = zi_mpa_sqrt_mod(g, p, r)) return rc;
    if (ZiStatus rc = zi_mpa_mod_mul(r, r, p, square.get())) return rc;
    return zi_mpa_cmp(square.get(), g) == 0 ? ZI_ST_OK : ZI_CM_ST_NO_FOURTH_ROOT;
}

// With u^4 = a / -3: a = -3, b = b u^-6, G = (x u^-2, y u^-3). 101 without a fourth root.
ZiStatus moveToMinusThree(const Z_MPA_INT* p, Z_MPA_INT* a, Z_MPA_INT* b, Z_ECP_POINT* G) {
    Z_MEM* mem = p->memory;
    Int minusThree(mem), inverse(mem), t(mem), u2(mem), u(mem), v(mem), v2(mem);
    if (ZiStatus rc = zi_mpa_set_word(0, minusThree.get())) return rc;
    if (ZiStatus rc = zi_mpa_mod_sub_word(3, p, minusThree.get())) return rc;
    if (ZiStatus rc = zi_mpa_mod_inv(minusThree.get(), p, inverse.get())) return rc;
    if (ZiStatus rc = zi_mpa_mod_mul(a, inverse.get(), p, t.get())) return rc;
    if (ZiStatus rc = checkedSqrt(t.get(), p, u2.get()))
        return rc == ZI_MPA_ST_NOT_A_SQUARE ? ZI_CM_ST_NO_FOURTH_ROOT : rc;
    if (ZiStatus rc = checkedSqrt(u2.get(), p, u.get()))
        return rc == ZI_MPA_ST_NOT_A_SQUARE ? ZI_CM_ST_NO_FOURTH_ROOT : rc;
    // v = u^-1, v2 = u^-2
    if (ZiStatus rc = zi_mpa_mod_inv(u.get(), p, v.get())) return rc;
    if (ZiStatus rc = zi_mpa_mod_mul(v.get(), v.get(), p, v2.get())) return rc;
    if (ZiStatus rc = zi_mpa_mod_mul(v2.get(), v2.get(), p, t.get())) return rc;
    if (ZiStatus rc = modMulInPlace(t.get(), v2.get(), p)) return rc;  // u^-6
    if (ZiStatus rc = modMulInPlace(b, t.get(), p)) return rc;
    if (ZiStatus rc = zi_mpa_copy(minusThree.get(), a)) return rc;
    if (G->infinity != 0) return ZI_ST_OK;
    if (ZiStatus rc = modMulInPlace(&G->x, v2.get(), p)) return rc;
    if (ZiStatus rc = modMulInPlace(&G->y, v2.get(), p)) return rc;
    return modMulInPlace(&G->y, v.get(), p);
}

}  // namespace

ZiStatus zi_cm_check_order(Z_SEEDGEN* random, const Z_MPA_INT* h, const Z_MPA_INT* n, const Z_MPA_INT* a,
                           const Z_MPA_INT* b, const Z_MPA_INT* p, Z_ECP_POINT* G) {
    Z_MEM* mem = G->memory;
    ecp::Curve c;
    if (ZiStatus rc = curveOf(a, b, p, &c)) return rc;
    Int parity(mem), x(mem);
    ecp::Element fx{}, fy{};
    ZiStatus found = ZI_ECP_ST_INVALID_POINT;
    for (int draw = 0; draw < ZI_MPA_MAX_DRAWS && found == ZI_ECP_ST_INVALID_POINT; ++draw) {
        if (ZiStatus rc = zi_mpa_random_below(random, parity.get(), p)) return rc;
        if (ZiStatus rc = zi_mpa_random_below(random, x.get(), p)) return rc;
        if (ZiStatus rc = ecp::fieldFromNumber(c.f, x.get(), fx)) return rc;
        found = ecp::decompressY(mem, c, fx, static_cast<int>(parity->words[0] & 1), fy);
    }
    if (found) return found;
    ecp::JPoint P, hP, check;
    ecp::pointFromAffine(c, fx, fy, &P);
    multiply(c, h, P, &hP);
    if (ecp::pointIsInfinity(c, hP)) {
        G->infinity = 1;
        return ZI_ST_OK;
    }
    multiply(c, n, hP, &check);
    if (!ecp::pointIsInfinity(c, check)) return ZI_CM_ST_WRONG_ORDER;
    return ecp::pointToRecord(c, hP, G);
}

ZiStatus zi_cm_curve_for_d(Z_MEM* memory, Z_SEEDGEN* random, const Z_MPA_INT* p, std::uint32_t D, std::int32_t w,
                           const Z_MPA_INT* h, const Z_MPA_INT* n, Z_MPA_INT* a, Z_MPA_INT* b, Z_ECP_POINT* G,
                           const Z_CANCEL_CB* callback) {
    if (zi_cancel_cb_poll(callback) != 0) return ZI_MPA_ST_CANCELLED;
    Int a0(memory), b0(memory), k(memory), k2(memory), k3(memory);
    if (D == kD1 || D == kD3) {
        if (ZiStatus rc = zi_mpa_set_word(D == kD1 ? 1 : 0, a0.get())) return rc;
        if (ZiStatus rc = zi_mpa_set_word(D == kD1 ? 0 : 1, b0.get())) return rc;
    } else {
        Forms forms(memory);
        Poly poly(memory);
        if (ZiStatus rc = zi_cm_reduced_forms(D, forms.get())) return rc;
        if (ZiStatus rc = zi_cm_class_poly_mod_p(D, forms.get(), p, poly.get(), callback)) return rc;
        ZiStatus rc = w == 1 ? zi_cm_curve_from_root_w1(random, D, poly.get(), p, a0.get(), b0.get(), callback)
                             : zi_cm_curve_from_root_w4(random, D, poly.get(), p, a0.get(), b0.get(), callback);
        if (rc) return rc;
    }
    // A random k picks the curve or one of its twists: a = k^2 a0, b = k^3 b0 (k alone for
    // D = 1 and 3, whose curves have four and six twists).
    ZiStatus rc = ZI_CM_ST_WRONG_ORDER;
    for (int draw = 0; draw < ZI_MPA_MAX_DRAWS && rc == ZI_CM_ST_WRONG_ORDER; ++draw) {
        if (zi_cancel_cb_poll(callback) != 0) return ZI_MPA_ST_CANCELLED;
        if (ZiStatus drawn = zi_mpa_random_below(random, k.get(), p)) return drawn;
        if (D == kD1 || D == kD3) {
            if (ZiStatus set = zi_mpa_copy(k.get(), D == kD1 ? a : b)) return set;
            if (ZiStatus set = zi_mpa_set_word(0, D == kD1 ? b : a)) return set;
        } else {
            if (ZiStatus m = zi_mpa_mod_mul(k.get(), k.get(), p, k2.get())) return m;
            if (ZiStatus m = zi_mpa_mod_mul(k2.get(), k.get(), p, k3.get())) return m;
            if (ZiStatus m = zi_mpa_mod_mul(k2.get(), a0.get(), p, a)) return m;
            if (ZiStatus m = zi_mpa_mod_mul(k3.get(), b0.get(), p, b)) return m;
        }
        rc = zi_cm_check_order(random, h, n, a, b, p, G);
    }
    return rc;
}

ZiStatus zi_cm_prime_curve_search(Z_SEEDGEN* random, const Z_MPA_INT* p, std::uint32_t X, const Z_MPA_INT* Y,
                                  Z_MPA_INT* a, Z_MPA_INT* b, Z_ECP_POINT* G, Z_MPA_INT* h, Z_MPA_INT* n,
                                  const Z_CANCEL_CB* callback) {
    Z_MEM* mem = p->memory;
    const std::uint32_t T = zi_cm_mov_bound(zi_mpa_num_bits(p));
    Int twoP(mem);
    if (ZiStatus rc = zi_mpa_add(p, p, twoP.get())) return rc;
    std::uint32_t D = 0;
    for (;;) {
        std::int32_t w = 0;
        if (ZiStatus rc = zi_cm_search_prime(p, X, twoP.get(), Y, T, &D, &w, h, n, callback)) return rc;
        ZiStatus rc = zi_cm_curve_for_d(mem, random, p, D, w, h, n, a, b, G, callback);
        if (rc == ZI_CM_ST_NOT_INTEGRAL) continue;
        if (rc) return rc;
        if (D == kD3 || isZero(a)) return ZI_ST_OK;
        rc = moveToMinusThree(p, a, b, G);
        if (rc == ZI_CM_ST_NO_FOURTH_ROOT) continue;
        return rc;
    }
}
