#pragma once

// EC parameter generation: the generation context, the checks of a request and the drivers that
// generate a prime-field curve, a binary curve by complex multiplication, or take a binary curve
// from the stored table, and write it as byte strings into the context's output record (field,
// a, b, G uncompressed, n, h) with the curve arithmetic installed. The output belongs to the
// context until zi_ec_paramgen_free wipes it.
//
// Codes: 7 sizes out of range, 11 a driver run before its set-up, 15 a field type that does not
// fit or a base point at infinity, 16 no memory; the curve generators' own codes (1 stopped by
// the callback, 1001, 1002, 1009, 208, 209, 212) pass through.

#include "keys/ec_params.h"

#include <cstdint>

struct Z_SEEDGEN;
struct Z_CANCEL_CB;

struct Z_EC_PARAMGEN_REQUEST {
    std::int32_t kind;           // copied into the output record
    std::int32_t fieldType;      // 0 prime, 1 binary normal basis, 2 binary polynomial basis
    std::int32_t fieldBits;
    std::int32_t orderBits;
    std::int32_t cofactorBound;  // 1 to 255
    std::int32_t variant;        // binary fields: non-zero takes the stored curves
};

inline constexpr std::int32_t ZI_EC_PARAMGEN_NEW = 0;
inline constexpr std::int32_t ZI_EC_PARAMGEN_READY = 1;

struct Z_EC_PARAMGEN_CTX {
    std::int32_t state;
    std::int32_t fieldBits;
    std::int32_t orderBits;
    std::int32_t cofactorBound;
    std::int32_t variant;
    Z_EC_CURVE_RECORD output;
    Z_MEM* mem;
};

// Request limits.
inline constexpr std::int32_t ZI_EC_PARAMGEN_MIN_FIELD_BITS = 64;
inline constexpr std::int32_t ZI_EC_PARAMGEN_MAX_PRIME_BITS = 521;
inline constexpr std::int32_t ZI_EC_PARAMGEN_MAX_BINARY_BITS = 571;
inline constexpr std::int32_t ZI_EC_PARAMGEN_MAX_COFACTOR_BOUND = 255;

// The request checks of a prime-field generation, then state 1.
[[nodiscard]] int zi_ec_paramgen_prime_init(Z_EC_PARAMGEN_CTX* ctx, Z_MEM* mem, const Z_EC_PARAMGEN_REQUEST* request);
// The request checks of a binary-field generation, then state 1.
[[nodiscard]] int zi_ec_paramgen_binary_init(Z_EC_PARAMGEN_CTX* ctx, Z_MEM* mem,
                                             const Z_EC_PARAMGEN_REQUEST* request);
// A prime-field curve: a prime p of the field size from random seeds, then a curve over GF(p)
// by complex multiplication with an order h n, n of at least the order bits and every prime
// factor of h at most the cofactor bound; seeds that give no prime or no curve are replaced
// until the callback stops the run. *out points at the context's output record (field p, a,
// b, G uncompressed, n, h) with the prime-curve arithmetic installed.
[[nodiscard]] int zi_ec_paramgen_prime_run(Z_EC_PARAMGEN_CTX* ctx, Z_EC_CURVE_RECORD** out, Z_SEEDGEN* random,
                                           const Z_CANCEL_CB* cancel);
// A binary curve by complex multiplication over the field of the request: a polynomial basis
// over the reduction polynomial of the degree (the irreducible-polynomial search above 400),
// or the normal basis. n is above 2^(order bits).
[[nodiscard]] int zi_ec_paramgen_binary_run(Z_EC_PARAMGEN_CTX* ctx, Z_EC_CURVE_RECORD** out, Z_SEEDGEN* random,
                                            const Z_CANCEL_CB* cancel);
// A curve of the requested degree from the stored table (degrees 64 to 384; others 1002); the
// order size and the cofactor bound play no part. *out points at the context's output record.
[[nodiscard]] int zi_ec_paramgen_binary_run2(Z_EC_PARAMGEN_CTX* ctx, Z_EC_CURVE_RECORD** out, Z_SEEDGEN* random,
                                             const Z_CANCEL_CB* cancel);
// The reduction polynomial of binary generation for degrees 2 to 400 (first irreducible
// trinomial, else pentanomial), packed as 16 k1 + k2; 7 for another degree.
inline constexpr std::int32_t ZI_EC_REDUCTION_LAST_DEGREE = 400;
[[nodiscard]] int zi_ec_reduction_packed(std::int32_t m, std::uint32_t* packed);
// Wipes and frees the six output strings.
void zi_ec_paramgen_free(Z_EC_PARAMGEN_CTX* ctx);
