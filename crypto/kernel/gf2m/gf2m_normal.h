#pragma once

// Normal bases of GF(2^m) in the field-arithmetic object (kind 6, set up by zi_nb_setup of
// gf2m_arith.h), and the binary-field operations the point code and the curve generator need
// on top of the arithmetic object of either basis: trace, half-trace, z^2 + z = beta, random
// elements, evaluating a polynomial at an element (the change from a polynomial basis), and
// matrices over GF(2).
//
// A normal basis {beta, beta^2, beta^4, ...}: the element read from its top bit down is
// a_0 a_1 ... a_(m-1), a_0 the coefficient of beta (gf2m_normal_core.h). One is all ones.
//
// Degrees: 163, 233, 283, 409 and 571 use the Gaussian normal bases of types 4, 2, 6, 4 and 10;
// any other degree an optimal normal basis, type II (checked first, degrees up to 593) or type
// I (up to 586); every other degree fails with 1009.

#include "kernel/gf2m/gf2m_arith.h"
#include "kernel/gf2m/gf2poly.h"

#include <cstdint>

struct Z_SEEDGEN;

inline constexpr ZiStatus ZI_GF2M_ST_NO_SOLUTION{1007};  // z^2 + z = beta with Tr(beta) = 1
inline constexpr ZiStatus ZI_GF2_MATRIX_ST_SIZE{2000};
inline constexpr ZiStatus ZI_GF2_MATRIX_ST_SINGULAR{2001};
inline constexpr ZiStatus ZI_NB_ST_TABLE_TOO_SMALL{2002};
inline constexpr ZiStatus ZI_SEEDGEN_ST_NO_DIGEST{1};

// The operations of a normal-basis object; 1002 unless every element has m bits.
ZiStatus zi_nb_mul(Z_GF2M_ARITH* o, const Z_GF2M_ELEM* a, const Z_GF2M_ELEM* b, Z_GF2M_ELEM* c);
ZiStatus zi_nb_sqr(Z_GF2M_ARITH* o, const Z_GF2M_ELEM* a, Z_GF2M_ELEM* c);  // a's bits above m are ignored

// Tr(a) = a + a^2 + ... + a^(2^(m-1)), read as bit 0 of the sum, in *result (0 or 1).
[[nodiscard]] ZiStatus zi_gf2m_trace(Z_GF2M_ARITH* o, const Z_GF2M_ELEM* a, int* result);
// For odd m: z = sum of a^(4^i) for i = 0 .. (m-1)/2. z may be a.
[[nodiscard]] ZiStatus zi_gf2m_half_trace(Z_GF2M_ARITH* o, const Z_GF2M_ELEM* a, Z_GF2M_ELEM* z);
// A z with z^2 + z = beta; 1007 when Tr(beta) = 1 (and, for even m, when 64 random draws
// all have trace 0). Random elements come from `random` for even m only.
[[nodiscard]] ZiStatus zi_gf2m_solve_quadratic(Z_SEEDGEN* random, Z_GF2M_ARITH* o, const Z_GF2M_ELEM* beta,
                                               Z_GF2M_ELEM* z);
// Fills an allocated element with ceil(bits/8) bytes of the generator and clears the bits above.
[[nodiscard]] ZiStatus zi_gf2m_random_elem(Z_SEEDGEN* random, Z_GF2M_ELEM* e);
// result = p(g) for the polynomial p whose coefficient of x^j is bit j of p (m bits), by
// Horner's rule from the top bit; with g the image of z this maps a polynomial-basis element
// to the object's basis. result may not be g.
[[nodiscard]] ZiStatus zi_gf2m_poly_eval(Z_GF2M_ARITH* o, const Z_GF2M_ELEM* p, const Z_GF2M_ELEM* g,
                                         Z_GF2M_ELEM* result);

// ---- matrices over GF(2): m rows of m bits, row r column c = bit c of row r ---------------------------

struct Z_GF2_MATRIX {
    std::int32_t m;
    Z_GF2M_ELEM* rows;
    Z_MEM* mem;
};

void zi_gf2_matrix_init(Z_MEM* mem, Z_GF2_MATRIX* a);
[[nodiscard]] ZiStatus zi_gf2_matrix_alloc(std::int32_t m, Z_GF2_MATRIX* a);  // all zero; 1001
void zi_gf2_matrix_free(Z_GF2_MATRIX* a);
// Gauss-Jordan: b = a^-1; 2000 when the sizes differ, 2001 when a is singular.
[[nodiscard]] ZiStatus zi_gf2_matrix_invert(const Z_GF2_MATRIX* a, Z_GF2_MATRIX* b);
// c = a * b (row r of c is the XOR of the rows of b chosen by the bits of row r of a); 2000 on
// a size mismatch. c is a different matrix from a and b.
[[nodiscard]] ZiStatus zi_gf2_matrix_mul(const Z_GF2_MATRIX* a, const Z_GF2_MATRIX* b, Z_GF2_MATRIX* c);

// The table of the optimal normal basis (t = 2 terms per row) whose field polynomial is f (the
// class of x is the normal element), from the polynomial basis of f and the change-of-basis
// matrices; 2002 when the capacity is below t*m - 1, 1009 when f gives no optimal normal basis.
[[nodiscard]] ZiStatus zi_nb_table_compute(const Z_GF2_POLY* f, std::int32_t t, std::int32_t capacity,
                                           std::int32_t* table);

// A seed generator over SHA-1 (20-byte blocks); 1 when the digest cannot be made.
[[nodiscard]] ZiStatus zi_sha1_seedgen_init(Z_SEEDGEN** generator, Z_MEM* mem);
void zi_sha1_seedgen_free(Z_SEEDGEN* generator);
// The SHA-1 seed generator seeded with fresh bytes of the operating system's generator, for
// draws no caller hands a source for (the even-degree quadratic solver of decompression);
// released with zi_sha1_seedgen_free. 1 when the digest cannot be made, 10001 when the
// operating system gives no bytes.
[[nodiscard]] ZiStatus zi_gf2m_fresh_seedgen_new(Z_SEEDGEN** generator, Z_MEM* mem);
