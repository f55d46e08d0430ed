/*
 * Routes each recorded error into a ring that belongs to the calling thread, creating that ring
 * and the table holding it on first need. The table is looked up and changed under
 * ZI_LOCK_ERR_TABLE, while a thread writes its own ring without a lock. When a ring cannot be made
 * or stored, the error goes to one static ring that threads share under a mutex.
 */
#include "base/err_queue.h"

#include "base/global.h"
#include "base/lock.h"
#include "base/thread_id.h"

#include <cstring>
#include <mutex>

namespace {

Z_ERR_STATE gFallback;
// The fallback state is the one state several threads may share; its writers take turns.
std::mutex gFallbackWriters;

std::uint32_t hashThread(const void* data) {
    return zi_err_state_hash(static_cast<const Z_ERR_STATE*>(data)->threadId);
}

int compareThread(const void* a, const void* b) {
    return zi_err_state_cmp(static_cast<const Z_ERR_STATE*>(a)->threadId,
                            static_cast<const Z_ERR_STATE*>(b)->threadId);
}

const char* baseName(const char* file) {
    if (file == nullptr) return nullptr;
    // Only backslashes count, so a path with forward slashes is kept whole. The result points into
    // the caller's string, which must outlive the queue entry.
    const char* slash = std::strrchr(file, '\\');
    return slash == nullptr ? file : slash + 1;
}

Z_ERR_STATE* newState(Z_MEM* mem, std::int32_t threadId) {
    void* block = nullptr;
    // Zeroed memory matters: record and zi_err_state_free read the data pointers and flags of
    // slots never written.
    if (zi_mem_alloc_zero(mem, sizeof(Z_ERR_STATE), &block) != 0) return nullptr;
    auto* state = static_cast<Z_ERR_STATE*>(block);
    state->threadId = threadId;
    state->head = 0;
    state->tail = 0;
    state->mem = mem;
    return state;
}

void record(Z_ERR_STATE* state, std::uint32_t code, const char* file, std::int32_t line) {
    // The head moves before the write, so the first error lands in slot 1. The sixteenth wraps to
    // slot 0, meets the tail there and pushes it to 1.
    int head = (state->head + 1) % ZI_ERR_QUEUE_SIZE;
    state->head = head;
    if (head == state->tail) state->tail = (state->tail + 1) % ZI_ERR_QUEUE_SIZE;
    state->codes[head] = code;
    state->files[head] = file;
    state->lines[head] = line;
    if (state->data[head] != nullptr && (state->dataFlags[head] & 1)) {
        zi_mem_free(state->mem, state->data[head]);
        // Cleared so that freeing the state later does not free the same data again.
        state->data[head] = nullptr;
    }
    state->dataFlags[head] = 0;
}

void freeStateOfTable(void* data, void*) { zi_err_state_free(static_cast<Z_ERR_STATE*>(data)); }

}  // namespace

std::uint32_t zi_err_pack(std::uint32_t library, std::uint32_t function, std::uint32_t reason) {
    // Each field is cut to its width, so a reason of 0x1005 packs as 0x005 and leaves the function
    // bits alone.
    return ((library & 0xFFu) << 24) | ((function & 0xFFFu) << 12) | (reason & 0xFFFu);
}

Z_ERR_STATE* zi_err_fallback_state() { return &gFallback; }

ZI_HASH_TABLE* zi_err_table_new(Z_MEM* mem) { return zi_hash_table_new(mem, hashThread, compareThread); }

ZI_HASH_TABLE* zi_err_state_get() { return static_cast<ZI_HASH_TABLE*>(zi_global_get(ZI_GLOBAL_ERR_TABLE)); }

ZI_HASH_TABLE* zi_err_state_put(ZI_HASH_TABLE* table) {
    // Registers the clean-up along with the table. Callers go on with the returned table, which
    // need not be the one they passed.
    return static_cast<ZI_HASH_TABLE*>(zi_global_put(ZI_GLOBAL_ERR_TABLE, table, zi_err_table_cleanup));
}

Z_ERR_STATE* zi_err_thread_state() {
    Z_LOCKSET* locks = zi_global_get_locks();
    // A whole state serves as the lookup key, but hash and comparison read only its threadId.
    Z_ERR_STATE key{};
    key.threadId = zi_thread_id();

    {
        ZiLockGuard held(locks, ZI_LOCK_ERR_TABLE);
        auto* found = static_cast<Z_ERR_STATE*>(zi_hash_table_lookup(zi_err_state_get(), &key));
        // The pointer is used after the lock is dropped, so a state must not be removed while its
        // thread may still record.
        if (found != nullptr) return found;
    }

    Z_ERR_STATE* state = nullptr;
    Z_ERR_STATE* replaced = nullptr;
    bool stored = false;
    {
        ZiLockGuard held(locks, ZI_LOCK_ERR_TABLE);
        Z_MEM* mem = nullptr;
        if (zi_mem_get_default(&mem) != 0) return &gFallback;
        // Read again because another thread may have registered a table since the first lock was
        // released.
        ZI_HASH_TABLE* table = zi_err_state_get();
        if (table == nullptr) {
            ZI_HASH_TABLE* made = zi_err_table_new(mem);
            if (made != nullptr) {
                table = zi_err_state_put(made);
                // Another table stands in the registry, or none does, so the one made here is
                // dropped.
                if (table != made) zi_hash_table_clear(made);
            }
        }
        state = table != nullptr ? newState(mem, key.threadId) : nullptr;
        if (state == nullptr) return &gFallback;
        replaced = static_cast<Z_ERR_STATE*>(zi_hash_table_insert(table, state));
        // The table's contents decide whether the state was stored: a failed growth of the bucket
        // array counts as an error of the table, yet the insert that follows it still succeeds,
        // and freeing a stored state would leave the table pointing at freed memory.
        stored = zi_hash_table_lookup(table, &key) == state;
    }
    if (!stored) {
        // Freed after the lock is released; the table does not hold this state.
        zi_err_state_free(state);
        return &gFallback;
    }
    zi_err_state_free(replaced);
    return state;
}

void zi_err_put(std::uint32_t library, std::uint32_t function, std::uint32_t reason, const char* file,
                std::int32_t line) {
    const char* base = baseName(file);
    Z_ERR_STATE* state = zi_err_thread_state();
    std::uint32_t code = zi_err_pack(library, function, reason);
    if (state == &gFallback) {
        std::lock_guard guard(gFallbackWriters);
        record(state, code, base, line);
        return;
    }
    record(state, code, base, line);
}

void zi_err_state_free(Z_ERR_STATE* state) {
    // The fallback state is static and did not come from a memory object, so it must not be freed.
    if (state == nullptr || state == &gFallback) return;
    for (int i = 0; i < ZI_ERR_QUEUE_SIZE; ++i) {
        if (state->data[i] != nullptr && (state->dataFlags[i] & 1)) {
            zi_mem_free(state->mem, state->data[i]);
            state->data[i] = nullptr;
        }
        state->dataFlags[i] = 0;
    }
    zi_mem_free(state->mem, state);
}

void zi_err_state_remove(std::int32_t threadId) {
    Z_ERR_STATE key{};
    key.threadId = threadId != 0 ? threadId : zi_thread_id();
    Z_LOCKSET* locks = zi_global_get_locks();
    Z_ERR_STATE* state = nullptr;
    {
        ZiLockGuard held(locks, ZI_LOCK_ERR_TABLE);
        // Taken out of the table under the lock and freed after it, so no lookup can find a freed
        // state.
        state = static_cast<Z_ERR_STATE*>(zi_hash_table_delete(zi_err_state_get(), &key));
    }
    zi_err_state_free(state);
}

void zi_err_table_cleanup(void* object) {
    // Comes before the guard below because it takes the same lock itself.
    zi_err_state_remove(0);
    auto* table = static_cast<ZI_HASH_TABLE*>(object);
    if (table == nullptr) return;
    Z_LOCKSET* locks = zi_global_get_locks();
    ZiLockGuard held(locks, ZI_LOCK_ERR_TABLE);
    // The states of threads that never removed their own go with the table; otherwise
    // they would outlive the memory object they came from.
    zi_hash_table_walk(table, freeStateOfTable, nullptr);
    zi_hash_table_clear(table);
}

std::uint32_t zi_err_state_hash(std::int32_t threadId) {
    constexpr std::uint32_t kSpread = 13;
    // The unsigned product wraps instead of overflowing: id 100 hashes to 1300, and a negative id
    // is also well defined.
    return static_cast<std::uint32_t>(threadId) * kSpread;
}

std::int32_t zi_err_state_cmp(std::int32_t a, std::int32_t b) {
    // Wrapping subtraction: zero exactly when the ids are equal, never an overflow.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

void zi_err_state_remove_thread(std::int32_t threadId) { zi_err_state_remove(threadId); }

void zi_err_state_cleanup(void* table) { zi_err_table_cleanup(table); }
