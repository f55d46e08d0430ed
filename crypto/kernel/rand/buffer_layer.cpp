// Block-buffer layer: the generator below it is only ever asked for whole output blocks;
// shorter requests are served from what the last block run left over. In a child process
// after fork() what is left over is the parent's: it is dropped, never handed out twice.

#include "base/mem.h"
#include "base/secure_mem.h"
#include "kernel/rand/fork_count.h"
#include "kernel/rand/rand_ids.h"
#include "kernel/rand/rand_methods.h"
#include "kernel/rand/rand_state.h"

#include <algorithm>
#include <cstring>

namespace {

struct BufferState {
    std::uint8_t* buffer;
    std::uint32_t capacity;
    std::uint32_t end;       // end of the valid bytes
    std::uint32_t position;  // next byte to hand out
    std::uint32_t blockLength;
    std::uint32_t mode;      // 1: pass every request straight down
    std::uint64_t forks;     // the process's fork count when the buffer was last filled
};

constexpr std::uint32_t kPassStraight = 1;

BufferState* stateOf(Z_RAND_CTX* ctx) { return zi_rand_state<BufferState>(ctx); }

void empty(BufferState* s) {
    if (s->buffer != nullptr) zi_mem_wipe(s->buffer, s->capacity);
    s->end = s->position = s->capacity;
}

void release(Z_RAND_CTX* ctx, BufferState* s) {
    zi_mem_free_wipe(ctx->mem, s->buffer, s->capacity);
    s->buffer = nullptr;
    s->capacity = s->end = s->position = 0;
}

ZiStatus allocate(Z_RAND_CTX* ctx, BufferState* s, std::uint64_t size) {
    if (size > UINT32_MAX) return ZI_ST_FAILED;
    release(ctx, s);
    void* block = nullptr;
    ZiStatus rc = zi_mem_call_alloc(&block, static_cast<std::uint32_t>(size), ctx->mem, ZI_MEM_ZERO);
    if (rc != ZI_ST_OK) return rc;
    s->buffer = static_cast<std::uint8_t*>(block);
    s->capacity = static_cast<std::uint32_t>(size);
    s->end = s->position = s->capacity;
    return ZI_ST_OK;
}

// First use: the block length of the generator below, and room for the first request.
ZiStatus prepare(Z_RAND_CTX* ctx, BufferState* s, std::uint32_t wanted) {
    std::uint32_t block = 0;
    ZiStatus rc = zi_rand_ctx_get_info(ctx->next, ZI_RAND_INFO_BLOCK_LENGTH, 0, &block);
    if (rc != ZI_ST_OK) return rc;
    if (block == 0) return ZI_ST_FAILED;
    s->blockLength = block;
    std::uint64_t blocks = (static_cast<std::uint64_t>(wanted) + block - 1) / block;
    return allocate(ctx, s, blocks * block);
}

ZiStatus bufferGenerate(Z_RAND_CTX* ctx, std::uint8_t* out, std::uint32_t* outLength, std::uint32_t wanted) {
    BufferState* s = stateOf(ctx);
    if (s->mode == kPassStraight) return zi_rand_ctx_generate(ctx->next, out, outLength, wanted);
    if (ctx->next == nullptr) return ZI_ST_FAILED;
    if (outLength != nullptr) *outLength = 0;
    if (wanted == 0) return ZI_ST_OK;
    if (out == nullptr) return ZI_ST_NULL_ARG;
    if (s->buffer == nullptr) {
        if (ZiStatus rc = prepare(ctx, s, wanted)) return rc;
    }
    if (s->forks != zi_rand_fork_count()) {
        empty(s);
        s->forks = zi_rand_fork_count();
    }
    std::uint32_t served = std::min(s->end - s->position, wanted);
    std::memcpy(out, s->buffer + s->position, served);
    s->position += served;
    std::uint32_t missing = wanted - served;
    if (missing != 0) {
        // Whole blocks covering the whole request and one block more.
        std::uint64_t refill = static_cast<std::uint64_t>(s->blockLength) * (wanted / s->blockLength + 1);
        if (s->capacity < refill) {
            if (ZiStatus rc = allocate(ctx, s, refill)) return rc;
        }
        std::uint32_t got = 0;
        ZiStatus rc = zi_rand_ctx_generate(ctx->next, s->buffer, &got, static_cast<std::uint32_t>(refill));
        if (rc == ZI_ST_OK && got < missing) rc = ZI_ST_FAILED;
        if (rc != ZI_ST_OK) {
            empty(s);
            if (outLength != nullptr) *outLength = served;
            return rc;
        }
        std::memcpy(out + served, s->buffer, missing);
        s->position = missing;
        s->end = std::min<std::uint32_t>(got, static_cast<std::uint32_t>(refill));
    }
    if (outLength != nullptr) *outLength = wanted;
    return ZI_ST_OK;
}

ZiStatus bufferSeed(Z_RAND_CTX* ctx, const std::uint8_t* bytes, std::uint32_t length) {
    if (ctx->next == nullptr) return ZI_RAND_ST_NO_SEED_BELOW;
    return zi_rand_ctx_seed(ctx->next, bytes, length);
}

ZiStatus bufferCtrl(Z_RAND_CTX* ctx, std::int32_t id, std::int32_t argument, void* pointer) {
    BufferState* s = stateOf(ctx);
    switch (id) {
    case ZI_RAND_CTRL_SET_MODE:
        s->mode = static_cast<std::uint32_t>(argument);
        empty(s);
        return ZI_ST_OK;
    case ZI_RAND_CTRL_DISCARD:
        empty(s);
        return ZI_ST_OK;
    default:
        return zi_rand_ctx_ctrl(ctx->next, id, argument, pointer);
    }
}

ZiStatus bufferGetInfo(Z_RAND_CTX* ctx, std::int32_t id, std::int32_t argument, void* answer) {
    return zi_rand_ctx_get_info(ctx->next, id, argument, answer);
}

ZiStatus bufferSetInfo(Z_RAND_CTX* ctx, std::int32_t id, std::int32_t argument, void* value) {
    return zi_rand_ctx_set_info(ctx->next, id, argument, value);
}

void bufferCleanup(Z_RAND_CTX* ctx) { release(ctx, stateOf(ctx)); }

constexpr Z_RAND_METHOD kBuffer = {
    nullptr, bufferCleanup, bufferGenerate, bufferSeed, bufferCtrl, bufferGetInfo, bufferSetInfo, nullptr,
    sizeof(BufferState),
};

}  // namespace

const Z_RAND_METHOD* zi_rand_buffer_method() { return &kBuffer; }
