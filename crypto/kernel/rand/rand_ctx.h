#pragma once

// Random contexts: a record bound to a random method, linked into stacks where each context
// may draw from the one below it (its next context). Generators, entropy and the generic
// layers are methods; the ids that travel through ctrl, get_info and set_info are named in
// kernel/rand/rand_ids.h. Every call returns ZI_ST_OK or a kernel status (ZiStatus,
// base/status.h).

#include "base/status.h"
#include "ZEL/Scoped.h"
#include <cstdint>

struct Z_MEM;
struct Z_RAND_CTX;

struct Z_RAND_METHOD {
    ZiStatus (*init)(Z_RAND_CTX* ctx);     // optional
    void (*cleanup)(Z_RAND_CTX* ctx); // optional
    ZiStatus (*generate)(Z_RAND_CTX* ctx, std::uint8_t* out, std::uint32_t* outLength,
                         std::uint32_t wanted);
    ZiStatus (*seed)(Z_RAND_CTX* ctx, const std::uint8_t* bytes, std::uint32_t length);
    ZiStatus (*ctrl)(Z_RAND_CTX* ctx, std::int32_t id, std::int32_t argument, void* pointer);
    ZiStatus (*getInfo)(Z_RAND_CTX* ctx, std::int32_t id, std::int32_t argument, void* answer);
    ZiStatus (*setInfo)(Z_RAND_CTX* ctx, std::int32_t id, std::int32_t argument, void* value);
    const void* data;        // constant parameters of the method, or null
    std::uint64_t stateSize;
};

struct Z_RAND_CTX {
    const Z_RAND_METHOD* method;
    Z_MEM* mem;
    Z_RAND_CTX* next;
    void* state;
    std::uint32_t flags;  // bit 0: the record is owned; the other bits belong to the method
};

// Bit 0 of the flags: the record came from the memory object and goes back with the context.
inline constexpr std::uint32_t ZI_RAND_CTX_OWNED = 0x1;

// Creates (or re-creates, freeing the context already in the slot) an owned context. A null
// memory object means the one of the context in the slot; with neither, ZI_ST_NO_ALLOCATOR.
ZiStatus zi_rand_ctx_new(Z_RAND_CTX** slot, const Z_RAND_METHOD* method, Z_MEM* mem);
// Builds a context in a caller buffer of *size bytes; a null buffer only reports the size.
// *size is always the record size on return.
ZiStatus zi_rand_ctx_construct(Z_RAND_CTX** out, const Z_RAND_METHOD* method, void* buffer,
                               std::uint32_t* size, Z_MEM* mem);
// Frees one context (null accepted): the generator is told to wipe itself (ctrl 10), its
// state is wiped and freed, and an owned record goes back to its memory object. The context
// below it is left alone.
ZiStatus zi_rand_ctx_free(Z_RAND_CTX* ctx);
ZEL_DELETER(Z_RAND_CTX, zi_rand_ctx_free);
// Frees the context and every context below it, top first.
void zi_rand_ctx_free_stack(Z_RAND_CTX* ctx);
ZiStatus zi_rand_ctx_set_next(Z_RAND_CTX* ctx, Z_RAND_CTX* next);

ZiStatus zi_rand_ctx_generate(Z_RAND_CTX* ctx, std::uint8_t* out, std::uint32_t* outLength,
                              std::uint32_t wanted);
ZiStatus zi_rand_ctx_seed(Z_RAND_CTX* ctx, const std::uint8_t* bytes, std::uint32_t length);
// 0 when the method lacks the operation.
ZiStatus zi_rand_ctx_ctrl(Z_RAND_CTX* ctx, std::int32_t id, std::int32_t argument, void* pointer);
ZiStatus zi_rand_ctx_get_info(Z_RAND_CTX* ctx, std::int32_t id, std::int32_t argument, void* answer);
ZiStatus zi_rand_ctx_set_info(Z_RAND_CTX* ctx, std::int32_t id, std::int32_t argument, void* value);
