// Drawing private values, public points and key pairs.

#include "ecc/ec_keypair.h"

#include "base/mem.h"
#include "base/secure_mem.h"
#include "ecc/ec_bytes.h"
#include "ecc/ec_status.h"

#include <cstring>

namespace {

using zi::ecc::ScratchBytes;

// The draw works on secret values, so every step below runs over all `length` bytes with
// masks and carries: no exit at the first differing byte, the first byte that does not wrap,
// or the first non-zero byte.

// 1 when big-endian a < b (both `length` bytes), else 0: the borrow of a - b.
std::uint32_t lessThan(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t length) {
    constexpr int kByteBits = 8;
    std::uint32_t borrow = 0;
    for (std::uint32_t i = length; i-- > 0;) {
        // The difference lies between -256 and 255, so in the unsigned result bit 8 is set exactly
        // when it went below zero: 3 - 5 gives 0xFFFFFFFE and a borrow of 1, 5 - 3 gives 2 and a
        // borrow of 0.
        const std::uint32_t difference = std::uint32_t{a[i]} - std::uint32_t{b[i]} - borrow;
        borrow = (difference >> kByteBits) & 1U;
    }
    return borrow;
}

// a += 1 over `length` big-endian bytes, the carry taken through every byte.
void increment(std::uint8_t* a, std::uint32_t length) {
    constexpr int kByteBits = 8;
    std::uint32_t carry = 1;
    for (std::uint32_t i = length; i-- > 0;) {
        const std::uint32_t sum = std::uint32_t{a[i]} + carry;
        // The cast keeps the low eight bits of a sum of at most 0x100, so 01 FF becomes 02 00. A
        // carry out of the first byte is dropped; drawScalar cannot cause one, as its value is
        // below n - 1.
        a[i] = static_cast<std::uint8_t>(sum);
        carry = sum >> kByteBits;
    }
}

// a -= 1; only on the public order.
void decrement(std::uint8_t* a, std::uint32_t length) {
    // The test sees the byte's old value: in 01 00 the last byte was 0, wraps to FF and borrows
    // on, then 01 becomes 00 and ends the loop.
    for (std::uint32_t i = length; i-- > 0;)
        if (a[i]-- != 0) return;
}

// The curve of one call prepared from a parameter record, into a record its caller owns.
[[nodiscard]] int prepareCurve(Z_MEM* mem, const Z_EC_PARAMS* params, ZI_EC_OP_CURVE* curve) {
    return params == nullptr ? ZI_EC_ST_NULL : zi_ec_op_curve_init(mem, curve, params);
}

// The last step of both public-point calls, on a curve already prepared. A stored table is handed
// over from its header byte, one past the kind byte; without one the multiplier gets null.
[[nodiscard]] int publicOn(const ZI_EC_OP_CURVE& curve, const std::uint8_t* scalar, std::uint32_t scalarLength,
                           std::uint8_t* point, std::uint32_t* pointLength, std::uint32_t capacity) {
    const std::uint8_t* table = curve.storedTable != nullptr ? curve.storedTable + 1 : nullptr;
    return curve.multiplier->multiply(curve.prepared, scalar, scalarLength, nullptr, 0, table, true, point, capacity,
                                      pointLength);
}

}  // namespace

namespace {

[[nodiscard]] int drawScalar(Z_MEM* mem, const ZI_EC_ARITH* arith, const Z_EC_CURVE_PART& part, ZI_EC_RANDOM_FN random,
                             void* argument, std::uint8_t* out, std::uint32_t* outLength, std::uint32_t capacity) {
    if (arith == nullptr || random == nullptr || out == nullptr || outLength == nullptr) return ZI_EC_ST_NULL;
    if (int rc = arith->check(&part)) return rc;
    const ZI_EC_BYTES& n = part.order;
    // A zero first byte has to stop here: the mask loop below would not end for it, since mask >>
    // 1 reaches 0 and 0 >= 0 stays true.
    if (n.data == nullptr || n.length == 0 || n.data[0] == 0) return ZI_EC_ST_WRONG_FIELD;
    // Shrinks to the smallest run of low ones that covers n's first byte: for 0x1F it goes FF, 7F,
    // 3F, 1F and stops, because 0F is below 1F. Without the mask, a small first byte would have
    // most candidates refused.
    std::uint8_t mask = 0xFF;
    while ((mask >> 1) >= n.data[0]) mask = static_cast<std::uint8_t>(mask >> 1);
    if (capacity < n.length) return ZI_EC_ST_TOO_SMALL;
    const std::uint32_t length = n.length;
    ScratchBytes candidate(mem, length), limit(mem, length);
    if (candidate.status() != 0 || limit.status() != 0) return ZI_EC_ST_NO_MEMORY;
    std::memcpy(limit.data(), n.data, length);
    decrement(limit.data(), length);  // n - 1: a candidate below it gives k = c + 1 <= n - 1
    // Masked candidates have at most the bit length of n, so for a large order about half or more
    // pass each round, and a working random source practically never uses up the rounds.
    for (int round = 0; round < ZI_EC_MAX_DRAW_ROUNDS; ++round) {
        if (int rc = random(argument, candidate.data(), length)) return rc;
        candidate.data()[0] &= mask;
        // A refused candidate is thrown away, so the branch tells nothing of the value kept.
        if (lessThan(candidate.data(), limit.data(), length) == 0) continue;
        increment(candidate.data(), length);
        // The caller's buffer and length are written here alone, so a failed draw leaves both as
        // they were.
        std::memcpy(out, candidate.data(), length);
        *outLength = length;
        return 0;
    }
    // An order of 1 would also end here: its limit is 0, and no candidate is below that.
    return ZI_EC_ST_DEGENERATE;
}

}  // namespace

int zi_ec_draw_scalar_on(Z_MEM* mem, const ZI_EC_OP_CURVE* curve, ZI_EC_RANDOM_FN random, void* argument,
                         std::uint8_t* out, std::uint32_t* outLength, std::uint32_t capacity) {
    if (curve == nullptr) return ZI_EC_ST_NULL;
    return drawScalar(mem, curve->arith, curve->part, random, argument, out, outLength, capacity);
}

// A draw needs just the order and the arithmetic's check, so the record's curve is neither copied
// nor prepared here.
int zi_ec_draw_scalar(Z_MEM* mem, const Z_EC_PARAMS* params, ZI_EC_RANDOM_FN random, void* argument,
                      std::uint8_t* out, std::uint32_t* outLength, std::uint32_t capacity) {
    if (params == nullptr) return ZI_EC_ST_NULL;
    return drawScalar(mem, zi_ec_arith_of(params->nested), params->curve, random, argument, out, outLength, capacity);
}

int zi_buffer_byte_source(void* source, std::uint8_t* out, std::uint32_t length) {
    auto* s = static_cast<ZI_EC_BYTE_SOURCE*>(source);
    if (s == nullptr || out == nullptr) return ZI_EC_ST_NULL;
    // Testing first keeps the unsigned count from wrapping and leaves the source unmoved on a
    // short request. A refused candidate still uses up its bytes: with 64 bytes and a 32-byte
    // order, a third round ends with 8.
    if (s->remaining < length) return ZI_EC_ST_DEGENERATE;
    std::memcpy(out, s->position, length);
    s->position += length;
    s->remaining -= length;
    return 0;
}

int zi_ec_public_from_scalar(Z_MEM* mem, const Z_EC_PARAMS* params, const std::uint8_t* scalar,
                             std::uint32_t scalarLength, std::uint8_t* point, std::uint32_t* pointLength,
                             std::uint32_t capacity) {
    if (scalar == nullptr || point == nullptr || pointLength == nullptr) return ZI_EC_ST_NULL;
    ZEL::Scoped<ZI_EC_OP_CURVE> curve;
    if (int rc = prepareCurve(mem, params, curve)) return rc;
    return publicOn(*curve, scalar, scalarLength, point, pointLength, capacity);
}

int zi_ec_keypair_generate(Z_MEM* mem, const Z_EC_PARAMS* params, ZI_EC_RANDOM_FN random, void* argument,
                           std::uint8_t* publicPoint, std::uint32_t* publicLength, std::uint32_t publicCapacity,
                           std::uint8_t* privateValue, std::uint32_t* privateLength, std::uint32_t privateCapacity) {
    if (publicPoint == nullptr || publicLength == nullptr) return ZI_EC_ST_NULL;
    ZEL::Scoped<ZI_EC_OP_CURVE> curve;
    // The curve is prepared once and serves both the draw and the multiplication. The
    // private-value pointers are not tested here, because the draw refuses null ones itself.
    if (int rc = prepareCurve(mem, params, curve)) return rc;
    int rc = zi_ec_draw_scalar_on(mem, curve, random, argument, privateValue, privateLength, privateCapacity);
    if (rc == 0) rc = publicOn(*curve, privateValue, *privateLength, publicPoint, publicLength, publicCapacity);
    // A private value whose public point failed must not stay with the caller, so the whole buffer
    // is cleared, not just the bytes drawn. The null test is needed because a null buffer gets
    // this far as the draw's error.
    if (rc != 0 && privateValue != nullptr) zi_mem_wipe(privateValue, privateCapacity);
    return rc;
}

int zi_ec_keygen_ctx_init(ZI_EC_KEYGEN_CTX* ctx, Z_MEM* mem, const Z_EC_PARAMS* params) {
    if (ctx == nullptr || params == nullptr || mem == nullptr) return ZI_EC_ST_NULL;
    std::memset(ctx, 0, sizeof *ctx);
    ctx->mem = mem;
    // The record is borrowed, not copied: it has to outlive the context, since each generate call
    // prepares the curve from it again.
    ctx->params = params;
    ctx->fieldType = params->curve.fieldType;
    ctx->bits = params->curve.bits;
    ctx->namedCurve = params->namedCurve;
    ctx->privateCapacity = params->curve.order.length;
    // Room for the form byte and two coordinates rounded up to whole bytes: 233 bits give 30 bytes
    // each and 61 in all.
    ctx->publicCapacity = 2 * ((static_cast<std::uint32_t>(params->curve.bits) + 7) / 8) + 1;
    void* priv = nullptr;
    void* pub = nullptr;
    // The second allocation is tried only after the first succeeded, so on failure the private
    // buffer is the one that may need freeing. The context keeps null pointers and a state of 0,
    // which generate refuses and free accepts.
    if (ctx->privateCapacity == 0 || zi_mem_alloc_zero(mem, ctx->privateCapacity, &priv) != 0 ||
        zi_mem_alloc_zero(mem, ctx->publicCapacity, &pub) != 0) {
        if (priv != nullptr) zi_mem_free(mem, priv);
        ctx->privateCapacity = ctx->publicCapacity = 0;
        return ZI_EC_ST_NO_MEMORY;
    }
    ctx->privateValue = static_cast<std::uint8_t*>(priv);
    ctx->publicPoint = static_cast<std::uint8_t*>(pub);
    ctx->state = ZI_EC_CTX_READY;
    return 0;
}

int zi_ec_keygen_ctx_generate(ZI_EC_KEYGEN_CTX* ctx, ZI_EC_RANDOM_FN random, void* argument,
                              const std::uint8_t* givenPrivate, std::uint32_t givenLength) {
    if (ctx == nullptr) return ZI_EC_ST_NULL;
    if (ctx->state != ZI_EC_CTX_READY) return ZI_EC_ST_NOT_READY;
    if (givenPrivate == nullptr) {
        return zi_ec_keypair_generate(ctx->mem, ctx->params, random, argument, ctx->publicPoint, &ctx->publicLength,
                                      ctx->publicCapacity, ctx->privateValue, &ctx->privateLength,
                                      ctx->privateCapacity);
    }
    // The bound protects the copy below. A shorter value is taken at its own length, without
    // padding to the order's width, and the random function is not used on this path.
    if (givenLength > ctx->privateCapacity) return ZI_EC_ST_TOO_SMALL;
    std::memcpy(ctx->privateValue, givenPrivate, givenLength);
    ctx->privateLength = givenLength;
    return zi_ec_public_from_scalar(ctx->mem, ctx->params, givenPrivate, givenLength, ctx->publicPoint,
                                    &ctx->publicLength, ctx->publicCapacity);
}

void zi_ec_keygen_ctx_free(ZI_EC_KEYGEN_CTX* ctx) {
    if (ctx == nullptr) return;
    // Wiping goes by capacity, not by the length last written, so leftovers of an earlier, longer
    // value go too.
    if (ctx->privateValue != nullptr) zi_mem_free_wipe(ctx->mem, ctx->privateValue, ctx->privateCapacity);
    if (ctx->publicPoint != nullptr) zi_mem_free_wipe(ctx->mem, ctx->publicPoint, ctx->publicCapacity);
    // Clearing the context resets its pointers and state, so a second free finds nothing to
    // release. The structure itself stays the caller's.
    zi_mem_wipe(ctx, sizeof *ctx);
}
