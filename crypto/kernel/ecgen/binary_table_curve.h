#pragma once

// Binary curves y^2 + xy = x^3 + a x^2 + b of known order h n: the stored table of curves for
// the degrees 64 to 384, the curve drawn from it, and the random-point check of the order that
// also yields the base point G.
//
// Table record of degree m (260 bytes at (m - 64) x 260), L = ceil(m / 8): the N curves'
// coefficients b (L bytes each, big-endian, polynomial basis over the record's reduction
// polynomial; the curves of one discriminant, one from each Frobenius orbit, so all share the
// order), the common order n (L bytes), the image of z in the normal basis of degree m
// (L bytes, zero where that degree has none), then N, c (the cofactor is 4 c) and the
// reduction polynomial in the packed sparse form (little-endian 16 bits). All have a = 0.

#include "kernel/ec2m/ec2m.h"
#include "kernel/ecgen/cm_status.h"
#include "kernel/gf2m/gf2m.h"
#include "kernel/mpa/cancel.h"
#include "kernel/mpa/mpa.h"

#include <cstdint>
#include <span>

struct Z_SEEDGEN;

inline constexpr std::int32_t ZI_BINARY_TABLE_FIRST_DEGREE = 64;
inline constexpr std::int32_t ZI_BINARY_TABLE_LAST_DEGREE = 384;
inline constexpr std::size_t ZI_BINARY_TABLE_RECORD = 260;
inline constexpr std::size_t ZI_BINARY_TABLE_DATA = 256;  // bytes of a record before N

// The stored records, degree 64 first.
std::span<const std::uint8_t> zi_binary_curve_table();

// G = h P for a random point P of the curve with n (h P) at infinity. G at infinity is
// returned as it is (the caller refuses it); 209 when 64 random points in a row miss the order.
// G is allocated here with the field's bit size.
[[nodiscard]] ZiStatus zi_cm_binary_check_order(Z_SEEDGEN* random, Z_EC_FIELD_DESC* field, const Z_MPA_INT* h,
                                                const Z_MPA_INT* n, const Z_GF2M_ELEM* a, const Z_GF2M_ELEM* b,
                                                Z_GF2M_AFFINE_POINT* G);

// A curve of degree m from the table: the field (type 2 polynomial basis over the record's
// polynomial, type 1 the normal basis of degree m) set in `field`, a = 0, one of the record's
// curves chosen at random and turned by a random Frobenius power, its order h n and G. 1002
// for m outside the table; 1 when the callback asks to stop. a and b are (re)allocated here
// with m bits; G gets m-bit coordinates when it has none.
[[nodiscard]] ZiStatus zi_binary_table_curve(Z_SEEDGEN* random, std::int32_t m, std::int32_t fieldType,
                                             Z_EC_FIELD_DESC* field, Z_GF2M_ELEM* a, Z_GF2M_ELEM* b,
                                             Z_GF2M_AFFINE_POINT* G, Z_MPA_INT* h, Z_MPA_INT* n,
                                             const Z_CANCEL_CB* callback);

// u in 0 .. bound - 1 from 32-bit little-endian draws summed modulo 2^32, drawing again while
// the sum lies in the last, incomplete block of `bound` values.
[[nodiscard]] ZiStatus zi_seedgen_choose(Z_SEEDGEN* random, std::uint32_t bound, std::uint32_t* u);
