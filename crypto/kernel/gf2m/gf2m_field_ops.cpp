// Binary-field operations over the arithmetic object of either basis: trace, half-trace, the
// quadratic z^2 + z = beta, random elements and evaluating a polynomial at an element.

#include "kernel/gf2m/gf2m_normal.h"

#include "kernel/gf2m/gf2m_elem_scratch.h"

#include "kernel/rand/seedgen.h"

#include <vector>

using zi::gf2m::allocZeroed;
using zi::gf2m::ScratchElem;
using zi::gf2m::setFieldOne;

namespace {

// Draws of an element of trace 1 before the even-degree solver gives up (each succeeds with
// probability 1/2).
constexpr int kTraceOneDraws = 64;

// The operations take their lengths from the field or an operand, so an element must have exactly
// m bits and a buffer.
bool sized(const Z_GF2M_ARITH* o, const Z_GF2M_ELEM* e) { return e->bits == o->m && e->words != nullptr; }

}  // namespace

ZiStatus zi_gf2m_trace(Z_GF2M_ARITH* o, const Z_GF2M_ELEM* a, int* result) {
    if (!sized(o, a)) return ZI_GF2M_ST_SIZE_MISMATCH;
    ScratchElem t(o->mem);
    ScratchElem sum(o->mem);
    if (ZiStatus rc = allocZeroed(o->m, t)) return rc;
    if (ZiStatus rc = allocZeroed(o->m, sum)) return rc;
    if (ZiStatus rc = zi_gf2m_elem_copy(a, t.get())) return rc;
    if (ZiStatus rc = zi_gf2m_elem_copy(a, sum.get())) return rc;
    // Adds up a + a^2 + a^4 + ... + a^(2^(m-1)) with m - 1 squarings. The sum is the field's zero
    // or one, and one has its lowest bit set in both bases, so that single bit gives the trace.
    for (std::int32_t i = 1; i < o->m; ++i) {
        if (ZiStatus rc = o->square(o, t.get(), t.get())) return rc;
        (void)zi_gf2m_elem_add(sum.get(), t.get(), sum.get());
    }
    *result = static_cast<int>(sum.get()->words[0] & 1U);
    return ZI_ST_OK;
}

// For odd m, z = a + a^4 + a^16 + ... satisfies z^2 + z = a + trace(a), which solves the quadratic
// when the trace is 0. With m = 5, two rounds give a^16 + a^4 + a.
ZiStatus zi_gf2m_half_trace(Z_GF2M_ARITH* o, const Z_GF2M_ELEM* a, Z_GF2M_ELEM* z) {
    if (!sized(o, a) || !sized(o, z)) return ZI_GF2M_ST_SIZE_MISMATCH;
    ScratchElem base(o->mem);
    if (ZiStatus rc = allocZeroed(o->m, base)) return rc;
    // The input is saved before z is written, so both may be the same element.
    if (ZiStatus rc = zi_gf2m_elem_copy(a, base.get())) return rc;
    if (ZiStatus rc = zi_gf2m_elem_copy(a, z)) return rc;
    for (std::int32_t i = 0; i < (o->m - 1) / 2; ++i) {
        if (ZiStatus rc = o->square(o, z, z)) return rc;
        if (ZiStatus rc = o->square(o, z, z)) return rc;
        (void)zi_gf2m_elem_add(z, base.get(), z);
    }
    return ZI_ST_OK;
}

ZiStatus zi_gf2m_random_elem(Z_SEEDGEN* random, Z_GF2M_ELEM* e) {
    if (e->bits <= 0 || e->words == nullptr) return ZI_GF2M_ST_SIZE_MISMATCH;
    // Whole bytes are drawn and the excess trimmed: 163 bits take 21 bytes, and the top 5 of their
    // 168 bits are dropped.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(zi_gf2m_bytes_for_bits(e->bits)));
    ZiStatus rc = zi_seedgen_output(random, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    if (!rc) rc = zi_gf2m_elem_from_bytes(bytes.data(), static_cast<std::uint32_t>(bytes.size()), e);
    for (auto& b : bytes) b = 0;
    if (rc) return rc;
    (void)zi_bits_trim_to_length(e);
    return ZI_ST_OK;
}

ZiStatus zi_gf2m_solve_quadratic(Z_SEEDGEN* random, Z_GF2M_ARITH* o, const Z_GF2M_ELEM* beta, Z_GF2M_ELEM* z) {
    if (!sized(o, beta) || !sized(o, z)) return ZI_GF2M_ST_SIZE_MISMATCH;
    int trace = 0;
    if (ZiStatus rc = zi_gf2m_trace(o, beta, &trace)) return rc;
    // z^2 and z have the same trace, so z^2 + z has trace 0 and can never equal a beta of trace 1.
    if (trace == 1) return ZI_GF2M_ST_NO_SOLUTION;
    if (o->m % 2 == 1) return zi_gf2m_half_trace(o, beta, z);
    // Even m: with some tau of trace 1, m - 1 rounds of z = z^2 + w^2 tau, w = w^2 + beta.
    ScratchElem tau(o->mem);
    ScratchElem w(o->mem);
    ScratchElem t(o->mem);
    ScratchElem result(o->mem);
    for (Z_GF2M_ELEM* e : {tau.get(), w.get(), t.get(), result.get()}) {
        if (ZiStatus rc = allocZeroed(o->m, e)) return rc;
    }
    int draws = 0;
    // The trace variable is reused for tau and reset to 0 so that at least one draw is made. After
    // 64 failed draws the status is the same as for an unsolvable beta.
    for (trace = 0; trace != 1; ++draws) {
        if (draws == kTraceOneDraws) return ZI_GF2M_ST_NO_SOLUTION;
        if (ZiStatus rc = zi_gf2m_random_elem(random, tau.get())) return rc;
        if (ZiStatus rc = zi_gf2m_trace(o, tau.get(), &trace)) return rc;
    }
    if (ZiStatus rc = zi_gf2m_elem_copy(beta, w.get())) return rc;
    // After round i, w is beta + beta^2 + ... + beta^(2^i). For m = 2, the single round gives z =
    // beta^2 tau; trace 0 means beta^2 = beta, so z^2 + z = beta (tau^2 + tau) = beta.
    for (std::int32_t i = 1; i < o->m; ++i) {
        if (ZiStatus rc = o->square(o, result.get(), result.get())) return rc;
        if (ZiStatus rc = o->square(o, w.get(), w.get())) return rc;
        if (ZiStatus rc = o->multiply(o, w.get(), tau.get(), t.get())) return rc;
        (void)zi_gf2m_elem_add(result.get(), t.get(), result.get());
        (void)zi_gf2m_elem_add(w.get(), beta, w.get());
    }
    // The root is built in scratch and copied last, because beta is needed in every round and z
    // may be the same element.
    return zi_gf2m_elem_copy(result.get(), z);
}

ZiStatus zi_gf2m_poly_eval(Z_GF2M_ARITH* o, const Z_GF2M_ELEM* p, const Z_GF2M_ELEM* g, Z_GF2M_ELEM* result) {
    if (!sized(o, p) || !sized(o, g) || !sized(o, result)) return ZI_GF2M_ST_SIZE_MISMATCH;
    ScratchElem one(o->mem);
    ScratchElem r(o->mem);
    if (ZiStatus rc = allocZeroed(o->m, one)) return rc;
    if (ZiStatus rc = allocZeroed(o->m, r)) return rc;
    setFieldOne(o, one.get());
    // Horner's rule from the top coefficient down, with the bits of p as coefficients 0 or 1
    // whatever the object's basis. For p = 1011 in binary, r becomes 1, g, g^2 + 1, then g^3 + g +
    // 1.
    for (std::int32_t j = o->m - 1; j >= 0; --j) {
        if (ZiStatus rc = o->multiply(o, r.get(), g, r.get())) return rc;
        if (((p->words[j / 64] >> (j % 64)) & 1U) != 0) (void)zi_gf2m_elem_add(r.get(), one.get(), r.get());
    }
    return zi_gf2m_elem_copy(r.get(), result);
}
