#pragma once

// The per-thread error queue: every thread that records an error gets a ring of the 16
// newest packed codes with their source places, kept in a hash table keyed by thread id
// that stands at registry index 7.

#include "base/hash_table.h"
#include "base/mem.h"

#include <cstdint>

inline constexpr int ZI_ERR_QUEUE_SIZE = 16;

struct Z_ERR_STATE {
    std::int32_t threadId;
    std::uint32_t codes[ZI_ERR_QUEUE_SIZE];
    void* data[ZI_ERR_QUEUE_SIZE];
    std::int32_t dataFlags[ZI_ERR_QUEUE_SIZE];  // bit 0: data is owned, freed when overwritten
    const char* files[ZI_ERR_QUEUE_SIZE];
    std::int32_t lines[ZI_ERR_QUEUE_SIZE];
    std::int32_t head;  // newest entry
    std::int32_t tail;  // moves on when the ring is full
    Z_MEM* mem;
};

// (library & 0xFF) << 24 | (function & 0xFFF) << 12 | (reason & 0xFFF)
std::uint32_t zi_err_pack(std::uint32_t library, std::uint32_t function, std::uint32_t reason);

// Records an error for the calling thread; never fails. The file name is kept from the
// character after its last backslash.
void zi_err_put(std::uint32_t library, std::uint32_t function, std::uint32_t reason, const char* file,
                std::int32_t line);

// The calling thread's state, made on first use; a shared fallback state when no
// default memory object exists or memory fails.
Z_ERR_STATE* zi_err_thread_state();
// The state every thread shares when its own cannot be made.
Z_ERR_STATE* zi_err_fallback_state();

// A table of thread states over `mem`, keyed by thread id (hash: id times 13).
ZI_HASH_TABLE* zi_err_table_new(Z_MEM* mem);
ZI_HASH_TABLE* zi_err_state_get();
ZI_HASH_TABLE* zi_err_state_put(ZI_HASH_TABLE* table);
void zi_err_state_free(Z_ERR_STATE* state);
// Removes and frees a thread's state (0 = the calling thread).
void zi_err_state_remove(std::int32_t threadId);
// Registry clean-up of the error table.
void zi_err_table_cleanup(void* table);

// The same operations under the names the certificate objects' error lists use, and the
// table's hash (the thread id times 13) and comparison (the ids' difference, 0 when equal).
void zi_err_state_remove_thread(std::int32_t threadId);
void zi_err_state_cleanup(void* table);
std::uint32_t zi_err_state_hash(std::int32_t threadId);
std::int32_t zi_err_state_cmp(std::int32_t a, std::int32_t b);
