#pragma once

// Polynomials with coefficients in GF(2^m), on the field-arithmetic object of either basis
// (gf2m_arith.h, gf2m_normal.h), and the randomised root finding with the trace map that the
// curve generator uses to find a root of a polynomial over GF(2) all of whose roots lie in
// GF(2^m).
//
// Coefficient i is the coefficient of x^i, every one allocated with m bits. The degree is the
// index of the highest non-zero coefficient, 0 for constants and for zero. Every coefficient
// is wiped when the polynomial releases it. Results may be an operand unless a line says not.

#include "kernel/gf2m/gf2m_arith.h"
#include "kernel/gf2m/gf2poly.h"
#include "kernel/mpa/cancel.h"

#include <cstdint>

struct Z_SEEDGEN;

struct Z_GF2M_POLY {
    std::int32_t capacity;  // coefficient slots
    std::int32_t degree;
    std::int32_t bits;      // m
    Z_GF2M_ELEM* coeffs;
    Z_MEM* mem;
};

inline constexpr ZiStatus ZI_GF2MPOLY_ST_CANCELLED{1};
inline constexpr ZiStatus ZI_GF2MPOLY_ST_NO_ROOT{208};  // 64 rounds in a row without a split
inline constexpr ZiStatus ZI_GF2MPOLY_ST_DIVIDE_BY_ZERO{1401};

void zi_gf2mpoly_init(Z_MEM* mem, Z_GF2M_POLY* p);
void zi_gf2mpoly_free(Z_GF2M_POLY* p);
ZEL_VALUE_INIT(Z_GF2M_POLY, zi_gf2mpoly_init);
ZEL_VALUE_RELEASE(Z_GF2M_POLY, zi_gf2mpoly_free);
// Room for degree d with m-bit coefficients: the buffer stays when d is below the capacity
// and m is unchanged (its coefficients keep their values), else d + 1 zero coefficients.
// The degree becomes 0. 1001 on allocation failure.
[[nodiscard]] ZiStatus zi_gf2mpoly_reserve(std::int32_t d, std::int32_t m, Z_GF2M_POLY* p);
// The lift of a polynomial over GF(2): coefficient i is the field's one (all ones for a normal
// basis, kind 6; 1 otherwise) where bit i of f is set.
[[nodiscard]] ZiStatus zi_gf2mpoly_from_gf2(std::int32_t kind, const Z_GF2_POLY* f, std::int32_t m, Z_GF2M_POLY* p);
[[nodiscard]] ZiStatus zi_gf2mpoly_copy(const Z_GF2M_POLY* source, Z_GF2M_POLY* target);
[[nodiscard]] ZiStatus zi_gf2mpoly_add(const Z_GF2M_POLY* a, const Z_GF2M_POLY* b, Z_GF2M_POLY* r);
[[nodiscard]] ZiStatus zi_gf2mpoly_sqr(Z_GF2M_ARITH* o, const Z_GF2M_POLY* a, Z_GF2M_POLY* r);
// Long division by the inverse of the divisor's leading coefficient; 1401 for a zero divisor.
// q may be null; q and r are different polynomials.
[[nodiscard]] ZiStatus zi_gf2mpoly_divmod(Z_GF2M_ARITH* o, const Z_GF2M_POLY* a, const Z_GF2M_POLY* b, Z_GF2M_POLY* q,
                                          Z_GF2M_POLY* r);
// The remainder by a monic divisor, without inversions; `scratch` is an m-bit work element.
// Polls the callback once (1 when it asks to stop); 1401 for a zero divisor.
[[nodiscard]] ZiStatus zi_gf2mpoly_mod_monic(Z_GF2M_ARITH* o, Z_GF2M_ELEM* scratch, const Z_GF2M_POLY* a,
                                             const Z_GF2M_POLY* b, Z_GF2M_POLY* r, const Z_CANCEL_CB* cancel);
// Divides every coefficient by the leading one (when that is not zero), which becomes one.
[[nodiscard]] ZiStatus zi_gf2mpoly_make_monic(Z_GF2M_ARITH* o, Z_GF2M_POLY* p);
// The monic greatest common divisor by Euclid's remainders.
[[nodiscard]] ZiStatus zi_gf2mpoly_gcd(Z_GF2M_ARITH* o, const Z_GF2M_POLY* a, const Z_GF2M_POLY* b, Z_GF2M_POLY* r);
// A root in GF(2^m) of f (a polynomial over GF(2) all of whose roots lie in GF(2^m)), by random
// splits g = gcd(Tr(tau x) mod g, g) with tau from `random`. 1 when the callback asks to stop,
// 208 after 64 rounds in a row that split nothing (f has no roots in the field).
[[nodiscard]] ZiStatus zi_gf2mpoly_find_root(Z_SEEDGEN* random, Z_GF2M_ARITH* o, const Z_GF2_POLY* f, Z_GF2M_ELEM* root,
                                             const Z_CANCEL_CB* cancel);
