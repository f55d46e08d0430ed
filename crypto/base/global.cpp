#include "base/global.h"

#include "base/default_mem.h"
#include "base/lock.h"
#include "base/mutex_lock_factory.h"
#include "base/status.h"
#include "z_global.h"

#include <mutex>

namespace {

std::int32_t registryRelease(Z_GLOBAL_STATE* state) {
    std::int32_t left = 0;
    {
        ZiLockGuard held(state->lock);
        left = --state->references;
    }
    if (left != 0) return left;

    zi_lock_release(state->lock);
    state->lock = nullptr;
    state->lockMem = nullptr;
    for (std::int32_t i = state->registered - 1; i >= 0; --i) {
        ZI_GLOBAL_SLOT* slot = state->order[i];
        // The callback still finds its object at the index while it runs (the error
        // table's clean-up looks itself up); the slot is cleared afterwards.
        void* object = slot->object.load(std::memory_order_acquire);
        if (slot->cleanup != nullptr) slot->cleanup(object);
        slot->object.store(nullptr, std::memory_order_release);
        slot->cleanup = nullptr;
        state->order[i] = nullptr;
    }
    state->registered = 0;
    return 0;
}

void* registryPut(Z_GLOBAL_STATE* state, std::int32_t index, void* object, ZI_GLOBAL_CLEANUP cleanup) {
    if (index < 0 || index >= ZI_GLOBAL_SLOTS) return nullptr;
    ZI_GLOBAL_SLOT& slot = state->slots[index];
    if (object != nullptr) {
        ZiLockGuard held(state->lock);
        if (slot.object.load(std::memory_order_acquire) == nullptr) {
            slot.cleanup = cleanup;
            slot.object.store(object, std::memory_order_release);
            state->order[state->registered++] = &slot;
        }
    }
    return slot.object.load(std::memory_order_acquire);
}

void* registryGet(Z_GLOBAL_STATE* state, std::int32_t index) {
    if (index < 0 || index >= ZI_GLOBAL_SLOTS) return nullptr;
    return state->slots[index].object.load(std::memory_order_acquire);
}

[[nodiscard]] int registryControl(Z_GLOBAL_STATE* state, std::int32_t command, const void* argument) {
    switch (command) {
    case ZI_GLOBAL_CTRL_LOCK_FACTORY: {
        if (argument == nullptr) return Z_ERR_NULL_ARG;
        if (state->lock != nullptr) return 0;
        auto* mem = static_cast<Z_MEM*>(registryGet(state, ZI_GLOBAL_DEFAULT_MEM));
        if (mem == nullptr) return Z_ERR_INIT_NOT_CALLED;
        Z_LOCK* lock = nullptr;
        int rc = zi_lock_new(static_cast<const Z_LOCK_FACTORY*>(argument), mem, &lock);
        if (rc != 0) return rc;
        state->lock = lock;
        state->lockMem = mem;
        return 0;
    }
    case ZI_GLOBAL_CTRL_ADD_REF: {
        ZiLockGuard held(state->lock);
        ++state->references;
        return 0;
    }
    default:
        return Z_ERR_NOT_SUPPORTED;
    }
}

constexpr Z_GLOBAL_METHOD kRegistryMethod = {
    ZI_METHOD_HEADER_V1, registryRelease, registryPut, registryGet, registryControl,
};

Z_GLOBAL_STATE gRecord;
std::atomic<Z_GLOBAL_STATE*> gRegistry{nullptr};

// Serialises installing, counting and forgetting the registry, so that one thread's last
// clean-up and another's first initialisation cannot interleave.
std::mutex gLifecycle;

void destroyDefaultMem(void* object) {
    zi_mem_forget_default(static_cast<Z_MEM*>(object));
    zi_mem_destroy(static_cast<Z_MEM*>(object));
}

void releaseLockSet(void* object) { zi_lockset_release(static_cast<Z_LOCKSET*>(object)); }

// Locking is switched on at the first initialisation: the factory stands at index 2,
// the registry gets its own lock and the process lock set stands at index 1. Contexts
// made afterwards get lock sets of their own from the same factory.
// The factory is recorded only once the registry's lock stands, so an initialisation whose
// lock could not be made tries again next time instead of running without one for good.
[[nodiscard]] int installLocking() {
    if (zi_global_get(ZI_GLOBAL_LOCK_FACTORY) != nullptr) return 0;
    const Z_LOCK_FACTORY* factory = zi_mutex_lock_factory();
    if (int rc = zi_global_control(ZI_GLOBAL_CTRL_LOCK_FACTORY, factory); rc != 0) return rc;
    zi_global_put(ZI_GLOBAL_LOCK_FACTORY, const_cast<Z_LOCK_FACTORY*>(factory), nullptr);
    auto* mem = static_cast<Z_MEM*>(zi_global_get(ZI_GLOBAL_DEFAULT_MEM));
    Z_LOCKSET* locks = nullptr;
    if (int rc = zi_lockset_new(mem, factory, &locks); rc != 0) return rc;
    if (locks == nullptr) return 0;  // a factory that makes no locks: nothing to lock with
    if (zi_global_put(ZI_GLOBAL_LOCKS, locks, releaseLockSet) != locks) zi_lockset_release(locks);
    return 0;
}

}  // namespace

Z_GLOBAL_STATE* zi_global_state() { return gRegistry.load(std::memory_order_acquire); }

void* zi_global_put(std::int32_t index, void* object, ZI_GLOBAL_CLEANUP cleanup) {
    Z_GLOBAL_STATE* state = zi_global_state();
    return state == nullptr ? nullptr : state->method->put(state, index, object, cleanup);
}

void* zi_global_get(std::int32_t index) {
    Z_GLOBAL_STATE* state = zi_global_state();
    return state == nullptr ? nullptr : state->method->get(state, index);
}

int zi_global_control(std::int32_t command, const void* argument) {
    Z_GLOBAL_STATE* state = zi_global_state();
    return state == nullptr ? Z_ERR_INIT_NOT_CALLED : state->method->control(state, command, argument);
}

Z_LOCKSET* zi_global_get_locks() { return static_cast<Z_LOCKSET*>(zi_global_get(ZI_GLOBAL_LOCKS)); }

int Z_GLOBAL_init() {
    Z_MEM* mem = nullptr;
    int rc = zi_mem_new_default(&mem);
    if (rc != 0) return rc;

    std::lock_guard guard(gLifecycle);
    Z_GLOBAL_STATE* state = zi_global_state();
    if (state == nullptr) {
        gRecord.method = &kRegistryMethod;
        gRecord.references = 0;
        gRecord.registered = 0;
        gRecord.lock = nullptr;
        gRecord.lockMem = nullptr;
        state = &gRecord;
        gRegistry.store(state, std::memory_order_release);
    }
    state->method->control(state, ZI_GLOBAL_CTRL_ADD_REF, nullptr);
    if (zi_global_put(ZI_GLOBAL_DEFAULT_MEM, mem, destroyDefaultMem) != mem) zi_mem_destroy(mem);
    if (int locked = installLocking(); locked != 0) {
        // A failed initialisation holds nothing: the reference taken above goes again.
        if (state->method->release(state) == 0) gRegistry.store(nullptr, std::memory_order_release);
        return locked;
    }
    zi_mem_refresh_default();
    return 0;
}

void Z_GLOBAL_cleanup() {
    std::lock_guard guard(gLifecycle);
    Z_GLOBAL_STATE* state = zi_global_state();
    if (state == nullptr) return;
    if (state->method->release(state) == 0) gRegistry.store(nullptr, std::memory_order_release);
}
