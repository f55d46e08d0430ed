/*
 * Builds locks, read-write locks and numbered lock sets on the commands that a factory's objects
 * answer. Locks and sets carry a reference count and the memory object they came from, and the
 * last release frees their block. A set makes lock 0 at once, because that lock guards the set's
 * count and the making of its other locks. A missing factory yields null locks with a success
 * code, and the calls on them skip the locking.
 */
#include "base/lock.h"

#include "base/status.h"

#include <new>

namespace {

void addToCounter(ZI_LOCK_ADD* record) {
    *record->counter += record->delta;
    record->result = *record->counter;
}

[[nodiscard]] int send(Z_LOCK* lock, std::int32_t command, void* argument = nullptr) {
    return lock->method->callback(lock, command, argument);
}

// Taking, dropping and destroying a lock have no way to report a refusal (the lock calls
// answer nothing): a factory's lock that refuses one has nothing left to fall back on.
void sendCommand(Z_LOCK* lock, std::int32_t command) { static_cast<void>(send(lock, command)); }

// Drops one reference while holding the lock itself (take and drop are the kind's own
// commands); the last reference destroys the lock and frees its block.
void releaseReference(Z_LOCK* lock, std::int32_t take, std::int32_t drop, std::int32_t destroy) {
    if (lock == nullptr) return;
    sendCommand(lock, take);
    // The count is copied while the lock is held, because after the drop another holder may
    // release the lock and free it. Dropping comes before destroying, so the factory is not asked
    // to destroy a lock still held here.
    std::int32_t left = --lock->references;
    sendCommand(lock, drop);
    if (left != 0) return;
    sendCommand(lock, destroy);
    zi_mem_free(lock->mem, lock);
}

// Asks the factory for the size of an object of the given kind, then initialises a
// zero-filled block of that size.
[[nodiscard]] int makeFromFactory(const Z_LOCK_FACTORY* factory, std::int32_t kind, Z_MEM* mem, Z_LOCK** out) {
    std::uint32_t size = 0;
    int rc = factory->callback(kind, factory->user, &size, nullptr);
    if (rc != 0) return rc;
    // The Z_LOCK fields are written below, so a smaller block would be overrun.
    if (size < sizeof(Z_LOCK)) return Z_ERR_BAD_LENGTH;
    void* block = nullptr;
    rc = zi_mem_alloc_zero(mem, size, &block);
    if (rc != 0) return rc;
    auto* lock = static_cast<Z_LOCK*>(block);
    // The callback must set method, which nothing here fills in and which send calls through.
    // references and mem are written only after it returns.
    rc = factory->callback(kind, factory->user, &size, lock);
    if (rc != 0) {
        zi_mem_free(mem, block);
        return rc;
    }
    lock->references = 1;
    lock->mem = mem;
    *out = lock;
    return 0;
}

}  // namespace

int zi_lock_new(const Z_LOCK_FACTORY* factory, Z_MEM* mem, Z_LOCK** out) {
    if (mem == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    *out = nullptr;
    if (factory == nullptr) return 0;
    return makeFromFactory(factory, ZI_FACTORY_LOCK, mem, out);
}

void zi_lock_release(Z_LOCK* lock) { releaseReference(lock, ZI_LOCK_LOCK, ZI_LOCK_UNLOCK, ZI_LOCK_DESTROY); }

void zi_lock_lock(Z_LOCK* lock) {
    if (lock != nullptr) sendCommand(lock, ZI_LOCK_LOCK);
}

void zi_lock_unlock(Z_LOCK* lock) {
    if (lock != nullptr) sendCommand(lock, ZI_LOCK_UNLOCK);
}

std::int32_t zi_lock_add(Z_LOCK* lock, std::int32_t* counter, std::int32_t delta) {
    if (lock == nullptr) return *counter += delta;
    ZI_LOCK_ADD record{addToCounter, counter, delta, 0};
    // A callback that answers non-zero must not have run the record, or the delta would count
    // twice.
    if (send(lock, ZI_LOCK_RUN, &record) != 0) {
        // A lock that will not run the record must not leave the count unchanged and answer
        // 0, which reads as "no reference left": add under its plain lock instead.
        sendCommand(lock, ZI_LOCK_LOCK);
        addToCounter(&record);
        sendCommand(lock, ZI_LOCK_UNLOCK);
    }
    return record.result;
}

int zi_lockset_new(Z_MEM* mem, const Z_LOCK_FACTORY* factory, Z_LOCKSET** out) {
    if (mem == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    *out = nullptr;
    if (factory == nullptr) return 0;
    void* block = nullptr;
    int rc = zi_mem_alloc_zero(mem, sizeof(Z_LOCKSET), &block);
    if (rc != 0) return rc;
    // Constructs the atomic slots in the raw block, each holding null until its lock is made.
    auto* set = new (block) Z_LOCKSET{};
    set->references = 1;
    set->mem = mem;
    set->factory = factory;
    set->count = ZI_LOCKSET_SIZE;
    Z_LOCK* guard = nullptr;
    rc = zi_lock_new(factory, mem, &guard);
    if (rc != 0) {
        zi_mem_free(mem, block);
        return rc;
    }
    set->locks[ZI_LOCK_SET].store(guard, std::memory_order_release);
    *out = set;
    return 0;
}

void zi_lockset_reference(Z_LOCKSET* set) {
    if (set == nullptr) return;
    zi_lock_add(set->locks[ZI_LOCK_SET].load(std::memory_order_acquire), &set->references, 1);
}

void zi_lockset_release(Z_LOCKSET* set) {
    if (set == nullptr) return;
    // zi_lock_add returns the new count, so only the caller that brings it to 0 goes on to tear
    // the set down.
    if (zi_lock_add(set->locks[ZI_LOCK_SET].load(std::memory_order_acquire), &set->references, -1) != 0) {
        return;
    }
    // Counts down so that lock 0 goes last.
    for (int n = ZI_LOCKSET_SIZE - 1; n >= 0; --n) {
        zi_lock_release(set->locks[n].exchange(nullptr, std::memory_order_acq_rel));
    }
    zi_mem_free(set->mem, set);
}

// The first load avoids lock 0 once a lock exists; its acquire pairs with the release store below,
// so a reader sees an initialised lock. The second load, under lock 0, catches a lock another
// thread made meanwhile. A caller holding lock 0 must not ask for a lock not yet made, since this
// path takes lock 0 itself. If making the lock fails, the answer is null.
Z_LOCK* zi_lockset_get_lock(Z_LOCKSET* set, int n) {
    if (set == nullptr || n < 0 || n >= ZI_LOCKSET_SIZE) return nullptr;
    Z_LOCK* lock = set->locks[n].load(std::memory_order_acquire);
    if (lock != nullptr || n == ZI_LOCK_SET) return lock;
    ZiLockGuard held(set->locks[ZI_LOCK_SET].load(std::memory_order_acquire));
    lock = set->locks[n].load(std::memory_order_acquire);
    if (lock == nullptr && zi_lock_new(set->factory, set->mem, &lock) == 0) {
        set->locks[n].store(lock, std::memory_order_release);
    }
    return lock;
}

void zi_lockset_lock(Z_LOCKSET* set, int n) { zi_lock_lock(zi_lockset_get_lock(set, n)); }

// Reads the slot directly, so that unlocking never makes a lock.
void zi_lockset_unlock(Z_LOCKSET* set, int n) {
    if (set == nullptr || n < 0 || n >= ZI_LOCKSET_SIZE) return;
    zi_lock_unlock(set->locks[n].load(std::memory_order_acquire));
}

// A null set or a number out of range gives a null lock, and the counter is then changed without
// protection.
std::int32_t zi_lockset_add(Z_LOCKSET* set, int n, std::int32_t* counter, std::int32_t delta) {
    return zi_lock_add(zi_lockset_get_lock(set, n), counter, delta);
}

// A null set answers 0 without touching *out, so callers should set their pointer to null first;
// zi_rwlock_new does the same.
int zi_lockset_new_lock(Z_LOCKSET* set, Z_MEM* mem, Z_LOCK** out) {
    if (set == nullptr) return 0;
    return zi_lock_new(set->factory, mem != nullptr ? mem : set->mem, out);
}

int zi_rwlock_new(Z_LOCKSET* set, Z_MEM* mem, Z_RWLOCK** out) {
    if (set == nullptr) return 0;
    if (out == nullptr) return Z_ERR_NULL_ARG;
    *out = nullptr;
    if (set->factory == nullptr) return 0;
    return makeFromFactory(set->factory, ZI_FACTORY_RWLOCK, mem != nullptr ? mem : set->mem, out);
}

// The count changes under the write side, because readers could hold the lock together.
void zi_rwlock_release(Z_RWLOCK* lock) {
    releaseReference(lock, ZI_RWLOCK_WRITE, ZI_RWLOCK_UNLOCK, ZI_RWLOCK_DESTROY);
}

void zi_rwlock_write_lock(Z_RWLOCK* lock) {
    if (lock != nullptr) sendCommand(lock, ZI_RWLOCK_WRITE);
}

void zi_rwlock_read_lock(Z_RWLOCK* lock) {
    if (lock != nullptr) sendCommand(lock, ZI_RWLOCK_READ);
}

void zi_rwlock_unlock(Z_RWLOCK* lock) {
    if (lock != nullptr) sendCommand(lock, ZI_RWLOCK_UNLOCK);
}
