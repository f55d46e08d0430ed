// Binary curves by complex multiplication: the class polynomial modulo 2, a root of one of its
// irreducible factors in GF(2^m), the curve coefficients, then the order check.

#include "kernel/ecgen/cm_binary_curve.h"

#include "kernel/ecgen/binary_table_curve.h"
#include "kernel/ecgen/cm_class_poly.h"
#include "kernel/ecgen/cm_forms.h"
#include "kernel/ecgen/cm_search.h"
#include "kernel/ecgen/mpf_held.h"
#include "kernel/gf2m/gf2_poly.h"
#include "kernel/gf2m/gf2m_arith.h"
#include "kernel/gf2m/gf2m_normal.h"
#include "kernel/gf2m/gf2m_polys.h"
#include "kernel/mpa/mpa_prime.h"

namespace {

using zi::mpf::Int;
using Poly = ZEL::Scoped<Z_GF2_POLY>;
using Element = ZEL::Scoped<Z_GF2M_ELEM>;
// The forms of one D, released with the scope.
using Forms = ZEL::Scoped<Z_CM_FORMS>;

constexpr std::uint64_t kCofactorForZeroA = 4;
constexpr std::uint32_t kCubeRootDivisor = 3;

// Whether a general record is the polynomial x.
bool isX(const Z_GF2_POLY* u) {
    if (u->degree != 1 || u->capacity == 0) return false;
    if (u->value.words[0] != 2) return false;
    for (std::int32_t i = 1; i < u->capacity / 64; ++i) {
        if (u->value.words[i] != 0) return false;
    }
    return true;
}

// The degree i of the irreducible factors of H (all alike for a class polynomial): the first
// i with x^(2^i) = x mod H, or m when none comes first.
ZiStatus factorDegree(Z_MEM* mem, const Z_GF2_POLY* H, std::int32_t m, std::int32_t* degree) {
    Poly u(mem), square(mem), remainder(mem);
    if (ZiStatus rc = zi_gf2poly_reserve(1, u.get())) return rc;
    u->value.words[0] = 2;
    zi_gf2poly_normalize(1, u.get());
    for (std::int32_t i = 1;; ++i) {
        if (ZiStatus rc = zi_gf2poly_sqr(u.get(), square.get())) return rc;
        if (ZiStatus rc = zi_gf2poly_divmod(square.get(), H, nullptr, remainder.get())) return rc;
        if (ZiStatus rc = zi_gf2poly_copy(remainder.get(), u.get())) return rc;
        if (isX(u.get()) || i >= m) {
            *degree = i;
            return ZI_ST_OK;
        }
    }
}

// a for the cofactor h: 0 when 4 divides h; else for odd m the field's one, for even m a
// random element of trace 1.
ZiStatus coefficientA(Z_SEEDGEN* random, Z_GF2M_ARITH* o, std::int32_t m, const Z_MPA_INT* h, Z_GF2M_ELEM* a) {
    const std::int32_t words = zi_gf2m_words_for_bits(m);
    for (std::int32_t i = 0; i < words; ++i) a->words[i] = 0;
    std::uint64_t rest = 0;
    if (ZiStatus rc = zi_mpa_mod_word(h, kCofactorForZeroA, &rest)) return rc;
    if (rest == 0) return ZI_ST_OK;
    if (m % 2 != 0) {
        if (o->kind == ZI_GF2M_KIND_NORMAL) {
            for (std::int32_t i = 0; i < words; ++i) a->words[i] = ~std::uint64_t{0};
            (void)zi_bits_trim_to_length(a);
        } else {
            a->words[0] = 1;
        }
        return ZI_ST_OK;
    }
    // Half the elements have trace 1; a source that keeps missing is given up on.
    for (int round = 0; round < ZI_MPA_MAX_DRAWS; ++round) {
        if (ZiStatus rc = zi_gf2m_random_elem(random, a)) return rc;
        int trace = 0;
        if (ZiStatus rc = zi_gf2m_trace(o, a, &trace)) return rc;
        if (trace == 1) return ZI_ST_OK;
    }
    return ZI_GF2POLY_ST_NO_SPLIT;
}

}  // namespace

ZiStatus zi_cm_binary_curve_for_d(Z_MEM* mem, Z_SEEDGEN* random, Z_EC_FIELD_DESC* field, std::uint32_t D,
                                  const Z_MPA_INT* h, const Z_MPA_INT* n, Z_GF2M_ELEM* a, Z_GF2M_ELEM* b,
                                  const Z_CANCEL_CB* callback) {
    (void)n;  // the order is checked by the caller with a random point
    Z_GF2M_ARITH* o = nullptr;
    if (ZiStatus rc = zi_ec_field_desc_get_arith(field, &o)) return rc;
    const std::int32_t m = o->m;
    if (zi_cancel_cb_poll(callback)) return ZI_MPA_ST_CANCELLED;
    Forms forms(mem);
    if (ZiStatus rc = zi_cm_reduced_forms(D, forms.get())) return rc;
    if (zi_cancel_cb_poll(callback)) return ZI_MPA_ST_CANCELLED;
    Poly H(mem);
    if (ZiStatus rc = zi_cm_class_poly_mod_2(mem, D, forms.get(), H.get(), callback)) return rc;

    std::int32_t degree = 0;
    if (ZiStatus rc = factorDegree(mem, H.get(), m, &degree)) return rc;
    if (zi_cancel_cb_poll(callback)) return ZI_MPA_ST_CANCELLED;
    Poly factor(mem);
    if (H->degree == degree) {
        if (ZiStatus rc = zi_gf2poly_copy(H.get(), factor.get())) return rc;
    } else if (ZiStatus rc = zi_gf2poly_split(H.get(), degree, factor.get(), random)) {
        return rc;
    }
    if (zi_cancel_cb_poll(callback)) return ZI_MPA_ST_CANCELLED;
    Element root(mem);
    if (ZiStatus rc = zi_gf2m_elem_alloc(m, root.get())) return rc;
    if (ZiStatus rc = zi_gf2mpoly_find_root(random, o, factor.get(), root.get(), callback)) return rc;

    zi_gf2m_elem_free(a);
    zi_gf2m_elem_free(b);
    if (ZiStatus rc = zi_gf2m_elem_alloc(m, a)) return rc;
    if (ZiStatus rc = zi_gf2m_elem_alloc(m, b)) return rc;
    if (ZiStatus rc = coefficientA(random, o, m, h, a)) return rc;
    if (D % kCubeRootDivisor == 0) return zi_gf2m_elem_copy(root.get(), b);
    Element square(mem);
    if (ZiStatus rc = zi_gf2m_elem_alloc(m, square.get())) return rc;
    if (ZiStatus rc = o->square(o, root.get(), square.get())) return rc;
    return o->multiply(o, square.get(), root.get(), b);
}

ZiStatus zi_cm_binary_curve_search(Z_MEM* mem, Z_SEEDGEN* random, Z_EC_FIELD_DESC* field, std::int32_t m,
                                   std::uint32_t X, const Z_MPA_INT* Y, Z_GF2M_ELEM* a, Z_GF2M_ELEM* b,
                                   Z_GF2M_AFFINE_POINT* G, Z_MPA_INT* h, Z_MPA_INT* n, const Z_CANCEL_CB* callback) {
    Int q(mem);
    if (ZiStatus rc = zi_mpa_set_pow2(m, q.get())) return rc;
    std::uint32_t D = 0;
    if (ZiStatus rc = zi_cm_search_binary(m, X, q.get(), Y, zi_cm_mov_bound(m), &D, h, n, callback)) return rc;
    if (ZiStatus rc = zi_cm_binary_curve_for_d(mem, random, field, D, h, n, a, b, callback)) return rc;
    return zi_cm_binary_check_order(random, field, h, n, a, b, G);
}
