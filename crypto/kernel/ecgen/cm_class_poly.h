#pragma once

// The Weber class polynomial of D, computed with complex numbers of enough precision that its
// coefficients round to integers, and its reductions modulo a prime and modulo 2.

#include "kernel/ecgen/cm_forms.h"
#include "kernel/ecgen/mpf.h"
#include "kernel/gf2m/gf2poly.h"
#include "kernel/mpa/cancel.h"
#include "kernel/mpa/mpa_sqrt.h"

#include <cstdint>

inline constexpr ZiStatus ZI_CM_ST_NOT_INTEGRAL{208};  // a coefficient is not near an integer
inline constexpr ZiStatus ZI_CM_ST_PRECISION{212};     // more than the largest precision needed

// The largest working precision, in 64-bit words.
inline constexpr std::int32_t ZI_CM_MAX_PRECISION = 519;

// Modes: the precision for prime fields, or the smaller one that is enough for the parity of
// each coefficient.
inline constexpr std::int32_t ZI_CM_MODE_BINARY = 0;
inline constexpr std::int32_t ZI_CM_MODE_PRIME = 1;

// result = poly (x - v), degree one higher; result may be poly.
[[nodiscard]] ZiStatus zi_cm_cpoly_mul_linear(const Z_MPA_COMPLEX_ARRAY* poly, const Z_MPA_COMPLEX* v, std::int32_t P,
                                              Z_MPA_COMPLEX_ARRAY* result);

// The class polynomial of D over the forms of `forms` (made by zi_cm_reduced_forms) with
// complex coefficients, degree the class number; `*precision` (may be null) receives the
// words used. 212 when more than 519 words would be needed, 1 when the callback stops it.
[[nodiscard]] ZiStatus zi_cm_class_poly(std::uint32_t D, const Z_CM_FORMS* forms, Z_MPA_COMPLEX_ARRAY* poly,
                                        std::int32_t mode, const Z_CANCEL_CB* callback,
                                        std::int32_t* precision = nullptr);

// The class polynomial rounded to integers and reduced modulo p; 208 when an imaginary part
// does not round to 0.
[[nodiscard]] ZiStatus zi_cm_class_poly_mod_p(std::uint32_t D, const Z_CM_FORMS* forms, const Z_MPA_INT* p,
                                              Z_FPOLY* poly, const Z_CANCEL_CB* callback);

// The class polynomial in the binary mode reduced modulo 2 (bit i the coefficient of x^i);
// 208 when an imaginary part does not round to 0.
[[nodiscard]] ZiStatus zi_cm_class_poly_mod_2(Z_MEM* memory, std::uint32_t D, const Z_CM_FORMS* forms, Z_GF2_POLY* poly,
                                              const Z_CANCEL_CB* callback);
