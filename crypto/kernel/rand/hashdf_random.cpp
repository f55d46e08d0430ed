// "Hash Deterministic Function Random": everything seeded into it is condensed by Hash_df into
// the bits the next request asks for. It keeps no secret between requests: each request
// consumes what was seeded. The elliptic-curve generator uses it as its hash_df.

#include "base/mem.h"
#include "base/secure_mem.h"
#include "kernel/kdf/kdf_ctx.h"
#include "kernel/rand/rand_ids.h"
#include "kernel/rand/rand_methods.h"
#include "kernel/rand/rand_state.h"

#include <cstring>

namespace {

struct HashDfRandomState {
    Z_KDF_CTX* kdf;
    std::uint8_t* input;
    std::uint32_t inputLength;
    std::uint32_t bitsRequested;  // 0: 8 x the length wanted
};

constexpr const char* kName = "Hash Deterministic Function Random";

HashDfRandomState* stateOf(Z_RAND_CTX* ctx) { return zi_rand_state<HashDfRandomState>(ctx); }

void dropInput(Z_RAND_CTX* ctx, HashDfRandomState* s) {
    zi_mem_free_wipe(ctx->mem, s->input, s->inputLength);
    s->input = nullptr;
    s->inputLength = 0;
}

ZiStatus hashDfInit(Z_RAND_CTX* ctx) { return zi_kdf_ctx_new(&stateOf(ctx)->kdf, zi_kdf_hash_df_method(), ctx->mem); }

void hashDfCleanup(Z_RAND_CTX* ctx) {
    HashDfRandomState* s = stateOf(ctx);
    zi_release_done(zi_kdf_ctx_free(s->kdf));
    s->kdf = nullptr;
    dropInput(ctx, s);
}

// Appends to the accumulated input; when it cannot grow, the input stays as it was.
ZiStatus hashDfSeed(Z_RAND_CTX* ctx, const std::uint8_t* bytes, std::uint32_t length) {
    HashDfRandomState* s = stateOf(ctx);
    if (length == 0) return ZI_ST_OK;
    if (bytes == nullptr) return ZI_ST_NULL_ARG;
    if (length > UINT32_MAX - s->inputLength) return ZI_ST_OK;
    void* grown = nullptr;
    if (zi_mem_call_alloc(&grown, s->inputLength + length, ctx->mem, 0) != ZI_ST_OK) return ZI_ST_OK;
    auto* at = static_cast<std::uint8_t*>(grown);
    if (s->inputLength != 0) std::memcpy(at, s->input, s->inputLength);
    std::memcpy(at + s->inputLength, bytes, length);
    const std::uint32_t total = s->inputLength + length;
    dropInput(ctx, s);
    s->input = at;
    s->inputLength = total;
    return ZI_ST_OK;
}

ZiStatus hashDfGenerate(Z_RAND_CTX* ctx, std::uint8_t* out, std::uint32_t* outLength, std::uint32_t wanted) {
    HashDfRandomState* s = stateOf(ctx);
    if (outLength != nullptr) *outLength = 0;
    const std::uint64_t bits = s->bitsRequested != 0 ? s->bitsRequested : 8ull * wanted;
    s->bitsRequested = 0;
    if ((bits + 7) / 8 > wanted) return ZI_RAND_ST_SMALL_BUFFER;
    if (bits > UINT32_MAX) return ZI_ST_BAD_PARAMETER;
    if (wanted != 0 && out == nullptr) return ZI_ST_NULL_ARG;
    static const std::uint8_t kNothing = 0;
    ZiStatus rc = zi_kdf_ctx_set_inputs(s->kdf, s->input != nullptr ? s->input : &kNothing, s->inputLength, nullptr, 0,
                                   ZI_KDF_LENGTH_IN_BITS);
    ZI_KDF_ITEM item = {out, static_cast<std::uint32_t>(bits)};
    if (rc == ZI_ST_OK) rc = zi_kdf_ctx_derive(s->kdf, &item, 1);
    dropInput(ctx, s);
    if (rc != ZI_ST_OK) return rc;
    if (outLength != nullptr) *outLength = wanted;
    return ZI_ST_OK;
}

ZiStatus hashDfGetInfo(Z_RAND_CTX*, std::int32_t id, std::int32_t, void* answer) {
    if (id == ZI_RAND_INFO_NAME) return zi_rand_answer_text(answer, kName);
    return ZI_ST_NOT_PROVIDED;
}

// The id is not examined: the argument says what the value is.
ZiStatus hashDfSetInfo(Z_RAND_CTX* ctx, std::int32_t, std::int32_t argument, void* value) {
    HashDfRandomState* s = stateOf(ctx);
    if (argument == ZI_RAND_SUB_HASHDF_BITS) return zi_rand_given(value, &s->bitsRequested);
    if (argument == ZI_RAND_SUB_DIGEST) {
        if (value == nullptr) return ZI_ST_NULL_ARG;
        return zi_kdf_ctx_set_info(s->kdf, ZI_KDF_SET_DIGEST, 0, value);
    }
    return ZI_ST_OK;
}

constexpr Z_RAND_METHOD kHashDfRandom = {
    hashDfInit,    hashDfCleanup, hashDfGenerate, hashDfSeed, nullptr, hashDfGetInfo,
    hashDfSetInfo, nullptr,       sizeof(HashDfRandomState),
};

}  // namespace

const Z_RAND_METHOD* zi_rand_hashdf_method() { return &kHashDfRandom; }
