#pragma once

// The arithmetic cores of ECDSA (X9.62, FIPS 186-3): signing with a private-key context and
// verification with a public-key context. The digest becomes e as its leftmost bits(n) bits.

#include "ecc/ec_arith.h"
#include "ecc/ec_op_ctx.h"

#include <cstdint>

// r || s (2N bytes) or, with `der`, its DER form. k is drawn in [1, n - 1] and drawn again when
// r or s comes out 0. 14 when the context is not ready, 10 for a buffer below 2N, 16 no memory,
// 8 when 64 nonces in a row gave r or s = 0, and the codes of the draw and the multiplier.
[[nodiscard]] int zi_ecdsa_sign_core(ZI_EC_PRIV_CTX* ctx, ZI_EC_RANDOM_FN random, void* argument,
                                     const std::uint8_t* digest, std::uint32_t digestLength, std::uint8_t* signature,
                                     std::uint32_t* signatureLength, std::uint32_t size, bool der);

// 0 with *valid = 1 for a good signature; 5 for any signature that does not verify (format,
// range, comparison; *valid stays 0); 1 when the context has no arithmetic; 16 no memory. The
// signature is read in one form only: strict DER with `der`, else r || s of exactly 2N bytes.
// A form that merely decodes as the other is not a fall-back.
[[nodiscard]] int zi_ecdsa_verify_core(ZI_EC_PUB_CTX* ctx, const std::uint8_t* digest, std::uint32_t digestLength,
                                       const std::uint8_t* signature, std::uint32_t signatureLength, int* valid,
                                       bool der);
