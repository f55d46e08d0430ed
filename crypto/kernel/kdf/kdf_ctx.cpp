/*
 * Manages the life of a derivation context: one block holds the record with the method's state
 * behind it, while copies of the two inputs live in buffers of their own. Calls pass through to
 * the bound method's function table, with a status returned where the method or a needed entry is
 * missing. The usual order is new, set_info for the digest, set_inputs, derive, free. State and
 * inputs are wiped before their memory is given up.
 */
#include "kernel/kdf/kdf_ctx.h"

#include "base/mem.h"
#include "base/secure_mem.h"
#include "base/status.h"

#include <cstring>

namespace {

constexpr std::uint32_t kRecordSize = sizeof(Z_KDF_CTX);
constexpr std::uint32_t kOwned = 0x1;

// Computed in 64 bits so that the caller can refuse a size beyond 32 bits. The Hash DF state takes
// 88 bytes, giving 72 + 88 = 160; the X9.63 state takes 80, giving 152. A Hash DF block can
// therefore be re-bound to X9.63, but not the other way round.
std::uint64_t blockSize(const Z_KDF_METHOD* method) {
    return kRecordSize + zi_align_up(method != nullptr ? method->stateSize : 0, 8);
}

void bind(Z_KDF_CTX* ctx, const Z_KDF_METHOD* method, Z_MEM* mem, std::uint32_t size) {
    ctx->mem = mem;
    ctx->method = method;
    ctx->size = size;
    ctx->state = reinterpret_cast<std::uint8_t*>(ctx) + kRecordSize;
}

// The method's clean-up, then the state wiped: what the record held for the old method.
void clearState(Z_KDF_CTX* ctx) {
    // The clean-up has to come before the wipe, because it finds the digest context it must free
    // through the state.
    if (ctx->method != nullptr && ctx->method->cleanup != nullptr) ctx->method->cleanup(ctx);
    zi_mem_wipe(reinterpret_cast<std::uint8_t*>(ctx) + kRecordSize, ctx->size - kRecordSize);
}

void dropInput(Z_MEM* mem, std::uint8_t** data, std::uint32_t* length) {
    zi_mem_free_wipe(mem, *data, *length);
    *data = nullptr;
    *length = 0;
}

// A copy of the bytes in the context's buffer for this input, reusing the buffer when the new
// bytes fit.
ZiStatus copyInput(Z_MEM* mem, std::uint8_t** data, std::uint32_t* length, const std::uint8_t* bytes, std::uint32_t count) {
    // The stored length is the only record of the buffer's capacity. After a 32-byte input is
    // replaced by a 16-byte one, a 20-byte input gets a new buffer.
    if (*data == nullptr || count > *length) {
        dropInput(mem, data, length);
        void* block = nullptr;
        ZiStatus rc = zi_mem_call_alloc(&block, count, mem, 0);
        if (rc != ZI_ST_OK) return rc;
        *data = static_cast<std::uint8_t*>(block);
    } else {
        // Wipes the full old length, since a shorter input lowers the length and later wipes would
        // miss the tail.
        zi_mem_wipe(*data, *length);
    }
    if (count != 0) std::memcpy(*data, bytes, count);
    *length = count;
    return ZI_ST_OK;
}

}  // namespace

ZiStatus zi_kdf_ctx_new(Z_KDF_CTX** slot, const Z_KDF_METHOD* method, Z_MEM* mem) {
    if (slot == nullptr) return ZI_ST_NULL_ARG;
    Z_KDF_CTX* old = *slot;
    if (mem == nullptr && old != nullptr) mem = old->mem;
    if (mem == nullptr) return ZI_ST_NO_ALLOCATOR;
    const std::uint64_t need = blockSize(method);
    if (need > UINT32_MAX) return ZI_ST_BAD_LENGTH;
    if (old != nullptr && old->mem == mem && old->size >= need) {
        // The block is large enough: re-bind it in place. The old method's state goes first,
        // so the new method starts from a zero-filled state as it would in a new block.
        clearState(old);
        // Keeps the block's real size rather than the new method's need, so later wipes and
        // re-binds cover the whole block.
        bind(old, method, mem, old->size);
        return ZI_ST_OK;
    }
    void* block = nullptr;
    ZiStatus rc = zi_mem_call_alloc(&block, static_cast<std::uint32_t>(need), mem, ZI_MEM_ZERO);
    if (rc != ZI_ST_OK) return rc;
    // The old context is freed only once the new block exists; a failed allocation leaves the slot
    // as it was.
    zi_release_done(zi_kdf_ctx_free(old));
    auto* ctx = static_cast<Z_KDF_CTX*>(block);
    bind(ctx, method, mem, static_cast<std::uint32_t>(need));
    ctx->flags = kOwned;
    *slot = ctx;
    return ZI_ST_OK;
}

ZiStatus zi_kdf_ctx_free(Z_KDF_CTX* ctx) {
    if (ctx == nullptr) return ZI_ST_OK;
    clearState(ctx);
    dropInput(ctx->mem, &ctx->secret, &ctx->secretLength);
    dropInput(ctx->mem, &ctx->information, &ctx->informationLength);
    if (ctx->flags & kOwned) {
        // Both are read out first because the wipe clears the record that holds them.
        Z_MEM* mem = ctx->mem;
        std::uint32_t size = ctx->size;
        zi_mem_wipe(ctx, size);
        zi_release_done(zi_mem_call_free(ctx, mem));
    }
    return ZI_ST_OK;
}

ZiStatus zi_kdf_ctx_set_inputs(Z_KDF_CTX* ctx, const std::uint8_t* secret, std::uint32_t secretLength,
                               const std::uint8_t* information, std::uint32_t informationLength,
                               std::uint32_t derivationFlags) {
    if (ctx == nullptr) return ZI_ST_NULL_ARG;
    if (ctx->method == nullptr) return ZI_ST_NO_METHOD;
    ctx->derivationFlags = derivationFlags;
    if (secret != nullptr) {
        if (ZiStatus rc = copyInput(ctx->mem, &ctx->secret, &ctx->secretLength, secret, secretLength)) return rc;
    }
    if (information != nullptr) {
        if (ZiStatus rc = copyInput(ctx->mem, &ctx->information, &ctx->informationLength, information, informationLength)) {
            return rc;
        }
    }
    // Setup comes last so that it sees the new inputs and flags. It is skipped when a copy fails.
    return ctx->method->setup != nullptr ? ctx->method->setup(ctx, derivationFlags) : ZI_ST_OK;
}

ZiStatus zi_kdf_ctx_derive(Z_KDF_CTX* ctx, ZI_KDF_ITEM* items, std::uint32_t count) {
    if (ctx == nullptr) return ZI_ST_NULL_ARG;
    if (ctx->method == nullptr || ctx->method->derive == nullptr) return ZI_ST_NO_METHOD;
    if (count != 0 && items == nullptr) return ZI_ST_NULL_ARG;
    return ctx->method->derive(ctx, items, count);
}

ZiStatus zi_kdf_ctx_set_info(Z_KDF_CTX* ctx, std::int32_t id, std::int32_t argument, void* value) {
    if (ctx == nullptr || ctx->method == nullptr || ctx->method->setInfo == nullptr) return ZI_ST_NO_METHOD;
    return ctx->method->setInfo(ctx, id, argument, value);
}
