#pragma once

// The scratch list: the temporary buffers of one encoding or decoding run, gathered so that a
// single call at the end wipes and frees them all, whatever way the run took. The list lives
// in the caller's work record; only its entry array and the buffers are allocated.

#include "base/mem.h"

#include <cstdint>

struct Z_SCRATCH_ENTRY {
    void* buffer;
    std::uint32_t length;
    void (*release)(void* buffer);  // null: wiped over its length and freed through the list's memory
};

struct Z_SCRATCH_LIST {
    std::uint32_t count;
    std::uint32_t capacity;
    Z_SCRATCH_ENTRY* entries;
    Z_MEM* mem;
};

// Code of a failed allocation; callers turn it into the toolkit's codes.
inline constexpr int ZI_SCRATCH_NO_MEMORY = 518;

void zi_scratch_init(Z_MEM* mem, Z_SCRATCH_LIST* list);
// A new buffer of `length` bytes from the list's memory, appended to the list.
[[nodiscard]] int zi_scratch_alloc(Z_SCRATCH_LIST* list, void** buffer, std::uint32_t length);
// Appends a buffer of the list's memory. When the list cannot grow, the buffer is wiped and
// freed at once and *buffer becomes null.
[[nodiscard]] int zi_scratch_add(Z_SCRATCH_LIST* list, void** buffer, std::uint32_t length);
// Wipes and frees every buffer (or hands it to its release callback) and the entry array.
void zi_scratch_release(Z_SCRATCH_LIST* list);
