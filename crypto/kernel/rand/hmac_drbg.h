#pragma once

// The SP 800-90 HMAC_DRBG ("HMAC Random") and its known-answer self-test. The generator is a
// random method (rand_methods.h); its state, ids and the ways it departs from SP 800-90 (the
// withheld first block of the continuous test, the reseed limits, the strength rules) are
// in hmac_drbg.cpp.

#include "base/status.h"
#include <cstdint>

struct Z_RAND_CTX;

// Self-test flags.
inline constexpr std::uint32_t ZI_DRBG_TEST_SAME_STRENGTH = 0x1;   // only vectors of the context's strength
inline constexpr std::uint32_t ZI_DRBG_TEST_SAME_PREDICTION = 0x2; // only generate vectors of its prediction setting
inline constexpr std::uint32_t ZI_DRBG_TEST_NO_INSTANTIATE = 0x4;
inline constexpr std::uint32_t ZI_DRBG_TEST_NO_GENERATE = 0x8;

// Runs the instantiate vectors (unless 0x4), then the generate vectors (unless 0x8), each
// followed by its negative checks; the first failure puts `ctx` in its error state (0x10)
// and is returned.
ZiStatus zi_hmac_drbg_self_test(Z_RAND_CTX* ctx, std::uint32_t flags);
// The two families on their own: ZI_ST_OK, ZI_ST_FAILED or the status of a failing call.
ZiStatus zi_hmac_drbg_kat_instantiate(Z_RAND_CTX* ctx, std::uint32_t flags);
ZiStatus zi_hmac_drbg_kat_generate(Z_RAND_CTX* ctx, std::uint32_t flags);
