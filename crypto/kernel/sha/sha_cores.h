#pragma once

// Core tables of the SHA digests (chaining state and compression) and their state layouts.
// The portable cores and the unrolled x64 cores of one digest share a state layout and a
// state descriptor, so a saved state moves between their records.

#include "base/status.h"
#include "kernel/digest.h"

#include <cstdint>

struct ZI_SHA1_STATE {
    std::uint32_t h[5];
};
static_assert(sizeof(ZI_SHA1_STATE) == 20);

// SHA-224 and SHA-256.
struct ZI_SHA256_STATE {
    std::uint32_t h[8];
};
static_assert(sizeof(ZI_SHA256_STATE) == 32);

// SHA-384 and SHA-512. The compression reads its round constants through `k`, which init
// always stores (an imported state carries chaining words only).
struct ZI_SHA512_STATE {
    std::uint64_t h[8];
    const std::uint64_t* k;
};
static_assert(sizeof(ZI_SHA512_STATE) == 72);

extern const std::uint32_t zi_sha1_core_descriptor[];
extern const std::uint32_t zi_sha256_core_descriptor[];
extern const std::uint32_t zi_sha512_core_descriptor[];
// SHA-256's 64 round constants (FIPS 180-4, 4.2.2), 16-byte aligned for vector loads.
extern const std::uint32_t zi_sha256_round_constants[64];

// Pieces shared by the portable and the unrolled cores.
ZiStatus zi_sha1_init(void* core, std::uint32_t flags);
ZiStatus zi_sha1_output(void* core, std::uint8_t* out);
ZiStatus zi_sha224_init(void* core, std::uint32_t flags);
ZiStatus zi_sha256_init(void* core, std::uint32_t flags);
ZiStatus zi_sha224_output(void* core, std::uint8_t* out);
ZiStatus zi_sha256_output(void* core, std::uint8_t* out);

extern const Z_DIGEST_CORE zi_core_sha1_small32;
extern const Z_DIGEST_CORE zi_core_sha1_786p_64;
extern const Z_DIGEST_CORE zi_core_sha1_k8_64;
extern const Z_DIGEST_CORE zi_core_sha1_shani;  // needs the SHA, SSSE3 and SSE4.1 instructions
extern const Z_DIGEST_CORE zi_core_sha224_small;
extern const Z_DIGEST_CORE zi_core_sha256_small;
extern const Z_DIGEST_CORE zi_core_sha224_k8_fast;
extern const Z_DIGEST_CORE zi_core_sha256_k8_fast;
extern const Z_DIGEST_CORE zi_core_sha224_shani;  // needs the SHA, SSSE3 and SSE4.1 instructions
extern const Z_DIGEST_CORE zi_core_sha256_shani;  // likewise
extern const Z_DIGEST_CORE zi_core_sha384_small;
extern const Z_DIGEST_CORE zi_core_sha512_small;
