// From a root of the class polynomial modulo p to curve coefficients: for w = 1 the root is
// in GF(p) and gives the j-invariant's parameter x directly; for w = 4 the roots lie in
// GF(p^3), so the same formulas run in GF(p)[x] modulo a cubic factor and a common
// coefficient of s^3 and t^2 gives a curve over GF(p) with the same j-invariant.

#include "kernel/ecgen/cm_curve.h"

#include "kernel/ecgen/cm_weber.h"
#include "kernel/ecgen/mpf_held.h"
#include "kernel/mpa/mpa_prime.h"

namespace {

using zi::mpf::Int;
using Poly = ZEL::Scoped<Z_FPOLY>;

// Turns one factor of a class polynomial modulo p into coefficients a and b of a curve y^2 = x^3 +
// a x + b with the j-invariant that the factor's root encodes. Both entry points split off a
// factor of the wanted degree, raise its root to a power to get a parameter, and put that into a
// pair of formulas. Each arithmetic step returns a status that ends the work at once, so a and b
// count only when ZI_ST_OK comes back. The order of the curve is not computed here, and j alone
// does not tell a curve from its quadratic twist.
constexpr std::uint64_t kShift64 = 64;
constexpr std::uint64_t kShift16 = 16;
constexpr std::uint64_t kShift8 = 8;
constexpr std::uint64_t kShift256 = 256;
constexpr std::uint64_t kShift512 = 512;

// Zero is recognised as a single word of value 0, so this relies on numbers being held without
// leading zero words.
bool isZero(const Z_MPA_INT* a) { return a->length == 1 && a->words[0] == 0; }

ZiStatus mulWord(std::uint64_t w, const Z_MPA_INT* x, const Z_MPA_INT* p, Z_MPA_INT* r) {
    Int word(p->memory);
    if (ZiStatus rc = zi_mpa_set_word(w, word.get())) return rc;
    return zi_mpa_mod_mul(word.get(), x, p, r);
}

// a = -3 (x + 64)(x + 16), b = 2 (x + 64)^2 (x - 8), in GF(p).
ZiStatus coefficientsOf(const Z_MPA_INT* x, const Z_MPA_INT* p, Z_MPA_INT* a, Z_MPA_INT* b) {
    // With these formulas 4a^3 + 27b^2 becomes -186624 x (x + 64)^3 and j becomes (x + 16)^3 / x.
    // For p = 101 and x = 10, a = -3 * 74 * 26 = 86, b = 2 * 74^2 * 2 = 88 and j = 26^3 / 10 = 81,
    // all modulo 101.
    Z_MEM* mem = p->memory;
    Int u(mem), v(mem), w(mem), t(mem), minusThree(mem);
    // The word routines change their operand in place, so each shift starts from a fresh copy of
    // x. All reads of x come before a and b are written.
    if (ZiStatus rc = zi_mpa_copy(x, u.get())) return rc;
    if (ZiStatus rc = zi_mpa_mod_add_word(kShift64, p, u.get())) return rc;
    if (ZiStatus rc = zi_mpa_copy(x, v.get())) return rc;
    if (ZiStatus rc = zi_mpa_mod_add_word(kShift16, p, v.get())) return rc;
    if (ZiStatus rc = zi_mpa_copy(x, w.get())) return rc;
    if (ZiStatus rc = zi_mpa_mod_sub_word(kShift8, p, w.get())) return rc;
    if (ZiStatus rc = zi_mpa_mod_mul(u.get(), v.get(), p, t.get())) return rc;
    // The numbers have no sign, so -3 is formed as 0 - 3 modulo p.
    if (ZiStatus rc = zi_mpa_set_word(0, minusThree.get())) return rc;
    if (ZiStatus rc = zi_mpa_mod_sub_word(3, p, minusThree.get())) return rc;
    if (ZiStatus rc = zi_mpa_mod_mul(minusThree.get(), t.get(), p, a)) return rc;
    if (ZiStatus rc = zi_mpa_mod_mul(u.get(), u.get(), p, t.get())) return rc;
    // v may be overwritten now, because x + 16 has already gone into the product for a.
    if (ZiStatus rc = zi_mpa_mod_mul(t.get(), w.get(), p, v.get())) return rc;
    return mulWord(2, v.get(), p, b);
}

// r = f c mod p for a constant c (a number below p); r may be f.
ZiStatus polyScale(const Z_FPOLY* f, const Z_MPA_INT* c, const Z_MPA_INT* p, Z_FPOLY* r) {
    // The degree is left as it is, which is right as long as c is non-zero modulo the prime p: the
    // leading coefficient then cannot vanish.
    Int t(p->memory);
    if (r != f) {
        if (ZiStatus rc = zi_fpoly_copy(f, r)) return rc;
    }
    for (std::int32_t k = 0; k <= r->degree; ++k) {
        if (ZiStatus rc = zi_mpa_mod_mul(&r->coeffs[k], c, p, t.get())) return rc;
        if (ZiStatus rc = zi_mpa_copy(t.get(), &r->coeffs[k])) return rc;
    }
    return ZI_ST_OK;
}

ZiStatus polyScaleWord(const Z_FPOLY* f, std::uint64_t w, const Z_MPA_INT* p, Z_FPOLY* r) {
    Int c(p->memory);
    if (ZiStatus rc = zi_mpa_set_word(w, c.get())) return rc;
    return polyScale(f, c.get(), p, r);
}

// f + c for a signed word constant, in place.
ZiStatus polyAddConstant(Z_FPOLY* f, std::uint64_t c, bool subtract, const Z_MPA_INT* p) {
    // A constant touches the lowest coefficient alone, so coeffs[0] must exist even for a constant
    // or zero polynomial.
    return subtract ? zi_mpa_mod_sub_word(c, p, &f->coeffs[0]) : zi_mpa_mod_add_word(c, p, &f->coeffs[0]);
}

// The full product stays in a temporary, so r may be the same object as a or b. With a cubic F,
// two factors of degree 2 give degree 4 here, and the reduction brings it back to 2 or less.
ZiStatus polyMulMod(const Z_FPOLY* a, const Z_FPOLY* b, const Z_FPOLY* F, const Z_MPA_INT* p, Z_FPOLY* r) {
    Poly product(p->memory);
    if (ZiStatus rc = zi_fpoly_mul(a, b, p, product.get())) return rc;
    return zi_fpoly_mod(product.get(), F, p, r);
}

// Above the degree a coefficient is zero by definition, and the array is not read there.
ZiStatus coefficientOf(const Z_FPOLY* f, std::int32_t k, Z_MPA_INT* out) {
    if (k > f->degree) return zi_mpa_set_word(0, out);
    return zi_mpa_copy(&f->coeffs[k], out);
}

}  // namespace

ZiStatus zi_cm_curve_from_root_w1(Z_SEEDGEN* random, std::uint32_t D, const Z_FPOLY* poly, const Z_MPA_INT* p,
                                  Z_MPA_INT* a, Z_MPA_INT* b, const Z_CANCEL_CB* callback) {
    Z_MEM* mem = p->memory;
    Poly factor(mem);
    if (ZiStatus rc = zi_fpoly_split(random, poly, 1, p, factor.get(), callback)) return rc;
    // The root formula below needs exactly c1 x + c0.
    if (factor->degree != 1) return ZI_CM_ST_NOT_INTEGRAL;
    Int inverse(mem), root(mem), power(mem), x(mem), exponent(mem), scale(mem);
    // rho = -c0 / c1
    if (ZiStatus rc = zi_mpa_mod_inv(&factor->coeffs[1], p, inverse.get())) return rc;
    // Dividing by c1 admits a factor that is not monic. For p = 7 and 3x + 5: 1 / 3 = 5, 5 * 5 =
    // 4, and the root is -4 = 3, since 3 * 3 + 5 = 14 = 0.
    if (ZiStatus rc = zi_mpa_mod_mul(&factor->coeffs[0], inverse.get(), p, power.get())) return rc;
    if (ZiStatus rc = zi_mpa_mod_neg(power.get(), p, root.get())) return rc;
    std::int32_t I = 0, K = 0, e = 0;
    zi_cm_weber_params(D, &I, &K, &e);
    // x = 2^(4K/e) rho^(24/(I e)), negated for odd D.
    if (ZiStatus rc = zi_mpa_set_word(static_cast<std::uint64_t>(24 / (I * e)), exponent.get())) return rc;
    if (ZiStatus rc = zi_mpa_mod_exp(root.get(), exponent.get(), p, power.get())) return rc;
    if (ZiStatus rc = zi_mpa_set_pow2(4 * K / e, scale.get())) return rc;
    // Nothing bounds the power of two by p, so it is reduced before it enters a modular product.
    if (ZiStatus rc = zi_mpa_mod(scale.get(), p, scale.get())) return rc;
    if (ZiStatus rc = zi_mpa_mod_mul(scale.get(), power.get(), p, x.get())) return rc;
    if ((D & 1) != 0) {
        if (ZiStatus rc = zi_mpa_mod_neg(x.get(), p, power.get())) return rc;
        if (ZiStatus rc = zi_mpa_copy(power.get(), x.get())) return rc;
    }
    return coefficientsOf(x.get(), p, a, b);
}

ZiStatus zi_cm_curve_from_root_w4(Z_SEEDGEN* random, std::uint32_t D, const Z_FPOLY* poly, const Z_MPA_INT* p,
                                  Z_MPA_INT* a, Z_MPA_INT* b, const Z_CANCEL_CB* callback) {
    Z_MEM* mem = p->memory;
    constexpr std::int32_t kCubic = 3;
    Poly F(mem), x(mem), g(mem), u(mem), v(mem), s(mem), t(mem), s3(mem), t2(mem), scratch(mem);
    // The residue class of x modulo F is itself a root of F, so arithmetic on polynomials modulo F
    // is arithmetic with that root, and no root has to be extracted.
    if (ZiStatus rc = zi_fpoly_split(random, poly, kCubic, p, F.get(), callback)) return rc;
    if (F->degree != kCubic) return ZI_CM_ST_NOT_INTEGRAL;
    Int exponent(mem), alpha(mem), beta(mem), t1(mem);
    // g = -x^24, or -256 x^8 when 3 divides D, modulo F
    if (ZiStatus rc = zi_fpoly_ensure(1, x.get())) return rc;
    if (ZiStatus rc = zi_mpa_set_word(0, &x->coeffs[0])) return rc;
    if (ZiStatus rc = zi_mpa_set_word(1, &x->coeffs[1])) return rc;
    // The coefficients were written directly, so the degree must be set by hand before x is used
    // as a polynomial.
    x->degree = 1;
    const bool threeDivides = D % 3 == 0;
    if (ZiStatus rc = zi_mpa_set_word(threeDivides ? 8 : 24, exponent.get())) return rc;
    if (ZiStatus rc = zi_fpoly_powmod(x.get(), exponent.get(), F.get(), p, g.get(), callback)) return rc;
    if (threeDivides) {
        if (ZiStatus rc = polyScaleWord(g.get(), kShift256, p, g.get())) return rc;
    }
    for (std::int32_t k = 0; k <= g->degree; ++k) {
        if (ZiStatus rc = zi_mpa_mod_neg(&g->coeffs[k], p, t1.get())) return rc;
        if (ZiStatus rc = zi_mpa_copy(t1.get(), &g->coeffs[k])) return rc;
    }
    // s = -3 (g + 64)(g + 256), t = 2 (g + 64)^2 (g - 512), modulo F
    if (ZiStatus rc = zi_fpoly_copy(g.get(), u.get())) return rc;
    // These shifts correspond to j = (g + 256)^3 / g^2, where the w = 1 formulas have (x + 16)^3 /
    // x.
    if (ZiStatus rc = polyAddConstant(u.get(), kShift64, false, p)) return rc;
    if (ZiStatus rc = zi_fpoly_copy(g.get(), v.get())) return rc;
    if (ZiStatus rc = polyAddConstant(v.get(), kShift256, false, p)) return rc;
    if (ZiStatus rc = polyMulMod(u.get(), v.get(), F.get(), p, s.get())) return rc;
    if (ZiStatus rc = zi_mpa_set_word(0, t1.get())) return rc;
    if (ZiStatus rc = zi_mpa_mod_sub_word(3, p, t1.get())) return rc;
    if (ZiStatus rc = polyScale(s.get(), t1.get(), p, s.get())) return rc;
    if (ZiStatus rc = zi_fpoly_copy(g.get(), v.get())) return rc;
    // g + 256 has been used up in s, so v now takes g - 512, while u must still hold g + 64 for
    // the square.
    if (ZiStatus rc = polyAddConstant(v.get(), kShift512, true, p)) return rc;
    if (ZiStatus rc = polyMulMod(u.get(), u.get(), F.get(), p, scratch.get())) return rc;
    if (ZiStatus rc = polyMulMod(scratch.get(), v.get(), F.get(), p, t.get())) return rc;
    if (ZiStatus rc = polyScaleWord(t.get(), 2, p, t.get())) return rc;
    // a = alpha beta, b = alpha beta^2 from the lowest non-zero coefficient of s^3
    if (ZiStatus rc = polyMulMod(s.get(), s.get(), F.get(), p, scratch.get())) return rc;
    if (ZiStatus rc = polyMulMod(scratch.get(), s.get(), F.get(), p, s3.get())) return rc;
    if (ZiStatus rc = polyMulMod(t.get(), t.get(), F.get(), p, t2.get())) return rc;
    // As j lies in GF(p), s^3 and t^2 differ by a factor from GF(p), so their coefficients at
    // equal positions have one common ratio. Any position where s^3 is non-zero would do.
    std::int32_t k = 0;
    while (k <= s3->degree && isZero(&s3->coeffs[k])) ++k;
    // If s^3 vanishes modulo F there is no ratio to take.
    if (k > s3->degree) return ZI_CM_ST_NOT_INTEGRAL;
    if (ZiStatus rc = coefficientOf(s3.get(), k, alpha.get())) return rc;
    if (ZiStatus rc = coefficientOf(t2.get(), k, beta.get())) return rc;
    // This choice gives a^3 / b^2 = alpha / beta, the same ratio as s^3 / t^2, and so the same j.
    // For p = 7, alpha = 5 and beta = 3: a = 1, b = 3, and 1 / 9 = 4 = 5 / 3.
    if (ZiStatus rc = zi_mpa_mod_mul(alpha.get(), beta.get(), p, a)) return rc;
    // b is built from the finished a, so the two outputs must be different objects.
    return zi_mpa_mod_mul(a, beta.get(), p, b);
}
