#pragma once

// The elliptic-curve deterministic random generator ("Elliptic Curve Random", the SP 800-90A
// Dual_EC_DRBG) on P-256, P-384 and P-521, over the NIST curve paths (kernel/nist). It is a
// random method like the others (rand_methods.h); it is never the first choice of RANDOM.

#include "base/status.h"

#include <cstdint>

struct Z_RAND_CTX;
struct Z_RAND_METHOD;
struct Z_NIST_CURVE_CTX;

const Z_RAND_METHOD* zi_rand_ec_p256_method();
const Z_RAND_METHOD* zi_rand_ec_p384_method();
const Z_RAND_METHOD* zi_rand_ec_p521_method();

// The curve record a method carries as its data.
struct ZI_DUAL_EC_CURVE {
    std::uint32_t strength;  // security strength in bits
    ZiStatus (*setupP)(Z_NIST_CURVE_CTX* c);
    ZiStatus (*setupQ)(Z_NIST_CURVE_CTX* c);
    std::uint32_t seedlen;       // bits
    std::uint32_t seedlenBytes;  // in whole bytes, as bits
    std::uint32_t outlen;        // bits
};

// Sub-ids of ctrl and set_info 4120 beyond those the generators share (rand_ids.h).
enum : std::int32_t {
    ZI_RAND_SUB_EC_COUNTER = 4096,  // set_info: the block counter (uint64)
    ZI_RAND_SUB_EC_S = 4101,        // ctrl: s as (pointer, byte length) into a Z_DATA
    ZI_RAND_SUB_EC_SET_S = 4102,    // set_info: s from a Z_DATA of s's byte length
};

inline constexpr std::uint32_t ZI_DUAL_EC_MAX_INPUT = 1024;  // personalisation, additional input

// Instantiation (ctrl 3): s = Hash_df(entropy || nonce || personalisation, seedlen), then the
// first reference value x(s Q) and a block counter of 0.
[[nodiscard]] ZiStatus zi_dual_ec_drbg_instantiate(Z_RAND_CTX* ctx);
// The known-answer self-test (flags as the HMAC generator's, hmac_drbg.h): the instantiate
// vectors unless 0x4, then the generate vectors unless 0x8, each family followed by its
// negative checks; a failure sets the error flag on `ctx` and is returned.
[[nodiscard]] ZiStatus zi_ec_drbg_self_test(Z_RAND_CTX* ctx, std::uint32_t flags);
[[nodiscard]] ZiStatus zi_drbg_self_test(Z_RAND_CTX* ctx, std::uint32_t flags);         // instantiate family
[[nodiscard]] ZiStatus zi_ec_drbg_kat_generate(Z_RAND_CTX* ctx, std::uint32_t flags);   // generate family

// Wipes s, the reference block and the work points and sets the error flag; null accepted.
[[nodiscard]] ZiStatus zi_dual_ec_drbg_zeroize(Z_RAND_CTX* ctx);
