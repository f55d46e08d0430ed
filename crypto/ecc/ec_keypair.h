#pragma once

// Private values and public points: drawing a private value in [1, n - 1] from a random
// function, the public point k G, and the key-pair generation that joins them.

#include "ecc/ec_arith.h"
#include "ecc/ec_op_ctx.h"
#include "keys/ec_params.h"

#include <cstdint>

// k in [1, n - 1], written as big-endian bytes at the order's width L = ceil(bits(n) / 8): L
// random bytes with the first masked to the bit length of n's first byte are kept when their
// value c <= n - 2 (k = c + 1), else drawn again. The comparison and the increment run over
// all L bytes, whatever the value, and leading zero bytes are kept. 15 without record or arithmetic, the arithmetic's check (2,
// 12), 2 for an order with a zero first byte, 10 for a capacity below the order's length, the
// random function's own code, and 8 when 64 draws in a row gave nothing usable (a random
// source that never does would otherwise hold the caller for ever).
[[nodiscard]] int zi_ec_draw_scalar(Z_MEM* mem, const Z_EC_PARAMS* params, ZI_EC_RANDOM_FN random, void* argument,
                                    std::uint8_t* out, std::uint32_t* outLength, std::uint32_t capacity);

// A random function over a caller's bytes: hands out the next bytes and advances; 8 when fewer
// than asked remain.
struct ZI_EC_BYTE_SOURCE {
    const std::uint8_t* position;
    std::uint32_t remaining;
};
[[nodiscard]] int zi_buffer_byte_source(void* source, std::uint8_t* out, std::uint32_t length);

// k G as 0x04 || x || y (2 ceil(m / 8) + 1 bytes), on the constant-time road.
[[nodiscard]] int zi_ec_public_from_scalar(Z_MEM* mem, const Z_EC_PARAMS* params, const std::uint8_t* scalar,
                                           std::uint32_t scalarLength, std::uint8_t* point, std::uint32_t* pointLength,
                                           std::uint32_t capacity);

// zi_ec_draw_scalar, then zi_ec_public_from_scalar. `privateLength` is in/out.
[[nodiscard]] int zi_ec_keypair_generate(Z_MEM* mem, const Z_EC_PARAMS* params, ZI_EC_RANDOM_FN random,
                                         void* argument, std::uint8_t* publicPoint, std::uint32_t* publicLength,
                                         std::uint32_t publicCapacity, std::uint8_t* privateValue,
                                         std::uint32_t* privateLength, std::uint32_t privateCapacity);

// The key-generation context: the two buffers sized for the curve (the order's length, and
// 2 ceil(m / 8) + 1), cleaned up zero-filled.
struct ZI_EC_KEYGEN_CTX {
    std::int32_t state;
    std::int32_t fieldType;
    std::int32_t bits;
    std::uint8_t* privateValue;
    std::uint32_t privateLength;
    std::uint32_t privateCapacity;
    std::uint8_t* publicPoint;
    std::uint32_t publicLength;
    std::uint32_t publicCapacity;
    std::int32_t namedCurve;
    const Z_EC_PARAMS* params;
    Z_MEM* mem;
};
[[nodiscard]] int zi_ec_keygen_ctx_init(ZI_EC_KEYGEN_CTX* ctx, Z_MEM* mem, const Z_EC_PARAMS* params);
// With a private value given, only its public point; otherwise a new pair. 14 before init.
[[nodiscard]] int zi_ec_keygen_ctx_generate(ZI_EC_KEYGEN_CTX* ctx, ZI_EC_RANDOM_FN random, void* argument,
                                            const std::uint8_t* givenPrivate, std::uint32_t givenLength);
void zi_ec_keygen_ctx_free(ZI_EC_KEYGEN_CTX* ctx);

// Internal to the curve operations: the same draw on a context's prepared curve.
[[nodiscard]] int zi_ec_draw_scalar_on(Z_MEM* mem, const ZI_EC_OP_CURVE* curve, ZI_EC_RANDOM_FN random, void* argument,
                                       std::uint8_t* out, std::uint32_t* outLength, std::uint32_t capacity);
