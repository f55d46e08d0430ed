#pragma once

// Prime-field curves of known order by complex multiplication: a root of the class polynomial
// of D modulo p gives the curve coefficients, a random point checks the order (choosing
// between the curve and its twist), and the curve is moved to a = -3 where it can be.

#include "kernel/ecgen/cm_class_poly.h"
#include "kernel/ecgen/cm_forms.h"
#include "kernel/ecgen/cm_search.h"
#include "kernel/ecp/ecp_octets.h"
#include "kernel/mpa/cancel.h"
#include "kernel/mpa/mpa_sqrt.h"

#include <cstdint>

struct Z_SEEDGEN;

inline constexpr ZiStatus ZI_CM_ST_NO_FOURTH_ROOT{101};  // a / -3 has no fourth root: next D
inline constexpr ZiStatus ZI_CM_ST_WRONG_ORDER{209};     // the curve or twist has another order

// The curve of the root of a class polynomial with w = 1 (a linear factor modulo p), or with
// w = 4 (a cubic factor); 208 when the splitting fails.
[[nodiscard]] ZiStatus zi_cm_curve_from_root_w1(Z_SEEDGEN* random, std::uint32_t D, const Z_FPOLY* poly,
                                                const Z_MPA_INT* p, Z_MPA_INT* a, Z_MPA_INT* b,
                                                const Z_CANCEL_CB* callback);
[[nodiscard]] ZiStatus zi_cm_curve_from_root_w4(Z_SEEDGEN* random, std::uint32_t D, const Z_FPOLY* poly,
                                                const Z_MPA_INT* p, Z_MPA_INT* a, Z_MPA_INT* b,
                                                const Z_CANCEL_CB* callback);

// A random point P of y^2 = x^3 + a x + b over GF(p) and G = h P: 0 when n G is the point at
// infinity (G itself may be, and is then returned so), 209 when not. G's record holds its
// memory object.
[[nodiscard]] ZiStatus zi_cm_check_order(Z_SEEDGEN* random, const Z_MPA_INT* h, const Z_MPA_INT* n, const Z_MPA_INT* a,
                                         const Z_MPA_INT* b, const Z_MPA_INT* p, Z_ECP_POINT* G);

// The curve of order h n over GF(p) for the discriminant D with the representation's w, and
// its base point G.
[[nodiscard]] ZiStatus zi_cm_curve_for_d(Z_MEM* memory, Z_SEEDGEN* random, const Z_MPA_INT* p, std::uint32_t D,
                                         std::int32_t w, const Z_MPA_INT* h, const Z_MPA_INT* n, Z_MPA_INT* a,
                                         Z_MPA_INT* b, Z_ECP_POINT* G, const Z_CANCEL_CB* callback);

// A curve over GF(p) of order h n, every prime factor of h at most X and n >= Y prime, with a =
// -3 unless a = 0; 200 when no discriminant up to 3000 gives one (draw another p), 1 when the
// callback stops it. Work memory comes from p's memory object.
[[nodiscard]] ZiStatus zi_cm_prime_curve_search(Z_SEEDGEN* random, const Z_MPA_INT* p, std::uint32_t X,
                                                const Z_MPA_INT* Y, Z_MPA_INT* a, Z_MPA_INT* b, Z_ECP_POINT* G,
                                                Z_MPA_INT* h, Z_MPA_INT* n, const Z_CANCEL_CB* callback);
