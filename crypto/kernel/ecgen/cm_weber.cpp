// The Weber class invariant of a reduced form (A, B = 2i, C) of determinant -D: the Weber
// function f, f1 or f2 (by the parities of A and C) at the form's root, from Dedekind's eta
// function through Euler's pentagonal series, times the root of unity and the constant that
// make the values of all forms conjugate algebraic integers.

#include "kernel/ecgen/cm_weber.h"

#include "kernel/ecgen/cm_pi_words.h"
#include "kernel/ecgen/mpf_held.h"

#include <array>

namespace {

using zi::mpf::Complex;
using zi::mpf::Float;
using zi::mpf::Int;

// Evaluates one form at a time: the parities and residues pick a Weber function and its
// multiplier, two pentagonal series give the function's value, and that value is raised to e,
// rotated by a power of zeta, scaled by cK and, for I = 3, cubed. What depends only on D and P
// sits in Z_CM_CONSTANTS, so zi_cm_constants_init and then zi_cm_constants_set for the same D must
// come before the evaluation of forms. P counts 64-bit words after the point, and G limits the
// number of series terms. The first failing step ends a computation with its status.
constexpr int kWordBytes = 8;
// zeta = e^(i pi e / 24) has an order dividing 48: its powers are taken modulo 48.
constexpr std::int64_t kZetaPowerPeriod = 48;
constexpr std::uint32_t kResidues = 8;

bool isZero(const Z_MPA_COMPLEX* c) { return zi_mpf_is_zero(&c->re) && zi_mpf_is_zero(&c->im); }

// Signs are 0 or 1. A zero part may end up with sign 1, which does no harm because zi_mpf_is_zero
// looks at the mantissa only.
void negate(Z_MPA_COMPLEX* c) {
    c->re.sign ^= 1;
    c->im.sign ^= 1;
}

ZiStatus powWord(const Z_MPA_COMPLEX* c, std::uint64_t n, std::int32_t P, Z_MPA_COMPLEX* r) {
    Int exponent(c->re.mantissa.memory);
    if (ZiStatus rc = zi_mpa_set_word(n, exponent.get())) return rc;
    return zi_mpc_pow_int(c, exponent.get(), P, r);
}

// The product has to go through scratch: zi_mpc_mul stores the real part of its result before it
// reads both real parts again for the imaginary one, so writing straight into acc would spoil the
// second half.
ZiStatus mulInPlace(Z_MPA_COMPLEX* acc, const Z_MPA_COMPLEX* factor, std::int32_t P, Z_MPA_COMPLEX* scratch) {
    if (ZiStatus rc = zi_mpc_mul(acc, factor, P, scratch)) return rc;
    return zi_mpc_copy(scratch, acc);
}

// acc = acc + sign (u + v).
ZiStatus addTerms(Z_MPA_COMPLEX* acc, const Z_MPA_COMPLEX* u, const Z_MPA_COMPLEX* v, bool subtract, std::int32_t P,
                  Z_MPA_COMPLEX* scratch) {
    // Both terms of one j carry the same sign in the series, so one flag serves the pair.
    for (const Z_MPA_COMPLEX* term : {u, v}) {
        ZiStatus rc = subtract ? zi_mpc_sub(acc, term, P, scratch) : zi_mpc_add(acc, term, P, scratch);
        if (rc) return rc;
        if (ZiStatus copied = zi_mpc_copy(scratch, acc)) return copied;
    }
    return ZI_ST_OK;
}

}  // namespace

// D = 11 (3 mod 8, not divisible by 3) gives I = 1, K = 0, e = 1; D = 51 (3 mod 8, divisible by 3)
// gives I = 3, K = 2, e = 1. In the second case cK is 2^(-1/3), which the later cubing turns into
// 1/2.
void zi_cm_weber_params(std::uint32_t D, std::int32_t* I, std::int32_t* K, std::int32_t* e) {
    const bool threeDivides = D % 3 == 0;
    *I = threeDivides ? 3 : 1;
    switch (D % kResidues) {
    case 5:
        *K = 6;
        *e = 4;
        break;
    case 3:
        *K = threeDivides ? 2 : 0;
        *e = 1;
        break;
    case 7:
        *K = 3;
        *e = 1;
        break;
    // Residues 1, 2 and 6 come here. So would 0 and 4, but such a D is divisible by 4 and
    // therefore not squarefree.
    default:
        *K = 3;
        *e = 2;
        break;
    }
}

void zi_cm_constants_init(Z_MEM* memory, Z_CM_CONSTANTS* constants) {
    constants->I = 1;
    constants->K = 0;
    constants->e = 1;
    zi_mpf_init(memory, &constants->pi);
    zi_mpc_init(memory, &constants->zeta);
    zi_mpf_init(memory, &constants->cK);
    zi_mpf_init(memory, &constants->sqrt2);
    constants->memory = memory;
}

void zi_cm_constants_free(Z_CM_CONSTANTS* constants) {
    zi_mpf_free(&constants->pi);
    zi_mpc_free(&constants->zeta);
    zi_mpf_free(&constants->cK);
    zi_mpf_free(&constants->sqrt2);
}

ZiStatus zi_cm_pi(std::int32_t P, Z_MPA_FLOAT* pi) {
    // P + 1 words are written into an array of ZI_CM_PI_WORDS + 1, and P table words are read, so
    // a larger P must be refused before the loop.
    if (P < 0 || P >= ZI_CM_PI_WORDS) return ZI_MPA_ST_OUT_OF_RANGE;
    // 3 followed by P words after the point, big-endian bytes.
    std::array<std::uint8_t, (ZI_CM_PI_WORDS + 1) * kWordBytes> bytes{};
    // The integer part fills the first word. For P = 1 the sixteen bytes are seven zeros, a 3 and
    // the first table word; exponent P then puts the point right after the 3. Table words beyond P
    // are cut off, not rounded in.
    bytes[kWordBytes - 1] = 3;
    for (std::int32_t k = 0; k < P; ++k)
        for (int b = 0; b < kWordBytes; ++b)
            bytes[static_cast<std::size_t>((k + 1) * kWordBytes + b)] =
                static_cast<std::uint8_t>(kZiCmPiWords[k] >> (8 * (kWordBytes - 1 - b)));
    pi->sign = 0;
    pi->exponent = P;
    return zi_mpa_from_bytes(bytes.data(), static_cast<std::uint32_t>((P + 1) * kWordBytes), &pi->mantissa);
}

ZiStatus zi_cm_constants_set(std::uint32_t D, std::int32_t P, Z_CM_CONSTANTS* constants) {
    Z_MEM* mem = constants->memory;
    zi_cm_weber_params(D, &constants->I, &constants->K, &constants->e);
    if (ZiStatus rc = zi_cm_pi(P, &constants->pi)) return rc;
    Float angle(mem), divisor(mem), two(mem), root(mem), one(mem);
    // e is 1, 2 or 4, so the division is exact: the divisor is 24, 12 or 6, and pi over it equals
    // pi e / 24.
    if (ZiStatus rc = zi_mpf_set_word(static_cast<std::uint64_t>(24 / constants->e), divisor.get())) return rc;
    if (ZiStatus rc = zi_mpf_div(&constants->pi, divisor.get(), P, angle.get())) return rc;
    if (ZiStatus rc = zi_mpc_expi(angle.get(), P, &constants->zeta)) return rc;
    if (ZiStatus rc = zi_mpf_set_word(2, two.get())) return rc;
    if (ZiStatus rc = zi_mpf_set_word(1, one.get())) return rc;
    // Needed before the switch, because the case K = 3 divides by it.
    if (ZiStatus rc = zi_mpf_sqrt(two.get(), P, &constants->sqrt2)) return rc;
    // c_K = 2^(-K/6) for K = 0, 2, 3, 6.
    switch (constants->K) {
    case 0: return zi_mpf_set_word(1, &constants->cK);
    case 6: return zi_mpf_div(one.get(), two.get(), P, &constants->cK);
    case 3: return zi_mpf_div(one.get(), &constants->sqrt2, P, &constants->cK);
    // Only K = 2 is left: 2^(-2/6) is one over the cube root of 2.
    default:
        if (ZiStatus rc = zi_mpf_cbrt(two.get(), P, root.get())) return rc;
        return zi_mpf_div(one.get(), root.get(), P, &constants->cK);
    }
}

// For D = 11 the form (3, 2, 4), with i = 1, has A odd and C even, so kind is F1. L = 3 - 3 * 16 +
// 2 * 4 = -37, M = -1 because 3^2 - 1 = 8 has bit 3 set, and N = -M = 1. The principal form (1, 0,
// 11) has both ends odd: kind F, L = 1 + 11 - 11 = 1, M = 1 and N = 1.
void zi_cm_form_multiplier(std::uint32_t D, std::uint32_t A, std::uint32_t C, std::int32_t* kind, std::int64_t* L,
                           std::int32_t* M, std::int32_t* N) {
    // The cubic terms need 64 bits. A reduced form has AC at most 4D/3 and C at most D, so for D
    // up to 9000000 even 5 a c^2 stays below 10^15.
    const std::int64_t a = A, c = C;
    const bool aOdd = (A & 1) != 0, cOdd = (C & 1) != 0, bothOdd = aOdd && cOdd;
    const std::uint32_t residue = D % kResidues;
    *kind = !aOdd ? ZI_CM_WEBER_F2 : (!cOdd ? ZI_CM_WEBER_F1 : ZI_CM_WEBER_F);
    if (bothOdd || (residue == 5 && !cOdd)) *L = a + a * a * c - c;
    else if (!cOdd) *L = a - a * c * c + 2 * c;
    else if (residue == 3) *L = a - c + 5 * a * c * c;
    else *L = a - c - a * c * c;
    // For odd x, x^2 - 1 is a multiple of 8, and bit 3 is the parity of (x^2 - 1) / 8: x = 5 gives
    // 24 and M = -1, x = 7 gives 48 and M = 1. C takes over when A is even, so the two must not
    // both be even.
    const std::uint64_t x = aOdd ? A : C;
    *M = ((x * x - 1) & 8) != 0 ? -1 : 1;
    switch (residue) {
    case 3: *N = bothOdd ? 1 : -*M; break;
    case 1:
    case 2:
    case 6: *N = *M; break;
    case 7: *N = bothOdd ? *M : 1; break;
    default: *N = 1; break;
    }
}

// Sums 1 - x - x^2 + x^5 + x^7 - ... with multiplications only. On entry to step j, pa is x^(a_j),
// xj is x^j and xOdd is x^(2j + 1). Step 1 forms pb = x * x = x^2, then pa = x^2 * x^3 = x^5; step
// 2 forms pb = x^5 * x^2 = x^7. The sum is copied out last, so result may be x itself.
ZiStatus zi_cm_eta_series(const Z_MPA_COMPLEX* x, std::int32_t P, std::int32_t G, Z_MPA_COMPLEX* result) {
    Z_MEM* mem = x->re.mantissa.memory;
    // With a_j = j(3j - 1)/2 and b_j = a_j + j: x^(b_j) = x^(a_j) x^j and
    // x^(a_(j+1)) = x^(b_j) x^(2j + 1).
    Complex sum(mem), xj(mem), xOdd(mem), xSquare(mem), pa(mem), pb(mem), scratch(mem);
    if (ZiStatus rc = zi_mpc_set_word(1, sum.get())) return rc;
    if (ZiStatus rc = zi_mpc_copy(x, xj.get())) return rc;
    if (ZiStatus rc = zi_mpc_copy(x, pa.get())) return rc;  // x^(a_1) = x
    if (ZiStatus rc = zi_mpc_mul(x, x, P, xSquare.get())) return rc;
    if (ZiStatus rc = zi_mpc_mul(xSquare.get(), x, P, xOdd.get())) return rc;  // x^3
    // G = 7 gives 4 steps, that is eight powers after the leading 1.
    const std::int32_t terms = G / 2 + 1;
    for (std::int32_t j = 1; j <= terms; ++j) {
        if (ZiStatus rc = zi_mpc_mul(pa.get(), xj.get(), P, pb.get())) return rc;
        if (ZiStatus rc = addTerms(sum.get(), pa.get(), pb.get(), (j & 1) != 0, P, scratch.get())) return rc;
        // Every later power is a multiple of x^(b_j): once that has rounded to zero the
        // remaining terms are zeros, which leave the sum as it is.
        if (j == terms || isZero(pb.get())) break;
        if (ZiStatus rc = zi_mpc_mul(pb.get(), xOdd.get(), P, pa.get())) return rc;
        if (ZiStatus rc = mulInPlace(xj.get(), x, P, scratch.get())) return rc;
        if (ZiStatus rc = mulInPlace(xOdd.get(), xSquare.get(), P, scratch.get())) return rc;
    }
    return zi_mpc_copy(sum.get(), result);
}

// Q is built from its size, e^(-pi sqrt(D) / denominator), and its direction, e^(i pi i /
// denominator), the middle i being the imaginary unit and the last the argument. R = Q^24 is the
// series variable. For a reduced form sqrt(D) / A is at least sqrt(3) / 2, so R is below 0.07 in
// size and the series shrinks fast.
ZiStatus zi_cm_weber_eta_quotient(std::int32_t kind, std::uint32_t D, std::uint32_t A, std::uint32_t i,
                                  const Z_CM_CONSTANTS* constants, std::int32_t P, std::int32_t G,
                                  Z_MPA_COMPLEX* value) {
    Z_MEM* mem = constants->memory;
    // One word more than P on the way to Q, since the 24th power multiplies its relative error by
    // about 24.
    const std::int32_t q = P + 1;
    // Q = e^(2 pi i tau / 48) for tau = (B + 2 i sqrt(D)) / (2A); f2 takes tau's double.
    const std::uint64_t denominator = static_cast<std::uint64_t>(kind == ZI_CM_WEBER_F2 ? 12 : 24) * A;
    Float d(mem), root(mem), t(mem), den(mem), magnitude(mem), angle(mem), ib(mem);
    Complex rotation(mem), Q(mem), R(mem), R2(mem), minusR(mem), top(mem), bottom(mem), scratch(mem), one(mem);
    if (ZiStatus rc = zi_mpf_set_word(D, d.get())) return rc;
    if (ZiStatus rc = zi_mpf_sqrt(d.get(), q, root.get())) return rc;
    if (ZiStatus rc = zi_mpf_mul(&constants->pi, root.get(), q, t.get())) return rc;
    if (ZiStatus rc = zi_mpf_set_word(denominator, den.get())) return rc;
    if (ZiStatus rc = zi_mpf_div(t.get(), den.get(), q, angle.get())) return rc;
    // The quotient was formed from positive numbers; the exponential needs it negative, so that Q
    // has size below 1.
    angle->sign = 1;
    if (ZiStatus rc = zi_mpf_exp(angle.get(), q, magnitude.get())) return rc;
    // angle pi B / (2 denominator) = pi i / denominator
    if (ZiStatus rc = zi_mpf_set_word(i, ib.get())) return rc;
    if (ZiStatus rc = zi_mpf_mul(&constants->pi, ib.get(), q, t.get())) return rc;
    if (ZiStatus rc = zi_mpf_div(t.get(), den.get(), q, angle.get())) return rc;
    if (ZiStatus rc = zi_mpc_expi(angle.get(), q, rotation.get())) return rc;
    if (ZiStatus rc = zi_mpc_scale(magnitude.get(), rotation.get(), q, Q.get())) return rc;
    if (ZiStatus rc = powWord(Q.get(), 24, P, R.get())) return rc;
    if (ZiStatus rc = zi_mpc_mul(R.get(), R.get(), P, R2.get())) return rc;

    // The numerator is formed with up to 2P words; the closing division brings the value back to
    // P.
    const std::int32_t wide = 2 * P;
    if (kind == ZI_CM_WEBER_F2) {
        // sqrt(2) Q E(R^2) / E(R)
        if (ZiStatus rc = zi_cm_eta_series(R2.get(), P, G, scratch.get())) return rc;
        if (ZiStatus rc = zi_mpc_mul(Q.get(), scratch.get(), wide, rotation.get())) return rc;
        if (ZiStatus rc = zi_mpc_scale(&constants->sqrt2, rotation.get(), wide, top.get())) return rc;
        if (ZiStatus rc = zi_cm_eta_series(R.get(), P, G, bottom.get())) return rc;
        return zi_mpc_div(top.get(), bottom.get(), P, value);
    }
    // Q^-1 E(-R) / E(R^2) for f, Q^-1 E(R) / E(R^2) for f1
    if (ZiStatus rc = zi_mpc_copy(R.get(), minusR.get())) return rc;
    // f and f1 differ only in this sign. For f1 the variable still holds R unchanged.
    if (kind == ZI_CM_WEBER_F) negate(minusR.get());
    if (ZiStatus rc = zi_cm_eta_series(minusR.get(), P, G, scratch.get())) return rc;
    if (ZiStatus rc = zi_mpc_set_word(1, one.get())) return rc;
    // If Q is so small that its norm rounds to zero, the division ends here with
    // ZI_MPA_ST_DIVIDE_BY_ZERO.
    if (ZiStatus rc = zi_mpc_div(one.get(), Q.get(), wide, rotation.get())) return rc;
    if (ZiStatus rc = zi_mpc_mul(rotation.get(), scratch.get(), wide, top.get())) return rc;
    if (ZiStatus rc = zi_cm_eta_series(R2.get(), P, G, bottom.get())) return rc;
    return zi_mpc_div(top.get(), bottom.get(), P, value);
}

// i is unsigned, so a form with a negative middle coefficient cannot be passed; its value is the
// complex conjugate of the one for (A, 2i, C).
ZiStatus zi_cm_weber_value(std::uint32_t D, std::uint32_t A, std::uint32_t i, std::uint32_t C,
                           const Z_CM_CONSTANTS* constants, std::int32_t P, std::int32_t G, Z_MPA_COMPLEX* value) {
    Z_MEM* mem = constants->memory;
    std::int32_t kind = 0, M = 0, N = 0;
    std::int64_t L = 0;
    zi_cm_form_multiplier(D, A, C, &kind, &L, &M, &N);
    Complex F(mem), Fe(mem), z(mem), v(mem), scratch(mem);
    if (ZiStatus rc = zi_cm_weber_eta_quotient(kind, D, A, i, constants, P, G, F.get())) return rc;
    if (ZiStatus rc = powWord(F.get(), static_cast<std::uint64_t>(constants->e), P, Fe.get())) return rc;
    // zeta^(L B / 2) = zeta^(L i), the exponent reduced modulo zeta's period.
    const std::int64_t magnitude = (L < 0 ? -L : L) % kZetaPowerPeriod;
    // Both factors are below 48, so the product stays small whatever L and i are.
    std::int64_t power = (magnitude * static_cast<std::int64_t>(i % kZetaPowerPeriod)) % kZetaPowerPeriod;
    // A negative exponent becomes its complement: L = -37 with i = 1 gives 37, then 48 - 37 = 11,
    // and zeta^11 = zeta^-37. The outer remainder turns 48 back into 0 when power was 0.
    if (L < 0) power = (kZetaPowerPeriod - power) % kZetaPowerPeriod;
    if (ZiStatus rc = powWord(&constants->zeta, static_cast<std::uint64_t>(power), P, z.get())) return rc;
    if (ZiStatus rc = zi_mpc_mul(z.get(), Fe.get(), P, scratch.get())) return rc;
    if (ZiStatus rc = zi_mpc_scale(&constants->cK, scratch.get(), P, v.get())) return rc;
    if (N < 0) negate(v.get());
    // Cubing comes last, so it also covers N, cK and the power of zeta.
    if (constants->I == 3) return powWord(v.get(), 3, P, value);
    return zi_mpc_copy(v.get(), value);
}
