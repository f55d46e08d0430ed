#pragma once

// The random-point order check of complex multiplication for primes of one 64-bit word, which
// the prime-curve field arithmetic (two words and more) does not take: affine points with
// 128-bit products.

#include "kernel/ecp/ecp_octets.h"

struct Z_SEEDGEN;

// As zi_cm_check_order, for p below 2^64.
[[nodiscard]] ZiStatus zi_cm_check_order_word(Z_SEEDGEN* random, const Z_MPA_INT* h, const Z_MPA_INT* n,
                                              const Z_MPA_INT* a, const Z_MPA_INT* b, const Z_MPA_INT* p,
                                              Z_ECP_POINT* G);
