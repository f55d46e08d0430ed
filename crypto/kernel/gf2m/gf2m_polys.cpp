// Polynomials over GF(2^m): the record, sum, square, division, the remainder by a monic
// divisor, monic form and gcd.

#include "kernel/gf2m/gf2m_polys.h"

#include "kernel/gf2m/gf2m_elem_scratch.h"
#include "kernel/gf2m/gf2m_polys_internal.h"

#include "base/mem.h"

#include <algorithm>
#include <utility>
#include <vector>

using zi::gf2m::elemIsZero;
using zi::gf2m::allocZeroed;
using zi::gf2m::ScratchElem;
using zi::gf2m::setFieldOne;

namespace {

constexpr std::int32_t kMaxDegree = 0xFFFFF;

void releaseCoefficients(Z_GF2M_POLY* p) {
    if (p->coeffs != nullptr) {
        // Runs over the capacity, not the degree: slots above the degree are allocated too and can
        // still hold old values.
        for (std::int32_t i = 0; i < p->capacity; ++i) zi_gf2m_elem_free(&p->coeffs[i]);
        zi_mem_free_wipe(p->mem, p->coeffs, static_cast<std::size_t>(p->capacity) * sizeof(Z_GF2M_ELEM));
    }
    p->coeffs = nullptr;
    p->capacity = 0;
}

void clearCoefficient(Z_GF2M_ELEM* e) {
    for (std::int32_t w = 0; w < zi_gf2m_words_for_bits(e->bits); ++w) e->words[w] = 0;
}

bool sized(const Z_GF2M_ARITH* o, const Z_GF2M_POLY* p) { return p->bits == o->m && p->coeffs != nullptr; }

}  // namespace

namespace zi::gf2m {

void normalizeDegree(Z_GF2M_POLY* p) {
    while (p->degree > 0 && elemIsZero(&p->coeffs[p->degree])) --p->degree;
}

// Relies on a normalized degree: a record of degree 3 with four zero coefficients would count as
// non-zero.
bool polyIsZero(const Z_GF2M_POLY* p) { return p->coeffs == nullptr || (p->degree == 0 && elemIsZero(&p->coeffs[0])); }

// Leaves mem alone, so both records must use the same Z_MEM; otherwise a buffer would later be
// released to the wrong one. The arithmetic below therefore builds its results in holders made
// with r->mem.
void swapPolys(Z_GF2M_POLY* a, Z_GF2M_POLY* b) {
    std::swap(a->capacity, b->capacity);
    std::swap(a->degree, b->degree);
    std::swap(a->bits, b->bits);
    std::swap(a->coeffs, b->coeffs);
}

}  // namespace zi::gf2m

using zi::gf2m::normalizeDegree;
using zi::gf2m::PolyHolder;
using zi::gf2m::polyIsZero;
using zi::gf2m::swapPolys;

void zi_gf2mpoly_init(Z_MEM* mem, Z_GF2M_POLY* p) {
    p->capacity = 0;
    p->degree = 0;
    p->bits = 0;
    p->coeffs = nullptr;
    p->mem = mem;
}

void zi_gf2mpoly_free(Z_GF2M_POLY* p) {
    releaseCoefficients(p);
    p->degree = 0;
    p->bits = 0;
}

ZiStatus zi_gf2mpoly_reserve(std::int32_t d, std::int32_t m, Z_GF2M_POLY* p) {
    if (d < 0 || d > kMaxDegree || m <= 0) return ZI_GF2M_ST_NO_MEMORY;
    p->degree = 0;
    // A reused buffer keeps its old values, so the caller must clear or overwrite the slots it
    // exposes by raising the degree.
    if (d < p->capacity && m == p->bits) return ZI_ST_OK;
    releaseCoefficients(p);
    p->bits = m;
    void* block = nullptr;
    const auto count = d + 1;
    if (zi_mem_call_alloc(&block, static_cast<std::uint32_t>(count * sizeof(Z_GF2M_ELEM)), p->mem, 0) || block == nullptr) {
        return ZI_GF2M_ST_NO_MEMORY;
    }
    p->coeffs = static_cast<Z_GF2M_ELEM*>(block);
    // Capacity is set before any element is allocated, and all slots are initialised before the
    // first allocation: if one fails midway, releaseCoefficients can still walk the full array.
    p->capacity = count;
    for (std::int32_t i = 0; i < count; ++i) zi_gf2m_elem_init(p->mem, &p->coeffs[i]);
    for (std::int32_t i = 0; i < count; ++i) {
        if (ZiStatus rc = zi_gf2m_elem_alloc(m, &p->coeffs[i])) return rc;
        clearCoefficient(&p->coeffs[i]);
    }
    return ZI_ST_OK;
}

ZiStatus zi_gf2mpoly_from_gf2(std::int32_t kind, const Z_GF2_POLY* f, std::int32_t m, Z_GF2M_POLY* p) {
    // Only the coefficients matter here: expand a sparse record's exponents.
    std::vector<std::int32_t> exponents;
    if (f->kind == ZI_GF2POLY_GENERAL) {
        for (std::int32_t i = 0; i <= f->degree && f->value.words != nullptr; ++i) {
            if (((f->value.words[i / 64] >> (i % 64)) & 1U) != 0) exponents.push_back(i);
        }
    } else {
        // A trinomial has the exponents degree, k1 and 0; a pentanomial adds k2 and a fixed 1.
        // Degree 8 with k1 = 4 and k2 = 3 stands for x^8 + x^4 + x^3 + x + 1.
        exponents = {f->degree, f->value.exponents.k1, 0};
        if (f->kind == ZI_GF2POLY_PENTANOMIAL) {
            exponents.push_back(f->value.exponents.k2);
            exponents.push_back(1);
        }
    }
    if (ZiStatus rc = zi_gf2mpoly_reserve(f->degree, m, p)) return rc;
    for (std::int32_t i = 0; i <= f->degree; ++i) clearCoefficient(&p->coeffs[i]);
    for (std::int32_t e : exponents) zi::gf2m::setFieldOneOfKind(kind, &p->coeffs[e]);
    p->degree = f->degree;
    return ZI_ST_OK;
}

ZiStatus zi_gf2mpoly_copy(const Z_GF2M_POLY* source, Z_GF2M_POLY* target) {
    // Without this exit the reserve would set the shared degree to 0, and all but the constant
    // term would be lost.
    if (source == target) return ZI_ST_OK;
    if (ZiStatus rc = zi_gf2mpoly_reserve(source->degree, source->bits, target)) return rc;
    for (std::int32_t i = 0; i <= source->degree; ++i) {
        if (ZiStatus rc = zi_gf2m_elem_copy(&source->coeffs[i], &target->coeffs[i])) return rc;
    }
    target->degree = source->degree;
    return ZI_ST_OK;
}

ZiStatus zi_gf2mpoly_add(const Z_GF2M_POLY* a, const Z_GF2M_POLY* b, Z_GF2M_POLY* r) {
    if (a->bits != b->bits) return ZI_GF2M_ST_SIZE_MISMATCH;
    PolyHolder sum(r->mem);
    const std::int32_t top = std::max(a->degree, b->degree);
    if (ZiStatus rc = zi_gf2mpoly_reserve(top, a->bits, sum.get())) return rc;
    // The fresh holder starts at zero, so adding both operands in turn gives the sum, and r may be
    // either of them. An operand without coefficients counts as zero.
    for (const Z_GF2M_POLY* operand : {a, b}) {
        for (std::int32_t i = 0; i <= operand->degree && operand->coeffs != nullptr; ++i) {
            (void)zi_gf2m_elem_add(&sum.get()->coeffs[i], &operand->coeffs[i], &sum.get()->coeffs[i]);
        }
    }
    sum.get()->degree = top;
    // Equal leading terms cancel: (x^2 + x) + (x^2 + 1) = x + 1 drops the degree from 2 to 1.
    normalizeDegree(sum.get());
    swapPolys(sum.get(), r);
    return ZI_ST_OK;
}

// In characteristic 2 the cross terms vanish, (u x + v)^2 = u^2 x^2 + v^2, so coefficient i is
// squared into slot 2i and the odd slots keep the zeros of the fresh holder.
ZiStatus zi_gf2mpoly_sqr(Z_GF2M_ARITH* o, const Z_GF2M_POLY* a, Z_GF2M_POLY* r) {
    if (!sized(o, a)) return ZI_GF2M_ST_SIZE_MISMATCH;
    PolyHolder square(r->mem);
    if (ZiStatus rc = zi_gf2mpoly_reserve(2 * a->degree, o->m, square.get())) return rc;
    for (std::int32_t i = 0; i <= a->degree; ++i) {
        if (ZiStatus rc = o->square(o, &a->coeffs[i], &square.get()->coeffs[2 * i])) return rc;
    }
    square.get()->degree = 2 * a->degree;
    normalizeDegree(square.get());
    swapPolys(square.get(), r);
    return ZI_ST_OK;
}

ZiStatus zi_gf2mpoly_divmod(Z_GF2M_ARITH* o, const Z_GF2M_POLY* a, const Z_GF2M_POLY* b, Z_GF2M_POLY* q,
                            Z_GF2M_POLY* r) {
    if (!sized(o, a) || !sized(o, b)) return ZI_GF2M_ST_SIZE_MISMATCH;
    if (polyIsZero(b)) return ZI_GF2MPOLY_ST_DIVIDE_BY_ZERO;
    const std::int32_t db = b->degree;
    PolyHolder rest(r->mem);
    PolyHolder quotient(r->mem);
    if (ZiStatus rc = zi_gf2mpoly_copy(a, rest.get())) return rc;
    if (ZiStatus rc = zi_gf2mpoly_reserve(std::max(a->degree - db, 0), o->m, quotient.get())) return rc;
    ScratchElem inverse(o->mem);
    ScratchElem factor(o->mem);
    ScratchElem term(o->mem);
    for (Z_GF2M_ELEM* e : {inverse.get(), factor.get(), term.get()}) {
        if (ZiStatus rc = allocZeroed(o->m, e)) return rc;
    }
    if (ZiStatus rc = o->invert(o, &b->coeffs[db], inverse.get())) return rc;
    for (std::int32_t i = a->degree; i >= db && a->degree >= db; --i) {
        Z_GF2M_ELEM* lead = &rest.get()->coeffs[i];
        if (elemIsZero(lead)) continue;
        if (ZiStatus rc = o->multiply(o, lead, inverse.get(), factor.get())) return rc;
        if (ZiStatus rc = zi_gf2m_elem_copy(factor.get(), &quotient.get()->coeffs[i - db])) return rc;
        // The product with b's own leading coefficient would equal lead exactly, so j stops below
        // db and lead is cleared directly.
        for (std::int32_t j = 0; j < db; ++j) {
            if (ZiStatus rc = o->multiply(o, factor.get(), &b->coeffs[j], term.get())) return rc;
            (void)zi_gf2m_elem_add(&rest.get()->coeffs[i - db + j], term.get(), &rest.get()->coeffs[i - db + j]);
        }
        clearCoefficient(lead);
    }
    quotient.get()->degree = std::max(a->degree - db, 0);
    normalizeDegree(quotient.get());
    // For a constant divisor db - 1 is -1; the outer maximum turns it into degree 0, where the
    // coefficient has already been cleared.
    rest.get()->degree = std::max(std::min(a->degree, db - 1), 0);
    normalizeDegree(rest.get());
    // Nothing reads a or b after this point, so r and q may replace them. The quotient's holder
    // uses r->mem, so q must share that Z_MEM.
    swapPolys(rest.get(), r);
    if (q != nullptr) swapPolys(quotient.get(), q);
    return ZI_ST_OK;
}

// b's leading coefficient is taken to be one and is not checked; with another value the result is
// not the remainder. scratch is overwritten by each product, so it must not be a coefficient of b.
ZiStatus zi_gf2mpoly_mod_monic(Z_GF2M_ARITH* o, Z_GF2M_ELEM* scratch, const Z_GF2M_POLY* a, const Z_GF2M_POLY* b,
                               Z_GF2M_POLY* r, const Z_CANCEL_CB* cancel) {
    if (!sized(o, a) || !sized(o, b) || scratch->bits != o->m) return ZI_GF2M_ST_SIZE_MISMATCH;
    if (polyIsZero(b)) return ZI_GF2MPOLY_ST_DIVIDE_BY_ZERO;
    if (zi_cancel_cb_poll(cancel) != 0) return ZI_GF2MPOLY_ST_CANCELLED;
    const std::int32_t db = b->degree;
    PolyHolder rest(r->mem);
    if (ZiStatus rc = zi_gf2mpoly_copy(a, rest.get())) return rc;
    for (std::int32_t i = a->degree; i >= db && a->degree >= db; --i) {
        Z_GF2M_ELEM* lead = &rest.get()->coeffs[i];
        if (elemIsZero(lead)) continue;
        // Subtract lead * x^(i - db) * b; b's own leading one cancels `lead`.
        for (std::int32_t j = 0; j < db; ++j) {
            if (ZiStatus rc = o->multiply(o, lead, &b->coeffs[j], scratch)) return rc;
            (void)zi_gf2m_elem_add(&rest.get()->coeffs[i - db + j], scratch, &rest.get()->coeffs[i - db + j]);
        }
        // Cleared only after the inner loop, which still multiplies by lead.
        clearCoefficient(lead);
    }
    rest.get()->degree = std::max(std::min(a->degree, db - 1), 0);
    normalizeDegree(rest.get());
    swapPolys(rest.get(), r);
    return ZI_ST_OK;
}

ZiStatus zi_gf2mpoly_make_monic(Z_GF2M_ARITH* o, Z_GF2M_POLY* p) {
    if (!sized(o, p)) return ZI_GF2M_ST_SIZE_MISMATCH;
    Z_GF2M_ELEM* lead = &p->coeffs[p->degree];
    if (elemIsZero(lead)) return ZI_ST_OK;
    ScratchElem inverse(o->mem);
    if (ZiStatus rc = allocZeroed(o->m, inverse)) return rc;
    if (ZiStatus rc = o->invert(o, lead, inverse.get())) return rc;
    for (std::int32_t i = 0; i < p->degree; ++i) {
        if (ZiStatus rc = o->multiply(o, &p->coeffs[i], inverse.get(), &p->coeffs[i])) return rc;
    }
    setFieldOne(o, lead);
    return ZI_ST_OK;
}

ZiStatus zi_gf2mpoly_gcd(Z_GF2M_ARITH* o, const Z_GF2M_POLY* a, const Z_GF2M_POLY* b, Z_GF2M_POLY* r) {
    if (!sized(o, a) || !sized(o, b)) return ZI_GF2M_ST_SIZE_MISMATCH;
    PolyHolder x(r->mem);
    PolyHolder y(r->mem);
    PolyHolder rest(r->mem);
    if (ZiStatus rc = zi_gf2mpoly_copy(a, x.get())) return rc;
    if (ZiStatus rc = zi_gf2mpoly_copy(b, y.get())) return rc;
    // Each remainder is zero or has a lower degree than its divisor, so the loop ends. For x^2 + 1
    // and x + 1 the first remainder is 0 and x + 1 is the result.
    while (!polyIsZero(y.get())) {
        if (ZiStatus rc = zi_gf2mpoly_divmod(o, x.get(), y.get(), nullptr, rest.get())) return rc;
        // After the two swaps x holds the old divisor, y the remainder and rest the old dividend,
        // which the next division replaces. If a has the lower degree, the first round merely
        // exchanges the operands.
        swapPolys(x.get(), y.get());
        swapPolys(y.get(), rest.get());
    }
    // gcd(a, 0) comes out as the monic form of a, and gcd(0, 0) as zero.
    if (ZiStatus rc = zi_gf2mpoly_make_monic(o, x.get())) return rc;
    swapPolys(x.get(), r);
    return ZI_ST_OK;
}
