#pragma once

// Field operations whose time does not depend on the values of their operands, for work on
// secrets (multiplication by a secret scalar): the product on the carry-less multiply
// instruction or a masked software loop, and a reduction without data-dependent branches or
// look-ups (one word fold per word where that suffices, else bit by bit under masks). In a
// normal basis (kind 6) they are the basis's own product and rotation square, which move the
// coefficients by shifts and masks over the public table alone. Every kind the arithmetic
// object has is served, with the same results as the object's own operations.

#include "kernel/gf2m/gf2m_arith.h"

// Whether these operations serve the object's kind (every kind set-up makes).
bool zi_gf2m_ct_supported(const Z_GF2M_ARITH* o);
ZiStatus zi_gf2m_mul_ct(Z_GF2M_ARITH* o, const Z_GF2M_ELEM* a, const Z_GF2M_ELEM* b, Z_GF2M_ELEM* r);
ZiStatus zi_gf2m_sqr_ct(Z_GF2M_ARITH* o, const Z_GF2M_ELEM* a, Z_GF2M_ELEM* r);
// a^-1 by the exponentiation chain on the two operations above (0 for 0).
ZiStatus zi_gf2m_inv_ct(Z_GF2M_ARITH* o, const Z_GF2M_ELEM* a, Z_GF2M_ELEM* r);

// The exponentiation chain of zi_gf2m_inv_exp over the given multiply and square.
ZiStatus zi_gf2m_inv_exp_with(Z_GF2M_ARITH* o, const Z_GF2M_ELEM* a, Z_GF2M_ELEM* r, ZiGf2mMultiply multiply,
                              ZiGf2mSquare square);
