#pragma once

// Key numbers as the RSA nodes exchange them: class-33 items of big-endian bytes.

#include "kernel/mpb/mpb.h"
#include "kernel/pk/pk_node.h"

// Ids 16 (n), 17 (e), 18 (d) and three per prime.
inline constexpr int ZI_RSA_NUMBER_SLOTS = 3 + 3 * ZI_RSA_MAX_PRIMES;

// Sets a non-negative number from a Z_DATA; a null value or an empty one makes it zero (absent).
[[nodiscard]] ZiStatus zi_rsa_number_set(Z_MPB_INT* number, const Z_DATA* value, Z_MPB_CTX* ctx);

// *same = whether the value given is the number already held (an absent value matches zero).
// The words are compared without an early exit: the numbers are key parts.
[[nodiscard]] ZiStatus zi_rsa_number_equals(const Z_MPB_INT* number, const Z_DATA* value, Z_MPB_CTX* ctx, bool* same);

// Writes a number as exactly k big-endian bytes, left-padded with zero bytes (how the
// encodings hand on a result of the core); ZI_PK_ST_WRONG_OPERATION (10021) when it is longer.
[[nodiscard]] ZiStatus zi_rsa_number_to_block(std::uint8_t* out, std::uint32_t k, const Z_MPB_INT* number,
                                              Z_MPB_CTX* ctx);
