// Roots in GF(2^m) of polynomials over GF(2) whose roots all lie in the field: the trace map
// Tr(tau x) mod g splits g by a gcd for about half of the random tau (IEEE P1363).

#include "kernel/gf2m/gf2m_polys.h"

#include "kernel/gf2m/gf2m_elem_scratch.h"
#include "kernel/gf2m/gf2m_normal.h"
#include "kernel/gf2m/gf2m_polys_internal.h"

using zi::gf2m::PolyHolder;
using zi::gf2m::allocZeroed;
using zi::gf2m::ScratchElem;
using zi::gf2m::swapPolys;

namespace {

// Rounds in a row without a split before the search gives up: each round splits a polynomial
// with at least two roots in the field with probability at least 1/2.
constexpr int kFruitlessRounds = 64;

}  // namespace

ZiStatus zi_gf2mpoly_find_root(Z_SEEDGEN* random, Z_GF2M_ARITH* o, const Z_GF2_POLY* f, Z_GF2M_ELEM* root,
                               const Z_CANCEL_CB* cancel) {
    if (root->bits != o->m) return ZI_GF2M_ST_SIZE_MISMATCH;
    Z_MEM* mem = o->mem;
    PolyHolder g(mem);
    if (ZiStatus rc = zi_gf2mpoly_from_gf2(o->kind, f, o->m, g.get())) return rc;
    PolyHolder u(mem), t(mem), h(mem), quotient(mem), rest(mem);
    ScratchElem scratch(mem);
    if (ZiStatus rc = allocZeroed(o->m, scratch)) return rc;
    int fruitless = 0;
    while (g.get()->degree > 1) {
        if (zi_cancel_cb_poll(cancel) != 0) return ZI_GF2MPOLY_ST_CANCELLED;
        if (fruitless == kFruitlessRounds) return ZI_GF2MPOLY_ST_NO_ROOT;
        ++fruitless;
        // u = tau x; t = Tr(u) mod g by m - 1 rounds of t = t^2 + u.
        if (ZiStatus rc = zi_gf2mpoly_reserve(1, o->m, u.get())) return rc;
        if (ZiStatus rc = zi_gf2m_random_elem(random, &u.get()->coeffs[1])) return rc;
        u.get()->degree = 1;
        zi::gf2m::normalizeDegree(u.get());
        if (ZiStatus rc = zi_gf2mpoly_copy(u.get(), t.get())) return rc;
        for (std::int32_t i = 1; i < o->m; ++i) {
            if (ZiStatus rc = zi_gf2mpoly_sqr(o, t.get(), t.get())) return rc;
            if (ZiStatus rc = zi_gf2mpoly_add(t.get(), u.get(), t.get())) return rc;
            if (ZiStatus rc = zi_gf2mpoly_mod_monic(o, scratch.get(), t.get(), g.get(), t.get(), cancel)) return rc;
        }
        if (ZiStatus rc = zi_gf2mpoly_gcd(o, t.get(), g.get(), h.get())) return rc;
        const std::int32_t dh = h.get()->degree;
        const std::int32_t dg = g.get()->degree;
        if (dh <= 0 || dh >= dg) continue;
        fruitless = 0;
        if (dg < 2 * dh) {
            if (ZiStatus rc = zi_gf2mpoly_divmod(o, g.get(), h.get(), quotient.get(), rest.get())) return rc;
            swapPolys(quotient.get(), g.get());
        } else {
            swapPolys(h.get(), g.get());
        }
    }
    return zi_gf2m_elem_copy(&g.get()->coeffs[0], root);
}
