// The entropy random objects: RANDOM_ENTROPY (100004), two stacks of an entropy random under a
// shared lock, stack 0 over every entropy source and stack 1 over the fast (class-1) ones; and
// the fixed-bytes entropy object (100005), whose two stacks share one fixed-bytes source fed
// with the bytes the caller seeds into it. An application callback replaces the sources of
// both stacks with a "User Callback" source.

#include "base/lock.h"
#include "base/mem.h"
#include "base/secure_mem.h"
#include "base/status.h"
#include "kernel/rand/entropy_source.h"
#include "kernel/rand/rand_ctx.h"
#include "kernel/rand/rand_ids.h"
#include "kernel/rand/rand_methods.h"
#include "provider/entropy/entropy_sources.h"
#include "provider/item_data.h"
#include "provider/random/random_glue.h"
#include "provider/random/random_objects.h"
#include "z_cr.h"
#include "z_data.h"

#include <cstring>

namespace {

// Gives out entropy through two generator stacks held in one state record. Attach takes a builder
// from the resource item, builds both stacks, gives them one lock, lets the builder make the
// source chains and points each stack at its chain; generate then picks a stack by a flag bit. The
// state frees stacks and chains separately, the stacks first because they refer to the chains.
// Both chain slots hold the same pointer for fixed bytes and for a user callback, and freeing and
// seeding take that into account.
struct EntropyObjectState {
    Z_RAND_CTX* stacks[2];
    Z_ENTROPY_SOURCE* chains[2];  // the same chain twice once shared
    ZI_ENTROPY_CALLBACK callback;
    std::uint32_t hasCallback;
    Z_LOCK* lock;
    std::uint32_t fixed;          // the fixed-bytes object
    std::uint8_t* bytes;          // its copy of the caller's bytes
    std::uint32_t length;
};

// Listed bottom to top and ended by null: buildStack puts each new context above the last, so
// requests enter through the lock layer.
constexpr ZI_RAND_METHOD_FN kStack[] = {zi_rand_entropy_method, zi_rand_lock_method, nullptr};

EntropyObjectState* stateOf(Z_CR* object) { return static_cast<EntropyObjectState*>(object->implState); }

// Clears both slots before freeing and compares the two pointers, so a chain held in both is freed
// once.
void freeChains(EntropyObjectState* s) {
    Z_ENTROPY_SOURCE* first = s->chains[0];
    Z_ENTROPY_SOURCE* second = s->chains[1];
    s->chains[0] = s->chains[1] = nullptr;
    zi_entropy_source_free(first);
    if (second != first) zi_entropy_source_free(second);
}

// Also unwinds a partly finished attach, where the slots not yet filled are still null from the
// zeroed allocation. The stacks go before the chains and the lock they were given.
void release(Z_CR* object, EntropyObjectState* s) {
    for (Z_RAND_CTX*& stack : s->stacks) {
        zi_rand_ctx_free_stack(stack);
        stack = nullptr;
    }
    freeChains(s);
    zi_lock_release(s->lock);
    zi_mem_free_wipe(object->mem, s->bytes, s->length);
    zi_mem_wipe(s, sizeof *s);
    zi_mem_free(object->mem, s);
}

// Links each new context to the previous top and then moves *top up. On an error *top keeps the
// part already built, and the caller frees that through release.
[[nodiscard]] int buildStack(Z_CR* object, Z_RAND_CTX** top) {
    for (const ZI_RAND_METHOD_FN* accessor = kStack; *accessor != nullptr; ++accessor) {
        Z_RAND_CTX* made = nullptr;
        ZiStatus rc = zi_rand_ctx_new(&made, (*accessor)(), object->mem);
        if (rc != ZI_ST_OK) return zi_err_map_status(rc);
        if (ZiStatus linked = zi_rand_ctx_set_next(made, *top)) {
            // This context is not reachable from *top yet, so release would miss it.
            zi_release_done(zi_rand_ctx_free(made));
            return zi_err_map_status(linked);
        }
        *top = made;
    }
    return 0;
}

// Hands chain i to stack i. It has to run again after the chains are replaced, because the stacks
// still hold the old pointers.
[[nodiscard]] int setSources(EntropyObjectState* s) {
    for (int i = 0; i < 2; ++i) {
        ZiStatus rc = zi_rand_ctx_ctrl(s->stacks[i], ZI_RAND_CTRL_SET_SOURCES, 0, s->chains[i]);
        if (rc != ZI_ST_OK) return zi_err_map_status(rc);
    }
    return 0;
}

// Once the state record exists, a failure is unwound by release. implState is set as the last
// step, so a failed attach leaves it as it was.
[[nodiscard]] int entropyAttach(Z_CR* object, const Z_RES_ITEM* item) {
    const ZI_ENTROPY_BUILDER* builder = nullptr;
    if (item == nullptr || item->getData == nullptr || item->getData(item, ZI_RES_REQ_EXTRA, &builder) != 0 ||
        builder == nullptr || builder->build == nullptr) {
        return Z_ERR_NOT_SUPPORTED;
    }
    void* block = nullptr;
    int rc = zi_mem_alloc_zero(object->mem, sizeof(EntropyObjectState), &block);
    if (rc != 0) return rc;
    auto* s = static_cast<EntropyObjectState*>(block);
    // The builder's address tells the two objects apart; entropySeed branches on this flag.
    s->fixed = builder == &zi_entropy_single_source_builder ? 1 : 0;
    for (Z_RAND_CTX*& stack : s->stacks) {
        if (rc == 0) rc = buildStack(object, &stack);
    }
    // Both stacks share one lock.
    if (rc == 0 && object->sync != nullptr && zi_lockset_new_lock(object->sync, object->mem, &s->lock) == 0 &&
        s->lock != nullptr) {
        ZI_RAND_LOCK_RECORD record = {object->mem, zi_rand_provider_lock, 0, s->lock};
        for (Z_RAND_CTX* stack : s->stacks) {
            if (rc == 0) rc = zi_err_map_status(zi_rand_ctx_set_info(stack, ZI_RAND_SET_LOCK, 1, &record));
        }
    }
    ZI_ENTROPY_SOURCE_LIST list{};
    if (rc == 0) rc = builder->build(object, &list);
    if (rc == 0) {
        // Stored in the state before setSources can fail, so that release finds the chains and
        // frees them.
        s->chains[0] = list.seeding;
        s->chains[1] = list.fast;
        rc = setSources(s);
    }
    if (rc != 0) {
        release(object, s);
        return rc;
    }
    object->implState = s;
    return 0;
}

// Works without a state too; implState is cleared so that a second detach finds nothing to free.
[[nodiscard]] int entropyDetach(Z_CR* object) {
    if (EntropyObjectState* s = stateOf(object)) release(object, s);
    object->implState = nullptr;
    return 0;
}

// Seeding stack 0 gives its entropy random nothing to keep; the fixed-bytes object takes the
// bytes as those it hands out next.
[[nodiscard]] int entropySeed(Z_CR* object, const std::uint8_t* data, std::uint32_t length) {
    EntropyObjectState* s = stateOf(object);
    if (!s->fixed) return zi_err_map_status(zi_rand_ctx_seed(s->stacks[0], data, length));
    void* copy = nullptr;
    // Length 0 is accepted with any pointer: `copy` stays null and the source is given an empty
    // run of bytes.
    if (length != 0) {
        if (data == nullptr) return Z_ERR_NULL_ARG;
        if (int rc = zi_mem_dup(object->mem, data, length, &copy)) return rc;
    }
    // Owns the copy until the source has accepted it. If the source refuses, the new copy is
    // dropped and the state keeps the previous bytes.
    ZiMemBlock held(object->mem, copy, length, ZiMemBlock::Contents::Secret);
    Z_DATA given{length, held.get<std::uint8_t>()};
    // Setting chains[0] is enough: for this object both slots hold one source, so stack 1 gets the
    // new bytes as well.
    int rc = zi_err_map_status(zi_entropy_source_set_info(s->chains[0], ZI_ENTROPY_SET_FIXED, 0, &given));
    if (rc != 0) return rc;
    // The previous copy is freed after the source has switched to the new one; the other order
    // could leave the source pointing at freed memory.
    zi_mem_free_wipe(object->mem, s->bytes, s->length);
    s->bytes = static_cast<std::uint8_t*>(held.release());
    s->length = length;
    return 0;
}

[[nodiscard]] int entropyGenerate(Z_CR* object, std::uint32_t length, std::int32_t flags, std::uint8_t* buffer,
                                  std::uint32_t* written) {
    EntropyObjectState* s = stateOf(object);
    std::uint32_t got = 0;
    // Bit 0 of flags selects the fast stack: flags 1 or 3 use stack 1, flags 0 or 2 use stack 0.
    ZiStatus rc = zi_rand_ctx_generate(s->stacks[(flags & 1) ? 1 : 0], buffer, &got, length);
    // A failed request reports 0 bytes, whatever the stack put in `got`.
    if (written != nullptr) *written = rc == ZI_ST_OK ? got : 0;
    return zi_err_map_status(rc);
}

[[nodiscard]] int entropyGetInfo(Z_CR* object, std::int32_t id, void* out) {
    EntropyObjectState* s = stateOf(object);
    if (out == nullptr) return Z_ERR_NULL_ARG;
    switch (id) {
    case ZI_RANDOM_NAME: {
        const char* name = nullptr;
        int rc = zi_err_map_status(zi_rand_ctx_get_info(s->stacks[0], ZI_RAND_INFO_NAME, 0, &name));
        if (rc == 0) *static_cast<const char**>(out) = name;
        return rc;
    }
    // Hands out the object's own context, not a copy; it ends with the object.
    case ZI_RANDOM_STACK_TOP: *static_cast<Z_RAND_CTX**>(out) = s->stacks[0]; return 0;
    case ZI_RANDOM_CALLBACK:
        if (!s->hasCallback) return Z_ERR_NOT_FOUND;
        // The whole record is copied, so `out` must have room for a ZI_ENTROPY_CALLBACK.
        std::memcpy(out, &s->callback, sizeof s->callback);
        return 0;
    default: return Z_ERR_NOT_SUPPORTED;
    }
}

// The application's callback becomes the only source of both stacks.
[[nodiscard]] int setCallback(Z_CR* object, EntropyObjectState* s, const ZI_ENTROPY_CALLBACK* callback) {
    if (callback == nullptr) return Z_ERR_BAD_VALUE;
    Z_ENTROPY_SOURCE* source = nullptr;
    int rc = zi_err_map_status(zi_entropy_source_new(&source, zi_entropy_user_callback_method(), object->mem));
    if (rc == 0) {
        rc = zi_err_map_status(zi_entropy_source_set_info(source, ZI_ENTROPY_USER_CALLBACK, 1,
                                                          const_cast<ZI_ENTROPY_CALLBACK*>(callback)));
    }
    // Up to here the object is unchanged, so an error in making the new source leaves the former
    // chains in use.
    if (rc != 0) {
        zi_entropy_source_free(source);
        return rc;
    }
    freeChains(s);
    s->chains[0] = s->chains[1] = source;
    zi_mem_free_wipe(object->mem, s->bytes, s->length);
    s->bytes = nullptr;
    s->length = 0;
    // From here on the object counts as an ordinary one: entropySeed passes bytes to stack 0 and
    // no longer stores them for a fixed-bytes source.
    s->fixed = 0;
    // Kept by value for entropyGetInfo, so reading it back does not depend on the caller's record.
    s->callback = *callback;
    s->hasCallback = 1;
    return setSources(s);
}

[[nodiscard]] int entropySetInfo(Z_CR* object, std::int32_t id, void* value) {
    if (id == ZI_RANDOM_CALLBACK) return setCallback(object, stateOf(object), static_cast<const ZI_ENTROPY_CALLBACK*>(value));
    return Z_ERR_NOT_SUPPORTED;
}

}  // namespace

const ZI_CR_RANDOM_IMPL zi_entropy_random_object = {
    {{1, Z_CR_KIND_RANDOM}, entropyAttach, entropyDetach, nullptr, entropyGetInfo, entropySetInfo},
    entropySeed,
    entropyGenerate,
};
