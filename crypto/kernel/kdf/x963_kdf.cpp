// "X9.63 KDF": ANSI X9.63 / SEC 1 key derivation, K_i = digest(Z || counter || SharedInfo)
// with the secret as Z and the shared information as SharedInfo. One derive call deals the
// stream K_1 || K_2 || ... to its items in order; what is left of a block after the last
// item is dropped.

#include "base/secure_mem.h"
#include "base/status.h"
#include "kernel/digest.h"
#include "kernel/kdf/kdf_ctx.h"
#include "kernel/kdf/kdf_util.h"

#include <algorithm>
#include <cstring>

namespace {

struct X963State {
    Z_DIGEST_CTX* digestCtx;
    std::uint32_t digestLength;
    std::uint8_t block[64];
    std::uint32_t unread;  // bytes at the end of the block not dealt yet
};

X963State* stateOf(Z_KDF_CTX* ctx) { return zi_kdf_state<X963State>(ctx); }

ZiStatus x963SetInfo(Z_KDF_CTX* ctx, std::int32_t id, std::int32_t, void* value) {
    if (id != ZI_KDF_SET_DIGEST) return ZI_ST_NOT_PROVIDED;
    if (value == nullptr) return ZI_ST_NULL_ARG;
    X963State* s = stateOf(ctx);
    return zi_kdf_make_digest(ctx, static_cast<const Z_DIGEST_METHOD*>(value), &s->digestCtx, &s->digestLength);
}

ZiStatus nextBlock(Z_KDF_CTX* ctx, X963State* s, std::uint32_t counter) {
    const std::uint8_t counterField[4] = {static_cast<std::uint8_t>(counter >> 24),
                                          static_cast<std::uint8_t>(counter >> 16),
                                          static_cast<std::uint8_t>(counter >> 8), static_cast<std::uint8_t>(counter)};
    ZiStatus rc = zi_digest_init(s->digestCtx);
    if (rc == ZI_ST_OK && ctx->secretLength != 0) rc = zi_digest_update(s->digestCtx, ctx->secret, ctx->secretLength);
    if (rc == ZI_ST_OK) rc = zi_digest_update(s->digestCtx, counterField, sizeof counterField);
    if (rc == ZI_ST_OK && ctx->informationLength != 0) {
        rc = zi_digest_update(s->digestCtx, ctx->information, ctx->informationLength);
    }
    if (rc == ZI_ST_OK) rc = zi_digest_final(s->digestCtx, s->block);
    s->unread = rc == ZI_ST_OK ? s->digestLength : 0;
    return rc;
}

ZiStatus x963Derive(Z_KDF_CTX* ctx, ZI_KDF_ITEM* items, std::uint32_t count) {
    X963State* s = stateOf(ctx);
    if (s->digestCtx == nullptr || s->digestLength == 0) return ZI_ST_NO_METHOD;
    std::uint32_t counter = 1;
    s->unread = 0;
    ZiStatus rc = ZI_ST_OK;
    for (std::uint32_t i = 0; rc == ZI_ST_OK && i < count; ++i) {
        const std::uint32_t bytes = zi_kdf_item_bytes(ctx, items[i]);
        if (bytes != 0 && items[i].data == nullptr) {
            rc = ZI_ST_NULL_ARG;
            break;
        }
        for (std::uint32_t done = 0; done < bytes;) {
            if (s->unread == 0) {
                if (counter == 0) {  // the counter would wrap: more output than X9.63 allows
                    rc = ZI_ST_BAD_PARAMETER;
                    break;
                }
                if ((rc = nextBlock(ctx, s, counter++)) != ZI_ST_OK) break;
            }
            const std::uint32_t take = std::min(s->unread, bytes - done);
            std::memcpy(items[i].data + done, s->block + (s->digestLength - s->unread), take);
            s->unread -= take;
            done += take;
        }
    }
    zi_mem_wipe(s->block, sizeof s->block);
    s->unread = 0;
    return rc;
}

void x963Cleanup(Z_KDF_CTX* ctx) {
    X963State* s = stateOf(ctx);
    zi_release_done(zi_digest_ctx_free(s->digestCtx));
    s->digestCtx = nullptr;
}

constexpr Z_KDF_METHOD kX963 = {
    "X9.63 KDF", sizeof(X963State), nullptr, x963Derive, x963SetInfo, x963Cleanup,
};

}  // namespace

const Z_KDF_METHOD* zi_kdf_x963_method() { return &kX963; }
