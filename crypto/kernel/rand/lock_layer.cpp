// Lock layer: every call to the stack below it runs under the lock of its lock record. Until
// a record is installed (set_info 4240) its lock function does nothing.

#include "base/lock.h"
#include "kernel/rand/rand_ids.h"
#include "kernel/rand/rand_methods.h"
#include "kernel/rand/rand_state.h"

#include <cstring>

namespace {

// Forwards generate, seed, ctrl and both info calls to the next context, taking the lock before
// and releasing it after. The lock record lives in this context's state and starts with the
// do-nothing function here, so the forwarding path never has to test for a missing lock.
// Installing a record is the one request answered here instead of below, and it runs without the
// lock, so it belongs before the context is shared between threads.
ZiStatus noLock(ZI_RAND_LOCK_RECORD*, std::int32_t, std::int32_t, std::int32_t) { return ZI_ST_OK; }

ZI_RAND_LOCK_RECORD* recordOf(Z_RAND_CTX* ctx) { return zi_rand_state<ZI_RAND_LOCK_RECORD>(ctx); }

// Runs `call` between taking and releasing the lock; the call's status is the answer.
template <typename Call>
ZiStatus underLock(Z_RAND_CTX* ctx, Call call) {
    ZI_RAND_LOCK_RECORD* record = recordOf(ctx);
    // If the lock cannot be taken, the call below never runs and nothing is released.
    if (ZiStatus locked = record->lock(record, ZI_RAND_LOCK_TAKE, 0, 0)) return locked;
    ZiStatus rc = call();
    ZiStatus released = record->lock(record, ZI_RAND_LOCK_RELEASE, 0, 0);
    // An error from the call hides one from the release; a release error shows only when the call
    // succeeded.
    return rc != ZI_ST_OK ? rc : released;
}

ZiStatus lockInit(Z_RAND_CTX* ctx) {
    ZI_RAND_LOCK_RECORD* record = recordOf(ctx);
    record->user = ctx->mem;
    record->lock = noLock;
    record->reserved = 0;
    record->lockData = nullptr;
    return ZI_ST_OK;
}

ZiStatus lockGenerate(Z_RAND_CTX* ctx, std::uint8_t* out, std::uint32_t* outLength, std::uint32_t wanted) {
    if (ctx->next == nullptr) return ZI_ST_FAILED;
    return underLock(ctx, [&] { return zi_rand_ctx_generate(ctx->next, out, outLength, wanted); });
}

ZiStatus lockSeed(Z_RAND_CTX* ctx, const std::uint8_t* bytes, std::uint32_t length) {
    // Seeding has its own status for an empty stack, unlike the general failure the other calls
    // give.
    if (ctx->next == nullptr) return ZI_RAND_ST_NO_SEED_BELOW;
    return underLock(ctx, [&] { return zi_rand_ctx_seed(ctx->next, bytes, length); });
}

ZiStatus lockCtrl(Z_RAND_CTX* ctx, std::int32_t id, std::int32_t argument, void* pointer) {
    if (ctx->next == nullptr) return ZI_ST_FAILED;
    return underLock(ctx, [&] { return zi_rand_ctx_ctrl(ctx->next, id, argument, pointer); });
}

ZiStatus lockGetInfo(Z_RAND_CTX* ctx, std::int32_t id, std::int32_t argument, void* answer) {
    return underLock(ctx, [&] { return zi_rand_ctx_get_info(ctx->next, id, argument, answer); });
}

ZiStatus lockSetInfo(Z_RAND_CTX* ctx, std::int32_t id, std::int32_t argument, void* value) {
    if (id == ZI_RAND_SET_LOCK) {
        if (argument != 1) return ZI_ST_FAILED;
        if (value == nullptr) return ZI_ST_NULL_ARG;
        // The record is copied whole, so the caller's struct may go away afterwards, but whatever
        // lockData points to must outlive its use here.
        std::memcpy(recordOf(ctx), value, sizeof(ZI_RAND_LOCK_RECORD));
        // A record without a function falls back to no locking, because underLock calls the
        // pointer unchecked.
        if (recordOf(ctx)->lock == nullptr) recordOf(ctx)->lock = noLock;
        return ZI_ST_OK;
    }
    if (ctx->next == nullptr) return ZI_ST_FAILED;
    return underLock(ctx, [&] { return zi_rand_ctx_set_info(ctx->next, id, argument, value); });
}

// The size entry has to match the record type that recordOf reads from the state.
constexpr Z_RAND_METHOD kLock = {
    lockInit, nullptr, lockGenerate, lockSeed, lockCtrl, lockGetInfo, lockSetInfo, nullptr, sizeof(ZI_RAND_LOCK_RECORD),
};

}  // namespace

const Z_RAND_METHOD* zi_rand_lock_method() { return &kLock; }

// Needs lockData to point to a Z_LOCK. Operations other than take and release do nothing and still
// report success.
ZiStatus zi_rand_provider_lock(ZI_RAND_LOCK_RECORD* record, std::int32_t operation, std::int32_t, std::int32_t) {
    auto* lock = static_cast<Z_LOCK*>(record->lockData);
    if (operation == ZI_RAND_LOCK_TAKE) zi_lock_lock(lock);
    else if (operation == ZI_RAND_LOCK_RELEASE) zi_lock_unlock(lock);
    return ZI_ST_OK;
}
