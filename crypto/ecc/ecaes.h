#pragma once

// ECAES, the integrated encryption on the curve arithmetic with a fixed SHA-1 construction:
// an ephemeral u, V = u G, the shared z = x(u Q), the key stream K = X9.63 KDF with SHA-1 of z
// (no shared information), C = M xor K and the tag T = SHA-1(z || C). The ciphertext is
// V || C || T. Decryption checks the tag, in constant time, before it writes any output, and
// leaves the output zero-filled when the tag does not match; the recipient's point and V are
// validated before use.

#include "ecc/ec_op_ctx.h"
#include "kernel/mpa/cancel.h"

#include <cstdint>

inline constexpr std::uint32_t ZI_ECAES_TAG_BYTES = 20;

enum : std::int32_t { ZI_ECAES_NEW = 0, ZI_ECAES_READY = 1, ZI_ECAES_EPHEMERAL_MADE = 2 };

struct ZI_ECAES_ENC_CTX {
    std::int32_t state;
    std::int32_t m;
    std::int32_t orderBits;
    const std::uint8_t* publicTable;
    const std::uint8_t* baseTable;
    std::uint8_t* recipient;  // the recipient's public point
    std::uint32_t recipientLength;
    std::uint8_t* v;          // the ephemeral point, 2 ceil(m / 8) + 1 bytes
    std::uint32_t vLength;
    std::uint8_t* z;          // the shared secret, ceil(m / 8) bytes
    std::uint32_t zLength;
    ZI_EC_OP_CURVE curve;
    Z_MEM* mem;
};

struct ZI_ECAES_DEC_CTX {
    std::int32_t state;
    std::int32_t m;
    std::int32_t orderBits;
    std::uint8_t* privateValue;
    std::uint32_t privateLength;
    std::uint8_t* z;
    std::uint32_t zLength;
    ZI_EC_OP_CURVE curve;
    Z_MEM* mem;
};

// With the recipient's point as the record's key value: 7 bad curve sizes, 15 no arithmetic or
// a bad table item, 16 no point or no memory, 502 a point that fails validation.
[[nodiscard]] int zi_ecaes_enc_init(ZI_ECAES_ENC_CTX* ctx, Z_MEM* mem, const Z_EC_PARAMS* params,
                                    const ZI_EC_TABLE_ITEM* tableItem);
// u from the caller's random bytes (8 when they give no usable value: draw new ones), then V
// and z; 11 in a state but 1 and 2, 1 when the cancel callback asks to stop.
[[nodiscard]] int zi_ecaes_gen_ephemeral(ZI_ECAES_ENC_CTX* ctx, const std::uint8_t* randomBytes,
                                         std::uint32_t randomLength, const Z_CANCEL_CB* cancel);
// V || C || T; a null output reports the length; 14 without a fresh ephemeral key, 16 for an
// output below the length. A new ephemeral key is needed for the next message.
[[nodiscard]] int zi_ecaes_encrypt(ZI_ECAES_ENC_CTX* ctx, std::uint8_t* out, std::uint32_t* outLength,
                                   std::uint32_t outSize, const std::uint8_t* message, std::uint32_t messageLength);
void zi_ecaes_enc_free(ZI_ECAES_ENC_CTX* ctx);

// With the private value as the record's key value: 13 without one.
[[nodiscard]] int zi_ecaes_dec_init(ZI_ECAES_DEC_CTX* ctx, Z_MEM* mem, const Z_EC_PARAMS* params);
// The message; a null output reports its length. 5 for an input no longer than V and T, 10 for
// an output below the message, 502 or 501 for a V that fails validation or gives infinity,
// 507 for a tag that does not match (the output then holds zeros), 1 when cancelled.
[[nodiscard]] int zi_ecaes_decrypt(ZI_ECAES_DEC_CTX* ctx, std::uint8_t* out, std::uint32_t* outLength,
                                   std::uint32_t outSize, const std::uint8_t* ciphertext, std::uint32_t ciphertextLength,
                                   const Z_CANCEL_CB* cancel);
void zi_ecaes_dec_free(ZI_ECAES_DEC_CTX* ctx);
