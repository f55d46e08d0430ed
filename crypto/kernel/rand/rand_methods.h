#pragma once

// The random methods of the kernel: the generic layers stacked above generators, the
// one-time pad, the entropy random and the callback random, and the generators themselves.
// A stack is built bottom first: each later context is linked on top of the one before.

#include "base/status.h"
#include <cstdint>

struct Z_RAND_METHOD;

const Z_RAND_METHOD* zi_rand_lock_method();         // serialises every call under a lock record
const Z_RAND_METHOD* zi_rand_buffer_method();       // lets the generator below make whole blocks
const Z_RAND_METHOD* zi_rand_passthrough_method();  // a socket whose next context is plugged in later
const Z_RAND_METHOD* zi_rand_modulus_method();      // numbers below q (set_info 4225), right-aligned
const Z_RAND_METHOD* zi_rand_ctest_method();        // continuous test on the blocks from below
const Z_RAND_METHOD* zi_rand_otp_method();          // "One-Time-Pad Random": caller bytes, handed out once
const Z_RAND_METHOD* zi_rand_entropy_method();      // draws from an entropy-source chain
const Z_RAND_METHOD* zi_rand_callback_method();     // a pair of caller functions

// Deterministic generators.
const Z_RAND_METHOD* zi_rand_hmac_drbg_method();    // "HMAC Random" (SP 800-90 HMAC_DRBG)
const Z_RAND_METHOD* zi_rand_hashdf_method();       // "Hash Deterministic Function Random"
const Z_RAND_METHOD* zi_rand_digest_method();       // "Digest Random"
const Z_RAND_METHOD* zi_rand_fips186_method();      // "FIPS 186-2 SHA-1 Random"

struct ZI_RAND_LOCK_RECORD;

// The lock function the provider installs: its lock data is a toolkit lock (core/lock.h),
// taken for operation 1 and released for operation 0; other operations are ignored.
ZiStatus zi_rand_provider_lock(ZI_RAND_LOCK_RECORD* record, std::int32_t operation, std::int32_t, std::int32_t);
