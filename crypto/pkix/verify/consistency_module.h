#pragma once

// The key and signature algorithm consistency state module, and the named curve of a
// certificate's key, which the Suite B and extended-validation modules ask too.

#include "verify_internal.h"

// Named curves of EC keys (key info 2031).
enum : std::int32_t {
    ZI_CURVE_NONE = 0,
    ZI_CURVE_P256 = 4122,
    ZI_CURVE_P384 = 4124,
    ZI_CURVE_P521 = 4125,
};

// The named curve of the certificate's public key; ZI_CURVE_NONE for a key that is no EC key
// (it has no curve). A key that cannot be made, or an EC key whose curve cannot be read, is
// returned as a failure.
[[nodiscard]] int zi_verify_cert_curve(Z_CERT* certificate, Z_MEM* mem, std::int32_t* curve);

// Key and signature algorithm consistency (module bits 0x210000).
int zi_verify_stat_alg_consistency(void* userData, Z_VERIFY_CTX* ctx, Z_CHAIN_ENTRY* entry, Z_CHAIN_ENTRY* next,
                                   std::int32_t depth);
int zi_verify_stat_alg_consistency_chain(void* userData, Z_VERIFY_CTX* ctx, Z_STACK* walked);
// Entry flag: the certificate's key lies on the curve of its ECDSA digest (or it is no ECDSA
// certificate of the two checked digests).
inline constexpr std::uint32_t ZI_CHAIN_ALGORITHMS_CONSISTENT = 0x10000;
