#pragma once

// Pluggable locking. A lock factory makes lock objects and read-write locks; a lock set
// holds 26 numbered locks made on demand from its factory. Without a factory nothing is
// made and every lock call does nothing, so counters then change without protection.

#include "base/mem.h"

#include <atomic>
#include <cstdint>

struct Z_LOCK;

// Lock commands.
enum : std::int32_t {
    ZI_LOCK_DESTROY = 1,
    ZI_LOCK_RUN = 2,  // run a ZI_LOCK_ADD record's function under the lock
    ZI_LOCK_UNLOCK = 3,
    ZI_LOCK_LOCK = 4,
    ZI_RWLOCK_DESTROY = 101,
    ZI_RWLOCK_UNLOCK = 102,
    ZI_RWLOCK_WRITE = 103,
    ZI_RWLOCK_READ = 104,
};

// Factory commands.
enum : std::int32_t {
    ZI_FACTORY_LOCK = 1,
    ZI_FACTORY_RWLOCK = 2,
};

struct Z_LOCK_METHOD {
    const void* reserved;
    int (*callback)(Z_LOCK* lock, std::int32_t command, void* argument);
};

// A lock or read-write lock; the factory's own data follows these fields.
struct Z_LOCK {
    std::int32_t references;
    const Z_LOCK_METHOD* method;
    Z_MEM* mem;
};
using Z_RWLOCK = Z_LOCK;

// Argument of ZI_LOCK_RUN: the function adds delta to *counter and stores the new value.
struct ZI_LOCK_ADD {
    void (*function)(ZI_LOCK_ADD* record);
    std::int32_t* counter;
    std::int32_t delta;
    std::int32_t result;
};

// Command 1 or 2; called with a null object to ask the size (written to *size), then
// with the zero-filled block of that size to initialise it.
struct Z_LOCK_FACTORY {
    const void* reserved;
    int (*callback)(std::int32_t command, void* user, std::uint32_t* size, Z_LOCK* object);
    void* user;
};

inline constexpr int ZI_LOCKSET_SIZE = 26;

// Numbered locks of a lock set.
enum : int {
    ZI_LOCK_SET = 0,
    ZI_LOCK_CR_CTX_REFS = 1,
    ZI_LOCK_LIB_CTX_REFS = 3,
    ZI_LOCK_LIB_CTX_STATE = 4,
    ZI_LOCK_CR_CTX_RANDOM = 7,
    ZI_LOCK_CR_REFS = 8,
    ZI_LOCK_PKEY_CTX_REFS = 9,
    ZI_LOCK_ERR_TABLE = 12,
};

struct Z_LOCKSET {
    std::int32_t references;
    Z_MEM* mem;
    const Z_LOCK_FACTORY* factory;
    std::int32_t count;  // 26
    // Made lazily under lock 0 but read without it, hence atomic.
    std::atomic<Z_LOCK*> locks[ZI_LOCKSET_SIZE];
};

[[nodiscard]] int zi_lock_new(const Z_LOCK_FACTORY* factory, Z_MEM* mem, Z_LOCK** out);
void zi_lock_release(Z_LOCK* lock);
void zi_lock_lock(Z_LOCK* lock);
void zi_lock_unlock(Z_LOCK* lock);
std::int32_t zi_lock_add(Z_LOCK* lock, std::int32_t* counter, std::int32_t delta);

[[nodiscard]] int zi_lockset_new(Z_MEM* mem, const Z_LOCK_FACTORY* factory, Z_LOCKSET** out);
void zi_lockset_reference(Z_LOCKSET* set);
void zi_lockset_release(Z_LOCKSET* set);
Z_LOCK* zi_lockset_get_lock(Z_LOCKSET* set, int n);
void zi_lockset_lock(Z_LOCKSET* set, int n);
void zi_lockset_unlock(Z_LOCKSET* set, int n);
std::int32_t zi_lockset_add(Z_LOCKSET* set, int n, std::int32_t* counter, std::int32_t delta);
[[nodiscard]] int zi_lockset_new_lock(Z_LOCKSET* set, Z_MEM* mem, Z_LOCK** out);

[[nodiscard]] int zi_rwlock_new(Z_LOCKSET* set, Z_MEM* mem, Z_RWLOCK** out);
void zi_rwlock_release(Z_RWLOCK* lock);
void zi_rwlock_write_lock(Z_RWLOCK* lock);
void zi_rwlock_read_lock(Z_RWLOCK* lock);
void zi_rwlock_unlock(Z_RWLOCK* lock);

// Holds a lock, or one numbered lock of a lock set, for the guard's scope: released on every
// way out, a throw from a callback included. The lock set's lock is taken once and that same
// lock released, so the guard never unlocks a lock it did not take. Without a factory the
// lock is null and the guard does nothing, like the calls it wraps.
class ZiLockGuard {
public:
    explicit ZiLockGuard(Z_LOCK* lock) : lock_(lock) { zi_lock_lock(lock_); }
    ZiLockGuard(Z_LOCKSET* set, int n) : ZiLockGuard(zi_lockset_get_lock(set, n)) {}
    ~ZiLockGuard() { zi_lock_unlock(lock_); }
    ZiLockGuard(const ZiLockGuard&) = delete;
    ZiLockGuard& operator=(const ZiLockGuard&) = delete;

private:
    Z_LOCK* lock_;
};
