#pragma once

// Helpers the GF(2^m) polynomial files share.

#include "kernel/gf2m/gf2m_polys.h"

namespace zi::gf2m {

// A polynomial owned by a scope (the release line beside zi_gf2mpoly_free).
using PolyHolder = ZEL::Scoped<Z_GF2M_POLY>;

// Lowers the degree past zero top coefficients.
void normalizeDegree(Z_GF2M_POLY* p);
bool polyIsZero(const Z_GF2M_POLY* p);
// Exchanges the contents of two polynomials over one memory object.
void swapPolys(Z_GF2M_POLY* a, Z_GF2M_POLY* b);

}  // namespace zi::gf2m
