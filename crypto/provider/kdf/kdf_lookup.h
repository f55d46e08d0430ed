#pragma once

// How the key-derivation objects reach the kernel methods behind the digest and HMAC items of
// their own crypto context.

#include <cstdint>

struct Z_CR;
struct Z_DIGEST_METHOD;

// The digest method of the digest item `algorithm` (request 2002).
[[nodiscard]] int zi_prov_kdf_digest_method(Z_CR* object, std::int32_t algorithm, const Z_DIGEST_METHOD** out);
// The MAC method and the digest it runs, of the HMAC item `algorithm` (request 2).
[[nodiscard]] int zi_prov_kdf_hmac_methods(Z_CR* object, std::int32_t algorithm, const Z_DIGEST_METHOD** mac,
                             const Z_DIGEST_METHOD** digest);
