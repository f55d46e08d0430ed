// The scratch list of the key encoders.

#include "keys/scratch_list.h"

#include <cstring>

namespace {

constexpr std::uint32_t kGrowth = 10;

// Makes room for ten more entries than are in use: the first call takes capacity from 0 to 10, the
// next from 10 to 20. The new array is filled before the old one goes, so a failed allocation
// leaves the list as it was.
[[nodiscard]] int grow(Z_SCRATCH_LIST* list) {
    const std::uint32_t capacity = list->count + kGrowth;
    void* room = nullptr;
    if (zi_mem_alloc_zero(list->mem, capacity * static_cast<std::uint32_t>(sizeof(Z_SCRATCH_ENTRY)), &room) != 0) {
        return ZI_SCRATCH_NO_MEMORY;
    }
    auto* entries = static_cast<Z_SCRATCH_ENTRY*>(room);
    if (list->entries != nullptr) {
        std::memcpy(entries, list->entries, list->count * sizeof(Z_SCRATCH_ENTRY));
        // No wipe is needed here, since the array holds only pointers and lengths, not the
        // buffers' contents.
        zi_mem_free(list->mem, list->entries);
    }
    list->entries = entries;
    list->capacity = capacity;
    return 0;
}

}  // namespace

void zi_scratch_init(Z_MEM* mem, Z_SCRATCH_LIST* list) { *list = {0, 0, nullptr, mem}; }

// The list owns the buffer from here on, so add each buffer only once, or the release would free
// it twice.
int zi_scratch_add(Z_SCRATCH_LIST* list, void** buffer, std::uint32_t length) {
    if (list->count == list->capacity && grow(list) != 0) {
        zi_mem_free_wipe(list->mem, *buffer, length);
        *buffer = nullptr;
        return ZI_SCRATCH_NO_MEMORY;
    }
    list->entries[list->count++] = {*buffer, length, nullptr};
    return 0;
}

int zi_scratch_alloc(Z_SCRATCH_LIST* list, void** buffer, std::uint32_t length) {
    void* room = nullptr;
    // A length of 0 still gets a one-byte block, so the caller receives a real pointer, while the
    // entry records length 0.
    if (zi_mem_alloc(list->mem, length == 0 ? 1 : length, &room) != 0) return ZI_SCRATCH_NO_MEMORY;
    *buffer = room;
    return zi_scratch_add(list, buffer, length);
}

void zi_scratch_release(Z_SCRATCH_LIST* list) {
    for (std::uint32_t i = 0; i < list->count; ++i) {
        Z_SCRATCH_ENTRY& entry = list->entries[i];
        if (entry.buffer == nullptr) continue;
        if (entry.release != nullptr) {
            entry.release(entry.buffer);
        } else {
            zi_mem_free_wipe(list->mem, entry.buffer, entry.length);
        }
        entry.buffer = nullptr;
    }
    // With the counts at zero and the array pointer null, the list can be filled again or released
    // a second time.
    list->count = 0;
    list->capacity = 0;
    if (list->entries != nullptr) zi_mem_free(list->mem, list->entries);
    list->entries = nullptr;
}
