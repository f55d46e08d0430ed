#pragma once

// PKCS #5 password-based key derivation over kernel contexts. The caller prepares the
// context: for PBKDF2 an HMAC context keyed with the password, for PBKDF1 a digest context.

#include "base/status.h"
#include <cstdint>

struct Z_DIGEST_CTX;

// PBKDF2 (PKCS #5 v2.0): `length` bytes of T_1 || T_2 || ... with U_1 = PRF(salt || INT(i)),
// U_j = PRF(U_{j-1}) and T_i the XOR of U_1 .. U_c.
ZiStatus zi_pbkdf2(Z_DIGEST_CTX* prf, const std::uint8_t* salt, std::uint32_t saltLength, std::uint32_t iterations,
                   std::uint8_t* out, std::uint32_t length);

// PBKDF1 (PKCS #5 v1.5): the first `length` bytes of T_c, T_1 = H(password || salt) and
// T_i = H(T_{i-1}); `length` may not exceed the digest length.
ZiStatus zi_pbkdf1(Z_DIGEST_CTX* digest, const std::uint8_t* password, std::uint32_t passwordLength,
                   const std::uint8_t* salt, std::uint32_t saltLength, std::uint32_t iterations, std::uint8_t* out,
                   std::uint32_t length);
