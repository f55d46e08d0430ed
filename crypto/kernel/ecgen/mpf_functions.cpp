// Functions of floating-point and complex numbers for the class polynomials: square and cube
// roots by Newton's iteration, integer powers, the exponential by its series on an argument
// scaled below one word, and cos x + i sin x by the series of e^(ix). Every intermediate value
// is rounded to the caller's precision (the exponential to a wider one while it sums).

#include "kernel/ecgen/mpf.h"
#include "kernel/ecgen/mpf_held.h"

namespace {

constexpr int kWordBits = 64;
// Newton's iteration moves by at most one unit of the last word once it has converged; where
// rounding keeps it moving by a few units (roots of numbers far below one), it stops after
// this many steps per bit of the precision and answers the value it has.
constexpr int kNewtonStepsPerBit = 4;
constexpr int kNewtonSpareSteps = 256;

using zi::mpf::Complex;
using zi::mpf::Float;

// The start of the k-th root: 2^f for f = (bits - 64 e) / k, truncated.
ZiStatus rootStart(const Z_MPA_FLOAT* x, int k, std::int32_t sign, Z_MPA_FLOAT* y) {
    const int f = (zi_mpa_num_bits(&x->mantissa) - kWordBits * x->exponent) / k;
    y->sign = sign;
    if (f >= 0) {
        y->exponent = 0;
        return zi_mpa_set_pow2(f, &y->mantissa);
    }
    const int words = (-f + kWordBits - 1) / kWordBits;
    y->exponent = words;
    return zi_mpa_set_pow2(kWordBits * words + f, &y->mantissa);
}

bool settled(const Z_MPA_FLOAT* delta) {
    return delta->mantissa.length == 1 && delta->mantissa.words[0] <= 1;
}

int newtonSteps(std::int32_t p, const Z_MPA_FLOAT* x) {
    const int scale = x->exponent < 0 ? -x->exponent : x->exponent;
    return kNewtonStepsPerBit * kWordBits * (p + scale + 1) + kNewtonSpareSteps;
}

// Newton's iteration for the square root (k = 2) or the cube root (k = 3).
ZiStatus newtonRoot(const Z_MPA_FLOAT* x, int k, std::int32_t p, Z_MPA_FLOAT* r) {
    Z_MEM* mem = x->mantissa.memory;
    Float y(mem), s(mem), c(mem), d(mem), t(mem), delta(mem), next(mem);
    if (ZiStatus rc = rootStart(x, k, k == 2 ? 0 : x->sign, y.get())) return rc;
    for (int step = newtonSteps(p, x); step > 0; --step) {
        if (ZiStatus rc = zi_mpf_mul(y.get(), y.get(), p, s.get())) return rc;
        s->sign = 0;
        if (k == 2) {
            if (ZiStatus rc = zi_mpf_sub(s.get(), x, p, d.get())) return rc;
            // t = 2y
            if (ZiStatus rc = zi_mpf_copy(y.get(), t.get())) return rc;
            if (ZiStatus rc = zi_mpa_lshift(1, &t->mantissa)) return rc;
        } else {
            if (ZiStatus rc = zi_mpf_mul(y.get(), s.get(), p, c.get())) return rc;
            if (ZiStatus rc = zi_mpf_sub(c.get(), x, p, d.get())) return rc;
            // t = 2s + s = 3y^2
            if (ZiStatus rc = zi_mpf_copy(s.get(), next.get())) return rc;
            if (ZiStatus rc = zi_mpa_lshift(1, &next->mantissa)) return rc;
            if (ZiStatus rc = zi_mpf_add(next.get(), s.get(), p, t.get())) return rc;
        }
        if (ZiStatus rc = zi_mpf_div(d.get(), t.get(), p, delta.get())) return rc;
        if (settled(delta.get())) break;
        if (ZiStatus rc = zi_mpf_sub(y.get(), delta.get(), p, next.get())) return rc;
        if (ZiStatus rc = zi_mpf_copy(next.get(), y.get())) return rc;
    }
    return zi_mpf_copy(y.get(), r);
}

}  // namespace

ZiStatus zi_mpf_sqrt(const Z_MPA_FLOAT* x, std::int32_t p, Z_MPA_FLOAT* r) {
    if (x->sign == 1) return ZI_MPF_ST_NEGATIVE_ROOT;
    return newtonRoot(x, 2, p, r);
}

ZiStatus zi_mpf_cbrt(const Z_MPA_FLOAT* x, std::int32_t p, Z_MPA_FLOAT* r) { return newtonRoot(x, 3, p, r); }

ZiStatus zi_mpf_pow_int(const Z_MPA_FLOAT* x, const Z_MPA_INT* n, std::int32_t p, Z_MPA_FLOAT* r) {
    Z_MEM* mem = x->mantissa.memory;
    Float acc(mem), t(mem);
    if (ZiStatus rc = zi_mpf_set_word(1, acc.get())) return rc;
    for (int bit = zi_mpa_num_bits(n) - 1; bit >= 0; --bit) {
        if (ZiStatus rc = zi_mpf_mul(acc.get(), acc.get(), p, t.get())) return rc;
        t->sign = 0;
        int set = 0;
        if (ZiStatus rc = zi_mpa_test_bit(bit, n, &set)) return rc;
        if (set != 0) {
            if (ZiStatus rc = zi_mpf_mul(t.get(), x, p, acc.get())) return rc;
        } else {
            if (ZiStatus rc = zi_mpf_copy(t.get(), acc.get())) return rc;
        }
    }
    return zi_mpf_copy(acc.get(), r);
}

ZiStatus zi_mpf_exp(const Z_MPA_FLOAT* x, std::int32_t p, Z_MPA_FLOAT* r) {
    Z_MEM* mem = x->mantissa.memory;
    Float scaled(mem), sum(mem), term(mem), product(mem), next(mem), k(mem);
    Z_MPA_INT power{};
    zi_mpa_init(mem, &power);
    // Whole words above the point: x / 2^(64 w) is summed, then raised to 2^(64 w).
    const std::int32_t w = x->mantissa.length - x->exponent;
    std::int32_t q = p;
    ZiStatus rc = zi_mpf_copy(x, scaled.get());
    if (!rc && w > 0) {
        scaled->exponent += w;
        q = p + w;
        rc = zi_mpa_set_pow2(kWordBits * w, &power);
    } else if (!rc) {
        rc = zi_mpa_set_word(1, &power);
    }
    if (!rc) rc = zi_mpf_set_word(1, sum.get());
    if (!rc) rc = zi_mpf_copy(scaled.get(), term.get());
    for (std::uint64_t divisor = 2; !rc && !zi_mpf_is_zero(term.get()); ++divisor) {
        rc = zi_mpf_add(sum.get(), term.get(), q, next.get());
        if (!rc) rc = zi_mpf_copy(next.get(), sum.get());
        if (!rc) rc = zi_mpf_mul(term.get(), scaled.get(), q, product.get());
        if (!rc) rc = zi_mpf_set_word(divisor, k.get());
        if (!rc) rc = zi_mpf_div(product.get(), k.get(), q, term.get());
    }
    if (!rc) rc = zi_mpf_pow_int(sum.get(), &power, p, r);
    zi_mpa_free(&power);
    return rc;
}

ZiStatus zi_mpc_pow_int(const Z_MPA_COMPLEX* c, const Z_MPA_INT* n, std::int32_t p, Z_MPA_COMPLEX* r) {
    Z_MEM* mem = c->re.mantissa.memory;
    Complex acc(mem), t(mem);
    if (ZiStatus rc = zi_mpc_set_word(1, acc.get())) return rc;
    for (int bit = zi_mpa_num_bits(n) - 1; bit >= 0; --bit) {
        if (ZiStatus rc = zi_mpc_mul(acc.get(), acc.get(), p, t.get())) return rc;
        int set = 0;
        if (ZiStatus rc = zi_mpa_test_bit(bit, n, &set)) return rc;
        if (set != 0) {
            if (ZiStatus rc = zi_mpc_mul(t.get(), c, p, acc.get())) return rc;
        } else {
            if (ZiStatus rc = zi_mpc_copy(t.get(), acc.get())) return rc;
        }
    }
    return zi_mpc_copy(acc.get(), r);
}

ZiStatus zi_mpc_expi(const Z_MPA_FLOAT* x, std::int32_t p, Z_MPA_COMPLEX* r) {
    Z_MEM* mem = x->mantissa.memory;
    Float term(mem), product(mem), next(mem), k(mem);
    if (ZiStatus rc = zi_mpc_set_word(1, r)) return rc;
    if (ZiStatus rc = zi_mpf_copy(x, term.get())) return rc;
    for (std::uint64_t index = 1; !zi_mpf_is_zero(term.get()); ++index) {
        // i^index: 1, i, -1, -i
        Z_MPA_FLOAT* part = (index & 1) == 0 ? &r->re : &r->im;
        const bool subtract = (index & 3) >= 2;
        ZiStatus rc = subtract ? zi_mpf_sub(part, term.get(), p, next.get()) : zi_mpf_add(part, term.get(), p, next.get());
        if (rc) return rc;
        if (ZiStatus copied = zi_mpf_copy(next.get(), part)) return copied;
        if (ZiStatus rc2 = zi_mpf_mul(term.get(), x, p, product.get())) return rc2;
        if (ZiStatus rc2 = zi_mpf_set_word(index + 1, k.get())) return rc2;
        if (ZiStatus rc2 = zi_mpf_div(product.get(), k.get(), p, term.get())) return rc2;
    }
    return ZI_ST_OK;
}
