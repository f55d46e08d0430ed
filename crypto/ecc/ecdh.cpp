// ECDH: the shared secret and the two-phase context.

#include "ecc/ecdh.h"

#include "base/mem.h"
#include "base/secure_mem.h"
#include "ecc/ec_bytes.h"
#include "ecc/ec_keypair.h"
#include "ecc/ec_status.h"

#include <cstring>

namespace {

using zi::ecc::kMaxPointBytes;
using zi::ecc::kMaxScalarBytes;

// The secret on a prepared curve.
[[nodiscard]] int sharedSecretOn(const ZI_EC_OP_CURVE& curve, const std::uint8_t* privateValue,
                                 std::uint32_t privateLength, const std::uint8_t* peer, std::uint32_t peerLength,
                                 const std::uint8_t* table, std::uint8_t* out, std::uint32_t* outLength,
                                 std::uint32_t capacity, bool cofactor) {
    // These tests and the capacity test below come before any work on the key.
    if (privateValue == nullptr || out == nullptr || outLength == nullptr) return ZI_EC_ST_NULL;
    // No peer point is an invalid one, never the multiplier's base point.
    if (peer == nullptr || peerLength == 0) return ZI_EC_ST_INVALID_POINT;
    const std::uint32_t l = curve.arith->elementBytes(curve.prepared);
    // The secret is the x coordinate alone, so L bytes are enough for the caller's buffer.
    if (capacity < l) return ZI_EC_ST_TOO_SMALL;
    // The multiplier writes a whole point, 2L + 1 bytes, which the caller's buffer need not hold;
    // hence the scratch copy.
    std::uint8_t point[kMaxPointBytes];
    std::uint8_t scaled[kMaxScalarBytes];
    const std::uint8_t* scalar = privateValue;
    std::uint32_t scalarLength = privateLength;
    int rc = 0;
    // With a cofactor of 1 the product would be d again, so the private value is used directly.
    if (cofactor && !zi::ecc::cofactorIsOne(curve.part.cofactor)) {
        // s = (d h) mod n, on the residues modulo n.
        const zi::ecc::ScalarField& s = curve.scalars;
        std::uint64_t d[zi::ecp::kMaxFieldWords], h[zi::ecp::kMaxFieldWords];
        // Both factors are converted by the same function so that fieldMul gets residues of one
        // form. As a small example, d = 5, h = 4 and n = 17 give 20 mod 17 = 3.
        rc = zi::ecc::scalarFromBytes(curve.part.mem, s, privateValue, privateLength, d);
        if (rc == 0) rc = zi::ecc::scalarFromBytes(curve.part.mem, s, curve.part.cofactor.data, curve.part.cofactor.length, h);
        if (rc == 0) {
            zi::ecp::fieldMul(s.f, d, h, d);
            zi::ecc::scalarToBytes(s, d, scaled);
            // The switch to the scaled value happens after both conversions have succeeded. Its
            // length becomes the fixed width of the scalar field, not that of the value passed in.
            scalar = scaled;
            scalarLength = static_cast<std::uint32_t>(s.bytes);
        }
        // Cleared inside the block because the arrays go out of scope at its end; d holds the
        // private value and then the product.
        zi_mem_wipe(d, sizeof d);
        zi_mem_wipe(h, sizeof h);
    }
    std::uint32_t pointLength = 0;
    if (rc == 0) {
        rc = curve.multiplier->multiply(curve.prepared, scalar, scalarLength, peer, peerLength, table, true, point,
                                        sizeof point, &pointLength);
    }
    if (rc == 0) {
        // Byte 0 is the form byte, so x starts at 1. With L = 32 the point has 65 bytes and bytes
        // 1 to 32 become the secret.
        std::memcpy(out, point + 1, l);
        *outLength = l;
    }
    zi_mem_wipe(point, sizeof point);
    zi_mem_wipe(scaled, sizeof scaled);
    return rc;
}

[[nodiscard]] int phase2(ZI_ECDH_CTX* ctx, std::uint8_t* out, std::uint32_t* outLength, std::uint32_t capacity,
                         const std::uint8_t* peer, std::uint32_t peerLength, bool cofactor) {
    if (ctx == nullptr) return ZI_EC_ST_NULL;
    // A context that is set up but has not been through phase 1 gets its own code, apart from the
    // one for states that phase 2 does not know.
    if (ctx->state == ZI_ECDH_INITIALISED) return ZI_EC_ST_NOT_READY;
    if (ctx->state != ZI_ECDH_PUBLIC_MADE && ctx->state != ZI_ECDH_SECRET_MADE) return ZI_EC_ST_WRONG_STATE;
    // No table is passed, as the context keeps none for a peer's point.
    const int rc = sharedSecretOn(ctx->curve, ctx->privateValue, ctx->privateLength, peer, peerLength, nullptr, out,
                                  outLength, capacity, cofactor);
    // This state is accepted above as well, so one key can be used with several peers in turn. A
    // failure leaves the state alone and the call can be repeated.
    if (rc == 0) ctx->state = ZI_ECDH_SECRET_MADE;
    return rc;
}

}  // namespace

int zi_ec_shared_secret(Z_MEM* mem, const Z_EC_PARAMS* params, const std::uint8_t* privateValue,
                        std::uint32_t privateLength, const std::uint8_t* peer, std::uint32_t peerLength,
                        const std::uint8_t* table, std::uint8_t* out, std::uint32_t* outLength, std::uint32_t capacity,
                        bool cofactor) {
    if (params == nullptr) return ZI_EC_ST_NULL;
    // Zeroed first because the free call below runs even when init fails partway.
    ZI_EC_OP_CURVE curve{};
    int rc = zi_ec_op_curve_init(mem, &curve, params);
    if (rc == 0) {
        const std::uint8_t* peerTable = table;
        // The table goes to the multiplier together with the peer's point, so it has to be one
        // made for that point, not for the base point.
        rc = sharedSecretOn(curve, privateValue, privateLength, peer, peerLength, peerTable, out, outLength, capacity,
                            cofactor);
    }
    zi_ec_op_curve_free(&curve);
    return rc;
}

int zi_ecdh_ctx_init(ZI_ECDH_CTX* ctx, Z_MEM* mem, const Z_EC_PARAMS* params) {
    if (ctx == nullptr || mem == nullptr || params == nullptr) return ZI_EC_ST_NULL;
    *ctx = {};
    ctx->mem = mem;
    ctx->params = params;
    void* block = nullptr;
    const std::uint32_t length = params->curve.order.length;
    // The private value's buffer is as wide as the stored order, so an order without bytes leaves
    // nothing to allocate.
    if (length == 0 || zi_mem_alloc_zero(mem, length, &block) != 0 || block == nullptr) return ZI_EC_ST_NO_MEMORY;
    ctx->privateValue = static_cast<std::uint8_t*>(block);
    ctx->privateCapacity = length;
    ctx->privateLength = length;
    // On failure the block above stays in the context, and the caller must still call the free
    // function.
    if (int rc = zi_ec_op_curve_init(mem, &ctx->curve, params)) return rc;
    ctx->state = ZI_ECDH_INITIALISED;
    return 0;
}

void zi_ecdh_ctx_free(ZI_ECDH_CTX* ctx) {
    if (ctx == nullptr) return;
    // Wipes by capacity, the size that was allocated, not by the current length.
    if (ctx->privateValue != nullptr) zi_mem_free_wipe(ctx->mem, ctx->privateValue, ctx->privateCapacity);
    zi_ec_op_curve_free(&ctx->curve);
    // Leaves a null privateValue and a zero state, so a second free skips the key and set_private
    // refuses the context until a new init.
    zi_mem_wipe(ctx, sizeof *ctx);
}

int zi_ecdh_set_private(ZI_ECDH_CTX* ctx, const std::uint8_t* value, std::uint32_t length) {
    if (ctx == nullptr || ctx->privateValue == nullptr || value == nullptr || length == 0) return ZI_EC_ST_NULL;
    // A stored value may carry leading zero bytes beyond the width; they are public padding.
    std::uint32_t skip = 0;
    while (length - skip > ctx->privateCapacity && value[skip] == 0) ++skip;
    // Still too long after the zeros are skipped means that a nonzero byte lies beyond the width.
    if (length - skip > ctx->privateCapacity) return ZI_EC_ST_TOO_SMALL;
    // Aligns the value to the right, as the bytes run from high to low. For a width of 32, a
    // 30-byte value gets 2 zero bytes in front, and a 34-byte value with two leading zeros fits
    // exactly.
    const std::uint32_t padding = ctx->privateCapacity - (length - skip);
    std::memset(ctx->privateValue, 0, padding);
    std::memcpy(ctx->privateValue + padding, value + skip, length - skip);
    ctx->privateLength = ctx->privateCapacity;
    // From now on phase 1 uses this value and draws none. It should be set before phase 1, as the
    // public value is computed there.
    ctx->privateGiven = true;
    return 0;
}

int zi_ecdh_phase1(ZI_ECDH_CTX* ctx, std::uint8_t* out, std::uint32_t* outLength, std::uint32_t capacity,
                   ZI_EC_RANDOM_FN random, void* argument) {
    if (ctx == nullptr || out == nullptr || outLength == nullptr) return ZI_EC_ST_NULL;
    if (ctx->state != ZI_ECDH_INITIALISED && ctx->state != ZI_ECDH_PUBLIC_MADE && ctx->state != ZI_ECDH_SECRET_MADE) {
        return ZI_EC_ST_WRONG_STATE;
    }
    int rc = 0;
    // Without a given key each call draws a new one, so a public value from an earlier call no
    // longer matches.
    if (!ctx->privateGiven) {
        ctx->privateLength = ctx->privateCapacity;
        rc = zi_ec_draw_scalar_on(ctx->mem, &ctx->curve, random, argument, ctx->privateValue, &ctx->privateLength,
                                  ctx->privateLength);
    }
    if (rc == 0) {
        // The stored buffer begins with its kind byte; the multiplier gets the table behind it, or
        // null when the curve has none.
        const std::uint8_t* table = ctx->curve.storedTable != nullptr ? ctx->curve.storedTable + 1 : nullptr;
        rc = ctx->curve.multiplier->multiply(ctx->curve.prepared, ctx->privateValue, ctx->privateLength, nullptr, 0,
                                             table, true, out, capacity, outLength);
    }
    if (rc != 0) return rc;
    // Keeps the caller's pointer, not a copy, so it is good only as long as that buffer is.
    ctx->publicValue = out;
    ctx->publicLength = *outLength;
    // Also taken from the secret-made state, so phase 1 can start a new exchange on the same
    // context.
    ctx->state = ZI_ECDH_PUBLIC_MADE;
    return 0;
}

int zi_ecdh_phase2(ZI_ECDH_CTX* ctx, std::uint8_t* out, std::uint32_t* outLength, std::uint32_t capacity,
                   const std::uint8_t* peer, std::uint32_t peerLength) {
    return phase2(ctx, out, outLength, capacity, peer, peerLength, false);
}

int zi_ecdhc_phase2(ZI_ECDH_CTX* ctx, std::uint8_t* out, std::uint32_t* outLength, std::uint32_t capacity,
                    const std::uint8_t* peer, std::uint32_t peerLength) {
    // Differs from the plain form only when the cofactor is not 1; otherwise both give the same
    // secret.
    return phase2(ctx, out, outLength, capacity, peer, peerLength, true);
}
