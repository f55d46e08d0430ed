// "Hash DF": the SP 800-90 Hash_df over the shared information followed by the secret, one
// derivation per output item. An item of a bit length that is not a whole number of bytes
// holds the leftmost bits of the output right-aligned.

#include "base/secure_mem.h"
#include "base/status.h"
#include "kernel/digest.h"
#include "kernel/kdf/kdf_ctx.h"
#include "kernel/kdf/kdf_util.h"

#include <algorithm>
#include <cstring>

namespace {

// set_info stores only the digest pointer; digestCtx and digestLength are built from it in
// hashDfSetup, so a newly chosen digest takes effect at the next zi_kdf_ctx_set_inputs call.
struct HashDfState {
    const Z_DIGEST_METHOD* digest;
    Z_DIGEST_CTX* digestCtx;
    std::uint32_t digestLength;
    std::uint8_t block[64];  // a last step shorter than a digest
};

// Hash_df counts its steps in one byte.
constexpr std::uint32_t kMaxSteps = 255;

HashDfState* stateOf(Z_KDF_CTX* ctx) { return zi_kdf_state<HashDfState>(ctx); }

// Runs at the end of zi_kdf_ctx_set_inputs, so the digest has to be chosen through set_info before
// the inputs are set.
ZiStatus hashDfSetup(Z_KDF_CTX* ctx, std::uint32_t) {
    HashDfState* s = stateOf(ctx);
    if (s->digest == nullptr) return ZI_ST_NO_METHOD;
    return zi_kdf_make_digest(ctx, s->digest, &s->digestCtx, &s->digestLength);
}

ZiStatus hashDfSetInfo(Z_KDF_CTX* ctx, std::int32_t id, std::int32_t, void* value) {
    if (id != ZI_KDF_SET_DIGEST) return ZI_ST_NOT_PROVIDED;
    if (value == nullptr) return ZI_ST_NULL_ARG;
    stateOf(ctx)->digest = static_cast<const Z_DIGEST_METHOD*>(value);
    return ZI_ST_OK;
}

// Shifts the bytes right by `shift` bits (1 to 7), as one big-endian number.
void shiftRight(std::uint8_t* bytes, std::uint32_t count, unsigned shift) {
    // Goes from the last byte to the first, because each byte takes its high bits from the byte
    // before it, which must still be unshifted. Shifting AB C0 (hex) by 4 gives 0A BC.
    for (std::uint32_t i = count; i-- > 0;) {
        std::uint8_t carried = i > 0 ? static_cast<std::uint8_t>(bytes[i - 1] << (8 - shift)) : 0;
        bytes[i] = static_cast<std::uint8_t>((bytes[i] >> shift) | carried);
    }
}

// Each step hashes the counter byte, the item's bit count as four big-endian bytes, the
// information and the secret; the digests are laid end to end in the item.
ZiStatus deriveItem(Z_KDF_CTX* ctx, HashDfState* s, const ZI_KDF_ITEM& item) {
    const std::uint64_t bits = zi_kdf_item_bits(ctx, item);
    const std::uint32_t bytes = zi_kdf_item_bytes(ctx, item);
    if (bytes == 0) return ZI_ST_OK;
    if (item.data == nullptr) return ZI_ST_NULL_ARG;
    const std::uint32_t length = s->digestLength;
    // The step count is rounded up: with a 32-byte digest 255 steps give 8160 bytes, so an item of
    // 8161 is refused. The bit count must also fit the four-byte field.
    if ((bytes + length - 1ull) / length > kMaxSteps || bits > UINT32_MAX) return ZI_ST_BAD_PARAMETER;
    const std::uint8_t bitsField[4] = {static_cast<std::uint8_t>(bits >> 24), static_cast<std::uint8_t>(bits >> 16),
                                       static_cast<std::uint8_t>(bits >> 8), static_cast<std::uint8_t>(bits)};
    std::uint8_t counter = 1;
    ZiStatus rc = ZI_ST_OK;
    for (std::uint32_t done = 0; rc == ZI_ST_OK && done < bytes; ++counter) {
        rc = zi_digest_init(s->digestCtx);
        if (rc == ZI_ST_OK) rc = zi_digest_update(s->digestCtx, &counter, 1);
        if (rc == ZI_ST_OK) rc = zi_digest_update(s->digestCtx, bitsField, sizeof bitsField);
        if (rc == ZI_ST_OK && ctx->informationLength != 0) {
            rc = zi_digest_update(s->digestCtx, ctx->information, ctx->informationLength);
        }
        if (rc == ZI_ST_OK && ctx->secretLength != 0) rc = zi_digest_update(s->digestCtx, ctx->secret, ctx->secretLength);
        if (rc != ZI_ST_OK) break;
        const std::uint32_t take = std::min(length, bytes - done);
        if (take == length) {
            rc = zi_digest_final(s->digestCtx, item.data + done);
        } else {
            // The final call writes a whole digest, which would run past the end of the item, so a
            // short last step goes through the state's block. The bytes not taken are wiped with
            // the rest.
            rc = zi_digest_final(s->digestCtx, s->block);
            if (rc == ZI_ST_OK) std::memcpy(item.data + done, s->block, take);
            zi_mem_wipe(s->block, sizeof s->block);
        }
        done += take;
    }
    if (rc != ZI_ST_OK) return rc;
    // A 20-bit item occupies 3 bytes: 20 % 8 is 4, so the bytes move right by 4 and the top four
    // bits of the first byte become zero.
    if (bits % 8 != 0) shiftRight(item.data, bytes, static_cast<unsigned>(8 - bits % 8));
    return ZI_ST_OK;
}

ZiStatus hashDfDerive(Z_KDF_CTX* ctx, ZI_KDF_ITEM* items, std::uint32_t count) {
    HashDfState* s = stateOf(ctx);
    // The state starts zero-filled, so this also catches a derive call made before a successful
    // setup.
    if (s->digestCtx == nullptr || s->digestLength == 0) return ZI_ST_NO_METHOD;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (ZiStatus rc = deriveItem(ctx, s, items[i])) return rc;
    }
    return ZI_ST_OK;
}

void hashDfCleanup(Z_KDF_CTX* ctx) {
    HashDfState* s = stateOf(ctx);
    zi_release_done(zi_digest_ctx_free(s->digestCtx));
    s->digestCtx = nullptr;
}

constexpr Z_KDF_METHOD kHashDf = {
    "Hash DF", sizeof(HashDfState), hashDfSetup, hashDfDerive, hashDfSetInfo, hashDfCleanup,
};

}  // namespace

const Z_KDF_METHOD* zi_kdf_hash_df_method() { return &kHashDf; }
