/*
 * Supplies a lock factory whose one callback serves two calls: given a null object it reports how
 * many bytes the requested kind of lock needs, and given memory it constructs the mutex there and
 * sets the lock's method table. Later commands reach mutexCallback or sharedCallback through that
 * table. The memory stays the caller's: the destroy commands end the mutex's lifetime but free
 * nothing.
 */
#include "base/mutex_lock_factory.h"

#include "base/status.h"

#include <atomic>
#include <mutex>
#include <new>
#include <shared_mutex>

namespace {

struct MutexLock {
    // Must stay the first member: the callbacks cast the Z_LOCK pointer straight to the whole
    // record.
    Z_LOCK head;
    std::mutex mutex;
};

struct SharedLock {
    Z_LOCK head;
    std::shared_mutex mutex;
    // Set while a writer holds the lock, so the single unlock command knows which
    // side to release: no reader can hold the lock at the same time as a writer.
    std::atomic<bool> writer;
};

[[nodiscard]] int mutexCallback(Z_LOCK* lock, std::int32_t command, void* argument) {
    auto* self = reinterpret_cast<MutexLock*>(lock);
    switch (command) {
    case ZI_LOCK_DESTROY:
        self->mutex.~mutex();
        return 0;
    case ZI_LOCK_RUN: {
        auto* record = static_cast<ZI_LOCK_ADD*>(argument);
        // Held until the function returns, so the function must not take this lock again:
        // std::mutex is not recursive.
        std::lock_guard guard(self->mutex);
        record->function(record);
        return 0;
    }
    case ZI_LOCK_UNLOCK:
        self->mutex.unlock();
        return 0;
    case ZI_LOCK_LOCK:
        self->mutex.lock();
        return 0;
    default:
        return Z_ERR_NOT_SUPPORTED;
    }
}

[[nodiscard]] int sharedCallback(Z_LOCK* lock, std::int32_t command, void*) {
    auto* self = reinterpret_cast<SharedLock*>(lock);
    switch (command) {
    case ZI_RWLOCK_DESTROY:
        self->mutex.~shared_mutex();
        return 0;
    case ZI_RWLOCK_UNLOCK:
        if (self->writer.load(std::memory_order_relaxed)) {
            // Cleared while the lock is still held: after unlock, a new writer could already have
            // set the flag, and a late clear would send its unlock down the shared branch.
            self->writer.store(false, std::memory_order_relaxed);
            self->mutex.unlock();
        } else {
            self->mutex.unlock_shared();
        }
        return 0;
    case ZI_RWLOCK_WRITE:
        self->mutex.lock();
        // Set only once the lock is held; any earlier, a reader still inside would unlock the
        // wrong side.
        self->writer.store(true, std::memory_order_relaxed);
        return 0;
    case ZI_RWLOCK_READ:
        self->mutex.lock_shared();
        return 0;
    default:
        return Z_ERR_NOT_SUPPORTED;
    }
}

constexpr Z_LOCK_METHOD kMutexMethod = {nullptr, mutexCallback};
constexpr Z_LOCK_METHOD kSharedMethod = {nullptr, sharedCallback};

[[nodiscard]] int factoryCallback(std::int32_t command, void*, std::uint32_t* size, Z_LOCK* object) {
    // Required even on the constructing call, which does not write it.
    if (size == nullptr) return Z_ERR_NULL_ARG;
    switch (command) {
    case ZI_FACTORY_LOCK:
        if (object == nullptr) {
            *size = sizeof(MutexLock);
            return 0;
        }
        new (&reinterpret_cast<MutexLock*>(object)->mutex) std::mutex();
        object->method = &kMutexMethod;
        return 0;
    case ZI_FACTORY_RWLOCK:
        if (object == nullptr) {
            *size = sizeof(SharedLock);
            return 0;
        }
        new (&reinterpret_cast<SharedLock*>(object)->mutex) std::shared_mutex();
        new (&reinterpret_cast<SharedLock*>(object)->writer) std::atomic<bool>(false);
        object->method = &kSharedMethod;
        return 0;
    default:
        return Z_ERR_NOT_SUPPORTED;
    }
}

constexpr Z_LOCK_FACTORY kFactory = {nullptr, factoryCallback, nullptr};

}  // namespace

const Z_LOCK_FACTORY* zi_mutex_lock_factory() { return &kFactory; }
