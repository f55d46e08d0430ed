#pragma once

// Elliptic-curve Diffie-Hellman (SEC 1, X9.63): the shared secret is the x-coordinate of d Q,
// or of ((d h) mod n) Q with the cofactor. The peer's point is validated before use (prefix,
// length, coordinates, on the curve, and for a curve with a cofactor the subgroup), a shared
// point at infinity is refused, and the private value is multiplied on the constant-time road.

#include "ecc/ec_arith.h"
#include "ecc/ec_op_ctx.h"
#include "keys/ec_params.h"

#include <cstdint>

// The secret of `privateValue` and the peer's octet string: 10 for a capacity below
// ceil(m / 8), the multiplier's 502 for an invalid peer point and 501 for a shared point at
// infinity. `table` is the peer point's stored table, when the caller has one.
[[nodiscard]] int zi_ec_shared_secret(Z_MEM* mem, const Z_EC_PARAMS* params, const std::uint8_t* privateValue,
                                      std::uint32_t privateLength, const std::uint8_t* peer, std::uint32_t peerLength,
                                      const std::uint8_t* table, std::uint8_t* out, std::uint32_t* outLength,
                                      std::uint32_t capacity, bool cofactor);

enum : std::int32_t { ZI_ECDH_INITIALISED = 1, ZI_ECDH_PUBLIC_MADE = 2, ZI_ECDH_SECRET_MADE = 3 };

struct ZI_ECDH_CTX {
    std::int32_t state;
    std::uint8_t* privateValue;  // the order's byte length
    std::uint32_t privateCapacity;
    std::uint32_t privateLength;
    bool privateGiven;          // set by zi_ecdh_set_private: phase 1 draws none
    std::uint8_t* publicValue;  // the caller's buffer phase 1 filled (not owned)
    std::uint32_t publicLength;
    const Z_EC_PARAMS* params;
    Z_MEM* mem;
    ZI_EC_OP_CURVE curve;  // the record's curve, prepared once
};

// Binds the record and prepares its curve; 16 when the private buffer cannot be allocated.
[[nodiscard]] int zi_ecdh_ctx_init(ZI_ECDH_CTX* ctx, Z_MEM* mem, const Z_EC_PARAMS* params);
// Zero-fills and releases the private value, then the context.
void zi_ecdh_ctx_free(ZI_ECDH_CTX* ctx);

// A private value from the caller (a key's), kept at the order's width: phase 1 then makes
// only its public point. 10 for a value longer than the order's width once its leading zero
// bytes are left aside, 15 for none.
[[nodiscard]] int zi_ecdh_set_private(ZI_ECDH_CTX* ctx, const std::uint8_t* value, std::uint32_t length);

// Draws a new private value, unless one was given, and writes d G into the caller's buffer; 11
// in a state other than 1, 2 or 3.
[[nodiscard]] int zi_ecdh_phase1(ZI_ECDH_CTX* ctx, std::uint8_t* out, std::uint32_t* outLength, std::uint32_t capacity,
                                 ZI_EC_RANDOM_FN random, void* argument);
// The secret with the peer's point, without and with the cofactor; 14 before phase 1, 11 in
// another state but 2 and 3. Phase 2 may run again with other peers.
[[nodiscard]] int zi_ecdh_phase2(ZI_ECDH_CTX* ctx, std::uint8_t* out, std::uint32_t* outLength, std::uint32_t capacity,
                                 const std::uint8_t* peer, std::uint32_t peerLength);
[[nodiscard]] int zi_ecdhc_phase2(ZI_ECDH_CTX* ctx, std::uint8_t* out, std::uint32_t* outLength, std::uint32_t capacity,
                                  const std::uint8_t* peer, std::uint32_t peerLength);
