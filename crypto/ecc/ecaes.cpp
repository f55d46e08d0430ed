// ECAES: the encryption and decryption contexts.

#include "ecc/ecaes.h"

#include "base/mem.h"
#include "base/secure_mem.h"
#include "ecc/ec_bytes.h"
#include "ecc/ec_keypair.h"
#include "ecc/ec_status.h"
#include "ecc/ec_tables.h"
#include "kernel/digest.h"
#include "kernel/kdf/kdf_ctx.h"

#include <cstring>

namespace {

using zi::ecc::kOneTable;
using zi::ecc::kTwoTables;
using zi::ecc::kMaxPointBytes;
using zi::ecc::kMaxScalarBytes;
using zi::ecc::ScratchBytes;
// Encrypts to a recipient's point and decrypts with the private value, both through a shared x
// coordinate z that feeds a key stream and a tag. Encryption runs in three steps: init checks and
// copies the recipient's point, the ephemeral step leaves V and z in the context, and encrypt uses
// them for one message and drops the state back to ready. Decryption needs init once and then one
// call per ciphertext, recomputing z from the V at its front. The key-stream and tag helpers serve
// both sides, so a change in either alters both directions together.
constexpr int kCancelled = 1;

// The third argument is an end index, not a count: from 1 to 65 covers 64 bytes. The bytes are
// ORed together without an early exit, so the time does not show where a nonzero byte sits. An
// empty range counts as zero.
bool allZeroFrom(const std::uint8_t* bytes, std::uint32_t from, std::uint32_t length) {
    std::uint8_t any = 0;
    for (std::uint32_t i = from; i < length; ++i) any |= bytes[i];
    return any == 0;
}

// The sizes and curve of a context: 7, 15 or the arithmetic's code.
[[nodiscard]] int setUpCurve(Z_MEM* mem, const Z_EC_PARAMS* params, std::int32_t* m, std::int32_t* orderBits,
                             ZI_EC_OP_CURVE* curve) {
    if (int rc = zi_ec_curve_size_check(&params->curve, m, orderBits)) return rc;
    return zi_ec_op_curve_init(mem, curve, params);
}

// K = the X9.63 key stream of z with SHA-1, `length` bytes.
[[nodiscard]] int keyStream(Z_MEM* mem, const std::uint8_t* z, std::uint32_t zLength, std::uint8_t* out,
                            std::uint32_t length) {
    // An empty message needs no key stream, so no context is made.
    if (length == 0) return 0;
    Z_KDF_CTX* kdf = nullptr;
    ZiStatus st = zi_kdf_ctx_new(&kdf, zi_kdf_x963_method(), mem);
    if (st == ZI_ST_OK) st = zi_kdf_ctx_set_inputs(kdf, z, zLength, nullptr, 0, 0);
    if (st == ZI_ST_OK) st = zi_kdf_ctx_set_info(kdf, ZI_KDF_SET_DIGEST, 0, const_cast<Z_DIGEST_METHOD*>(zi_digest_sha1_cpu_method()));
    ZI_KDF_ITEM item{out, length};
    if (st == ZI_ST_OK) st = zi_kdf_ctx_derive(kdf, &item, 1);
    // Runs after a failed step too, since the context may exist although a later call did not
    // succeed.
    if (kdf != nullptr) static_cast<void>(zi_kdf_ctx_free(kdf));
    // Whatever step failed, the caller sees this one code.
    return st == ZI_ST_OK ? 0 : ZI_EC_ST_NO_MEMORY;
}

// T = SHA-1(z || C).
[[nodiscard]] int tagOf(Z_MEM* mem, const std::uint8_t* z, std::uint32_t zLength, const std::uint8_t* c,
                        std::uint32_t cLength, std::uint8_t* tag) {
    Z_DIGEST_CTX* digest = nullptr;
    ZiStatus st = zi_digest_ctx_new(&digest, zi_digest_sha1_cpu_method(), mem);
    if (st == ZI_ST_OK) st = zi_digest_init(digest);
    if (st == ZI_ST_OK) st = zi_digest_update(digest, z, zLength);
    // An empty C is left out of the hash, which makes the tag SHA-1(z) in that case.
    if (st == ZI_ST_OK && cLength != 0) st = zi_digest_update(digest, c, cLength);
    if (st == ZI_ST_OK) st = zi_digest_final(digest, tag);
    if (digest != nullptr) static_cast<void>(zi_digest_ctx_free(digest));
    return st == ZI_ST_OK ? 0 : ZI_EC_ST_NO_MEMORY;
}

}  // namespace

int zi_ecaes_enc_init(ZI_ECAES_ENC_CTX* ctx, Z_MEM* mem, const Z_EC_PARAMS* params, const ZI_EC_TABLE_ITEM* tableItem) {
    if (ctx == nullptr) return ZI_EC_ST_NULL;
    *ctx = {};
    // Set before anything is allocated, because the free function needs it after an init that
    // failed partway. The reset above does not release old contents, so a used context must be
    // freed before it is set up again.
    ctx->mem = mem;
    if (params == nullptr || mem == nullptr) return ZI_EC_ST_NULL;
    if (int rc = setUpCurve(mem, params, &ctx->m, &ctx->orderBits, &ctx->curve)) return rc;
    const ZI_EC_BYTES& q = params->key;
    if (q.data == nullptr || q.length == 0) return ZI_EC_ST_NO_MEMORY;
    // The recipient's point comes from outside: it is checked once, here.
    if (int rc = ctx->curve.arith->validate(ctx->curve.prepared, q.data, q.length)) return rc;
    const std::uint32_t l = ctx->curve.arith->elementBytes(ctx->curve.prepared);
    if (int rc = zi::ecc::copyBytes(mem, q, &ctx->recipient, &ctx->recipientLength)) return rc;
    // Room for an uncompressed point: one form byte, then x and y. With 32-byte field elements V
    // takes 65 bytes and z takes 32.
    if (int rc = zi::ecc::allocateBytes(mem, 2 * l + 1, &ctx->v)) return rc;
    ctx->vLength = 2 * l + 1;
    if (int rc = zi::ecc::allocateBytes(mem, l, &ctx->z)) return rc;
    ctx->zLength = l;
    if (tableItem != nullptr) {
        // The pointer and length tests come first so that the kind byte is read from a buffer that
        // has one.
        if (tableItem->data == nullptr || tableItem->length == 0 ||
            (tableItem->data[0] != kOneTable && tableItem->data[0] != kTwoTables)) {
            return ZI_EC_ST_NULL;
        }
        // Steps over the kind byte to the table's header. The pointer goes into the caller's
        // buffer without a copy, so that buffer must outlive the context.
        ctx->baseTable = tableItem->data + 1;
        ctx->publicTable = tableItem->data[0] == kTwoTables ? tableItem->data : nullptr;
    } else if (ctx->curve.storedTable != nullptr) {
        ctx->baseTable = ctx->curve.storedTable + 1;
    }
    // Set last, so that after a failed init the ephemeral step refuses the context.
    ctx->state = ZI_ECAES_READY;
    return 0;
}

int zi_ecaes_gen_ephemeral(ZI_ECAES_ENC_CTX* ctx, const std::uint8_t* randomBytes, std::uint32_t randomLength,
                           const Z_CANCEL_CB* cancel) {
    if (ctx == nullptr) return ZI_EC_ST_NULL;
    // A second call before encrypting is allowed; on success it replaces V and z with a fresh
    // pair.
    if (ctx->state != ZI_ECAES_READY && ctx->state != ZI_ECAES_EPHEMERAL_MADE) return ZI_EC_ST_WRONG_STATE;
    const ZI_EC_OP_CURVE& curve = ctx->curve;
    std::uint8_t u[kMaxScalarBytes];
    std::uint8_t shared[kMaxPointBytes];
    std::uint32_t uLength = 0, vLength = 0, sharedLength = 0;
    // A null pointer is given length 0 whatever the caller passed, so the source has no bytes to
    // hand out.
    ZI_EC_BYTE_SOURCE source{randomBytes, randomBytes == nullptr ? 0 : randomLength};
    int rc = zi_ec_draw_scalar_on(ctx->mem, &curve, zi_buffer_byte_source, &source, u, &uLength, sizeof u);
    // Polled between the draw and the two multiplications, which are the costly part.
    if (rc == 0 && zi_cancel_cb_poll(cancel) != 0) rc = kCancelled;
    if (rc == 0) {
        // With no point given the multiplier takes the base point, which makes this V = u G.
        rc = curve.multiplier->multiply(curve.prepared, u, uLength, nullptr, 0, ctx->baseTable, true, ctx->v,
                                        ctx->vLength, &vLength);
    }
    // Starts at index 1 because byte 0 is the point's form byte, not part of a coordinate.
    if (rc == 0 && allZeroFrom(ctx->v, 1, vLength)) rc = ZI_EC_ST_DEGENERATE;
    if (rc == 0) {
        rc = curve.multiplier->multiply(curve.prepared, u, uLength, ctx->recipient, ctx->recipientLength,
                                        ctx->publicTable, true, shared, sizeof shared, &sharedLength);
    }
    // A result of another length would not hold x at the place the copy below reads. For a 32-byte
    // z the length has to be 65.
    if (rc == 0 && sharedLength != 2 * ctx->zLength + 1) rc = ZI_EC_ST_INVALID;
    if (rc == 0) {
        std::memcpy(ctx->z, shared + 1, ctx->zLength);
        if (allZeroFrom(ctx->z, 1, ctx->zLength)) rc = ZI_EC_ST_DEGENERATE;
    }
    // Both buffers are cleared on success and failure alike: u or the shared point would be enough
    // to recover z.
    zi_mem_wipe(u, sizeof u);
    zi_mem_wipe(shared, sizeof shared);
    if (rc != 0) {
        zi_mem_wipe(ctx->z, ctx->zLength);
        return rc;
    }
    ctx->state = ZI_ECAES_EPHEMERAL_MADE;
    return 0;
}

int zi_ecaes_encrypt(ZI_ECAES_ENC_CTX* ctx, std::uint8_t* out, std::uint32_t* outLength, std::uint32_t outSize,
                     const std::uint8_t* message, std::uint32_t messageLength) {
    if (ctx == nullptr || outLength == nullptr || (message == nullptr && messageLength != 0)) return ZI_EC_ST_NULL;
    if (ctx->state != ZI_ECAES_EPHEMERAL_MADE) return ZI_EC_ST_NOT_READY;
    // Summed in 64 bits because the 32-bit sum could wrap: a message of 4294967295 bytes plus 65
    // for V and 20 for the tag would come out as 84.
    const std::uint64_t total = std::uint64_t{messageLength} + ctx->vLength + ZI_ECAES_TAG_BYTES;
    if (total > UINT32_MAX) return ZI_EC_ST_TOO_SMALL;
    // A length query leaves the ephemeral key in place for the real call, but it too needs that
    // key to exist. A 100-byte message with a 65-byte V reports 185.
    if (out == nullptr) {
        *outLength = static_cast<std::uint32_t>(total);
        return 0;
    }
    if (outSize < total) return ZI_EC_ST_NO_MEMORY;
    const ScratchBytes k(ctx->mem, messageLength);
    int rc = k.status();
    // The key stream is made before the output is touched, so a failure up to here leaves the
    // caller's buffer as it was.
    if (rc == 0) rc = keyStream(ctx->mem, ctx->z, ctx->zLength, k.data(), messageLength);
    if (rc != 0) return rc;
    // V goes in before the message is read, so a message that begins at out would be overwritten.
    // One that begins at out + vLength is encrypted in place.
    std::memcpy(out, ctx->v, ctx->vLength);
    std::uint8_t* c = out + ctx->vLength;
    for (std::uint32_t i = 0; i < messageLength; ++i) c[i] = static_cast<std::uint8_t>(message[i] ^ k.data()[i]);
    rc = tagOf(ctx->mem, ctx->z, ctx->zLength, c, messageLength, c + messageLength);
    if (rc != 0) {
        // V and C are already written at this point, so the whole range is cleared to leave no
        // ciphertext without its tag.
        zi_mem_wipe(out, static_cast<std::size_t>(total));
        return rc;
    }
    *outLength = static_cast<std::uint32_t>(total);
    // One ephemeral key, one message.
    zi_mem_wipe(ctx->z, ctx->zLength);
    // Makes the next encrypt fail until a new ephemeral key is drawn. A second message under the
    // same z would get the same key stream, and the XOR of the two ciphertexts would give the XOR
    // of the messages.
    ctx->state = ZI_ECAES_READY;
    return 0;
}

void zi_ecaes_enc_free(ZI_ECAES_ENC_CTX* ctx) {
    if (ctx == nullptr) return;
    // The two table pointers are not released here, since the context borrowed them.
    zi::ecc::releaseBytes(ctx->mem, &ctx->recipient, &ctx->recipientLength);
    zi::ecc::releaseBytes(ctx->mem, &ctx->v, &ctx->vLength);
    zi::ecc::releaseBytes(ctx->mem, &ctx->z, &ctx->zLength);
    zi_ec_op_curve_free(&ctx->curve);
    ctx->state = ZI_ECAES_NEW;
}

int zi_ecaes_dec_init(ZI_ECAES_DEC_CTX* ctx, Z_MEM* mem, const Z_EC_PARAMS* params) {
    if (ctx == nullptr) return ZI_EC_ST_NULL;
    *ctx = {};
    ctx->mem = mem;
    if (params == nullptr || mem == nullptr) return ZI_EC_ST_NULL;
    if (int rc = setUpCurve(mem, params, &ctx->m, &ctx->orderBits, &ctx->curve)) return rc;
    const ZI_EC_BYTES& d = params->key;
    if (d.data == nullptr || d.length == 0) return ZI_EC_ST_NO_PRIVATE;
    // The context works on its own copy, so the caller may clear the key record after init.
    if (int rc = zi::ecc::copyBytes(mem, d, &ctx->privateValue, &ctx->privateLength)) return rc;
    const std::uint32_t l = ctx->curve.arith->elementBytes(ctx->curve.prepared);
    if (int rc = zi::ecc::allocateBytes(mem, l, &ctx->z)) return rc;
    ctx->zLength = l;
    ctx->state = ZI_ECAES_READY;
    return 0;
}

int zi_ecaes_decrypt(ZI_ECAES_DEC_CTX* ctx, std::uint8_t* out, std::uint32_t* outLength, std::uint32_t outSize,
                     const std::uint8_t* ciphertext, std::uint32_t ciphertextLength, const Z_CANCEL_CB* cancel) {
    if (ctx == nullptr || outLength == nullptr) return ZI_EC_ST_NULL;
    if (ctx->state != ZI_ECAES_READY) return ZI_EC_ST_WRONG_STATE;
    const std::uint32_t pointLength = 2 * ctx->zLength + 1;
    // Also keeps the subtraction below from wrapping. With 32-byte elements V and the tag take 85
    // bytes, so an input of 185 bytes carries a message of 100.
    if (ciphertext == nullptr || ciphertextLength <= pointLength + ZI_ECAES_TAG_BYTES) return ZI_EC_ST_INVALID;
    const std::uint32_t messageLength = ciphertextLength - pointLength - ZI_ECAES_TAG_BYTES;
    // The length comes from the input's size alone; the tag has not been checked when it is
    // reported.
    if (out == nullptr) {
        *outLength = messageLength;
        return 0;
    }
    if (outSize < messageLength) return ZI_EC_ST_TOO_SMALL;
    // The single poll, placed before the multiplication; a stop here leaves the output untouched.
    if (zi_cancel_cb_poll(cancel) != 0) return kCancelled;
    const ZI_EC_OP_CURVE& curve = ctx->curve;
    std::uint8_t shared[kMaxPointBytes];
    std::uint32_t sharedLength = 0;
    // V is validated by the multiplier before it is used.
    int rc = curve.multiplier->multiply(curve.prepared, ctx->privateValue, ctx->privateLength, ciphertext, pointLength,
                                        nullptr, true, shared, sizeof shared, &sharedLength);
    if (rc == 0 && sharedLength != pointLength) rc = ZI_EC_ST_NULL;
    if (rc == 0) {
        std::memcpy(ctx->z, shared + 1, ctx->zLength);
        if (allZeroFrom(ctx->z, 1, ctx->zLength)) rc = ZI_EC_ST_NULL;
    }
    zi_mem_wipe(shared, sizeof shared);
    const std::uint8_t* c = ciphertext + pointLength;
    std::uint8_t tag[ZI_ECAES_TAG_BYTES];
    if (rc == 0) rc = tagOf(ctx->mem, ctx->z, ctx->zLength, c, messageLength, tag);
    // The tag is checked before anything is written.
    if (rc == 0 && !zi_mem_equal_ct(tag, c + messageLength, ZI_ECAES_TAG_BYTES)) rc = ZI_EC_ST_TAG_MISMATCH;
    // Allocated even after an error, but its status is asked for only while rc is still 0, so the
    // first error is the one returned.
    const ScratchBytes k(ctx->mem, messageLength);
    if (rc == 0) rc = k.status();
    if (rc == 0) rc = keyStream(ctx->mem, ctx->z, ctx->zLength, k.data(), messageLength);
    if (rc == 0) {
        // Each c[i] is read before out[i] is written, so out may be the start of C itself.
        for (std::uint32_t i = 0; i < messageLength; ++i) out[i] = static_cast<std::uint8_t>(c[i] ^ k.data()[i]);
        *outLength = messageLength;
    } else {
        // Covers each failure since the multiplication, not just a wrong tag, so old buffer
        // contents cannot pass for a message. The output length stays unset.
        zi_mem_wipe(out, messageLength);
    }
    // z belongs to one ciphertext. The state remains ready, so the same context can take the next
    // one.
    zi_mem_wipe(ctx->z, ctx->zLength);
    return rc;
}

void zi_ecaes_dec_free(ZI_ECAES_DEC_CTX* ctx) {
    if (ctx == nullptr) return;
    zi::ecc::releaseBytes(ctx->mem, &ctx->privateValue, &ctx->privateLength);
    zi::ecc::releaseBytes(ctx->mem, &ctx->z, &ctx->zLength);
    zi_ec_op_curve_free(&ctx->curve);
    ctx->state = ZI_ECAES_NEW;
}
