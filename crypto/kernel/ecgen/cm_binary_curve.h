#pragma once

// Binary curves y^2 + xy = x^3 + a x^2 + b of known order h n by complex multiplication: for a
// field the caller has fixed (its reduction polynomial or normal-basis degree in the
// descriptor), the discriminant search for GF(2^m), the class polynomial of the accepted D
// modulo 2, a root of one of its irreducible factors in the field as the curve's coefficient,
// and the random-point check of the order that gives the base point.

#include "kernel/ec2m/ec2m.h"
#include "kernel/gf2m/gf2m.h"
#include "kernel/mpa/cancel.h"
#include "kernel/mpa/mpa.h"

#include <cstdint>

struct Z_SEEDGEN;

// The curve of discriminant D over the descriptor's field for the order h n the search
// accepted: b from a root of the class polynomial (its cube unless 3 divides D), a = 0 when 4
// divides h, else an element of trace 1 (the one for odd m). a and b are (re)allocated here
// with m bits. 208 when the class polynomial is not integral or does not split, 1 when the
// callback stops it.
[[nodiscard]] ZiStatus zi_cm_binary_curve_for_d(Z_MEM* mem, Z_SEEDGEN* random, Z_EC_FIELD_DESC* field, std::uint32_t D,
                                                const Z_MPA_INT* h, const Z_MPA_INT* n, Z_GF2M_ELEM* a, Z_GF2M_ELEM* b,
                                                const Z_CANCEL_CB* callback);

// A curve over the descriptor's field GF(2^m) of order h n with every prime factor of h at
// most X and n >= Y prime, and its base point G (at infinity when the check drew no point of
// order n; the caller refuses it). The search's codes (200 past the last discriminant) and
// those above pass through.
[[nodiscard]] ZiStatus zi_cm_binary_curve_search(Z_MEM* mem, Z_SEEDGEN* random, Z_EC_FIELD_DESC* field, std::int32_t m,
                                                 std::uint32_t X, const Z_MPA_INT* Y, Z_GF2M_ELEM* a, Z_GF2M_ELEM* b,
                                                 Z_GF2M_AFFINE_POINT* G, Z_MPA_INT* h, Z_MPA_INT* n,
                                                 const Z_CANCEL_CB* callback);
