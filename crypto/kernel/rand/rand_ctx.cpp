/*
 * Builds, drives and frees random contexts, each a fixed-size record tying a method table to its
 * private state block. Construction zeroes the record, allocates the state and runs the method's
 * init; freeing goes the other way, through the uninstantiate ctrl, cleanup, the state and last
 * the record if owned. The generate, seed, ctrl and info calls check the context and its method,
 * then jump through the table. Layer methods call these same functions on their next context,
 * which is how a request travels down a stack.
 */
#include "kernel/rand/rand_ctx.h"

#include "base/ctx_new.h"
#include "base/mem.h"
#include "base/secure_mem.h"
#include "base/status.h"
#include "kernel/rand/rand_ids.h"

#include <cstring>

namespace {

constexpr std::uint32_t kRecordSize = sizeof(Z_RAND_CTX);

// Generator state is secret: wiped before it goes back.
void freeState(Z_RAND_CTX* ctx) {
    if (ctx->state == nullptr) return;
    // The size comes from the method, so a context must keep the method its state was allocated
    // for.
    zi_mem_wipe(ctx->state, static_cast<std::size_t>(ctx->method->stateSize));
    zi_release_done(zi_mem_call_free(ctx->state, ctx->mem));
    ctx->state = nullptr;
}

}  // namespace

ZiStatus zi_rand_ctx_construct(Z_RAND_CTX** out, const Z_RAND_METHOD* method, void* buffer,
                               std::uint32_t* size, Z_MEM* mem) {
    if (size == nullptr) return ZI_ST_NULL_ARG;
    if (buffer == nullptr) {
        *size = kRecordSize;
        return ZI_ST_OK;
    }
    if (*size < kRecordSize) {
        *size = kRecordSize;
        return ZI_RAND_ST_SMALL_BUFFER;
    }
    *size = kRecordSize;
    auto* ctx = static_cast<Z_RAND_CTX*>(buffer);
    // Leaves next and state null and the owned bit clear, so if construction fails,
    // zi_rand_ctx_free does not give the caller's buffer back to mem.
    std::memset(ctx, 0, kRecordSize);
    ctx->mem = mem;
    ctx->method = method;
    ZiStatus rc = ZI_ST_OK;
    if (method != nullptr && method->stateSize != 0) {
        // Only a method with state needs a memory object; the pass-through layer can be built
        // without one.
        if (mem == nullptr) {
            rc = ZI_ST_NO_ALLOCATOR;
        } else if (method->stateSize > UINT32_MAX) {
            // The allocator takes a 32-bit length, and the cast would otherwise cut the size: 2^32
            // + 8 would become 8.
            rc = ZI_ST_BAD_LENGTH;
        } else {
            rc = zi_mem_call_alloc(&ctx->state, static_cast<std::uint32_t>(method->stateSize), mem, ZI_MEM_ZERO);
            if (rc != ZI_ST_OK) ctx->state = nullptr;
        }
    }
    // Runs last because init functions use the memory object and the state.
    if (rc == ZI_ST_OK && method != nullptr && method->init != nullptr) rc = method->init(ctx);
    if (rc != ZI_ST_OK) {
        // If init failed, the state exists and the method's ctrl and cleanup still run, so both
        // must cope with a half-initialised state. *out stays untouched.
        zi_release_done(zi_rand_ctx_free(ctx));
        return rc;
    }
    if (out != nullptr) *out = ctx;
    return ZI_ST_OK;
}

namespace {

// Tells the zi_ctx_new template how random contexts are built and released.
struct RandFamily {
    using Context = Z_RAND_CTX;
    using Method = Z_RAND_METHOD;
    using Size = std::uint32_t;
    static constexpr std::uint32_t kOwned = ZI_RAND_CTX_OWNED;
    static ZiStatus construct(Context** out, const Method* method, void* block, Size* size, Z_MEM* mem) {
        return zi_rand_ctx_construct(out, method, block, size, mem);
    }
    static void release(Context* ctx) { zi_release_done(zi_rand_ctx_free(ctx)); }
    static void abandon(Context*) {}  // a failed construct cleans up its own record
};

}  // namespace

ZiStatus zi_rand_ctx_new(Z_RAND_CTX** slot, const Z_RAND_METHOD* method, Z_MEM* mem) {
    return zi_ctx_new<RandFamily>(slot, method, mem);
}

ZiStatus zi_rand_ctx_free(Z_RAND_CTX* ctx) {
    if (ctx == nullptr) return ZI_ST_OK;
    // Without a state block neither the ctrl nor cleanup is called.
    if (ctx->method != nullptr && ctx->state != nullptr) {
        // Layers forward ctrl to their next context. Cutting the link first keeps the
        // uninstantiate call from reaching the context below, which may still be in use.
        ctx->next = nullptr;
        zi_release_done(zi_rand_ctx_ctrl(ctx, ZI_RAND_CTRL_UNINSTANTIATE, 0, nullptr));
        if (ctx->method->cleanup != nullptr) ctx->method->cleanup(ctx);
        freeState(ctx);
    }
    if (ctx->flags & ZI_RAND_CTX_OWNED) {
        // Read before the wipe, which clears the field along with the record.
        Z_MEM* mem = ctx->mem;
        zi_mem_wipe(ctx, kRecordSize);
        if (mem != nullptr) zi_release_done(zi_mem_call_free(ctx, mem));
    }
    return ZI_ST_OK;
}

void zi_rand_ctx_free_stack(Z_RAND_CTX* ctx) {
    while (ctx != nullptr) {
        // Read first, since freeing an owned record destroys the link. Each context may appear
        // only once in the chain.
        Z_RAND_CTX* below = ctx->next;
        ctx->next = nullptr;
        zi_release_done(zi_rand_ctx_free(ctx));
        ctx = below;
    }
}

ZiStatus zi_rand_ctx_set_next(Z_RAND_CTX* ctx, Z_RAND_CTX* next) {
    // The previous next context is neither freed nor returned; the caller stays responsible for
    // it.
    if (ctx != nullptr) ctx->next = next;
    return ZI_ST_OK;
}

ZiStatus zi_rand_ctx_generate(Z_RAND_CTX* ctx, std::uint8_t* out, std::uint32_t* outLength,
                              std::uint32_t wanted) {
    if (ctx == nullptr) return ZI_ST_NULL_ARG;
    // Unlike the ctrl and info calls, a missing function is an error here, so an unfilled buffer
    // is not taken for random output.
    if (ctx->method == nullptr || ctx->method->generate == nullptr) return ZI_ST_NO_METHOD;
    return ctx->method->generate(ctx, out, outLength, wanted);
}

ZiStatus zi_rand_ctx_seed(Z_RAND_CTX* ctx, const std::uint8_t* bytes, std::uint32_t length) {
    if (ctx == nullptr) return ZI_ST_NULL_ARG;
    if (ctx->method == nullptr || ctx->method->seed == nullptr) return ZI_ST_NO_METHOD;
    return ctx->method->seed(ctx, bytes, length);
}

ZiStatus zi_rand_ctx_ctrl(Z_RAND_CTX* ctx, std::int32_t id, std::int32_t argument, void* pointer) {
    if (ctx == nullptr) return ZI_ST_NULL_ARG;
    if (ctx->method == nullptr) return ZI_ST_NO_METHOD;
    if (ctx->method->ctrl == nullptr) return ZI_ST_OK;
    return ctx->method->ctrl(ctx, id, argument, pointer);
}

ZiStatus zi_rand_ctx_get_info(Z_RAND_CTX* ctx, std::int32_t id, std::int32_t argument, void* answer) {
    if (ctx == nullptr) return ZI_ST_NULL_ARG;
    if (ctx->method == nullptr) return ZI_ST_NO_METHOD;
    // Success without an answer: the caller's cell is left unwritten, so it needs a value
    // beforehand.
    if (ctx->method->getInfo == nullptr) return ZI_ST_OK;
    return ctx->method->getInfo(ctx, id, argument, answer);
}

ZiStatus zi_rand_ctx_set_info(Z_RAND_CTX* ctx, std::int32_t id, std::int32_t argument, void* value) {
    if (ctx == nullptr) return ZI_ST_NULL_ARG;
    if (ctx->method == nullptr) return ZI_ST_NO_METHOD;
    if (ctx->method->setInfo == nullptr) return ZI_ST_OK;
    return ctx->method->setInfo(ctx, id, argument, value);
}
