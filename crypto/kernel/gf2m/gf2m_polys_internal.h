#pragma once

// Helpers the GF(2^m) polynomial files share.

#include "kernel/gf2m/gf2m_polys.h"

namespace zi::gf2m {

// A polynomial owned by a scope.
class PolyHolder {
public:
    explicit PolyHolder(Z_MEM* mem);
    ~PolyHolder();
    PolyHolder(const PolyHolder&) = delete;
    PolyHolder& operator=(const PolyHolder&) = delete;
    Z_GF2M_POLY* get() { return &m_p; }

private:
    Z_GF2M_POLY m_p{};
};

// Lowers the degree past zero top coefficients.
void normalizeDegree(Z_GF2M_POLY* p);
bool polyIsZero(const Z_GF2M_POLY* p);
// Exchanges the contents of two polynomials over one memory object.
void swapPolys(Z_GF2M_POLY* a, Z_GF2M_POLY* b);

}  // namespace zi::gf2m
