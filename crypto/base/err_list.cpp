/*
 * Makes coded error entries and keeps them in a growable array of pointers with one read position.
 * Each entry remembers the memory object it came from and is freed through it, which may differ
 * from the list's own. A successful push hands the entry to the list, which frees it on clear or
 * free; after a failed push it still belongs to the caller.
 */
#include "base/err_list.h"

#include "base/err_queue.h"
#include "base/status.h"

namespace {

constexpr std::int32_t kInitialCapacity = 4;

// Keeps the array and its capacity for reuse. The read position is left alone, so a caller that
// goes on using the list must reset it.
void freeEntries(Zi_ERR_LIST* list) {
    for (std::int32_t i = 0; i < list->count; ++i) zi_err_entry_free(list->entries[i]);
    list->count = 0;
}

}  // namespace

Zi_ERR_ENTRY* zi_err_entry_new(Z_MEM* mem, std::uint32_t library, std::uint32_t function, std::uint32_t reason,
                               const char* file, std::int32_t line) {
    if (mem == nullptr && zi_mem_get_default(&mem) != 0) return nullptr;
    void* block = nullptr;
    if (zi_mem_alloc(mem, sizeof(Zi_ERR_ENTRY), &block) != 0) return nullptr;
    auto* entry = static_cast<Zi_ERR_ENTRY*>(block);
    entry->mem = mem;
    // Library 0x0B, function 0x123 and reason 0x045 give 0x0B123045. A function wider than 12 bits
    // is cut by the mask instead of spilling into the library byte.
    entry->code = (library << 24) | ((function << 12) & 0xFFFFFFu) | (reason & 0xFFFu);
    entry->file = file;
    entry->line = line;
    return entry;
}

void zi_err_entry_free(Zi_ERR_ENTRY* entry) {
    if (entry != nullptr) zi_mem_free(entry->mem, entry);
}

int zi_err_entry_code(const Zi_ERR_ENTRY* entry, std::uint32_t* out) {
    if (entry == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    *out = entry->code;
    return 0;
}

int zi_err_entry_location(const Zi_ERR_ENTRY* entry, const char** file, std::int32_t* line) {
    if (entry == nullptr) return Z_ERR_NULL_ARG;
    if (file != nullptr) *file = entry->file;
    if (line != nullptr) *line = entry->line;
    return 0;
}

int zi_err_list_new(Z_MEM* mem, Zi_ERR_LIST** out) {
    if (out == nullptr) return Z_ERR_NULL_ARG;
    if (mem == nullptr) {
        int rc = zi_mem_get_default(&mem);
        if (rc != 0) return rc;
    }
    void* block = nullptr;
    // Zeroed memory gives the new list its count and read position of 0.
    int rc = zi_mem_alloc_zero(mem, sizeof(Zi_ERR_LIST), &block);
    if (rc != 0) return rc;
    auto* list = static_cast<Zi_ERR_LIST*>(block);
    void* entries = nullptr;
    if (zi_mem_alloc_zero(mem, kInitialCapacity * sizeof(Zi_ERR_ENTRY*), &entries) != 0) {
        zi_mem_free(mem, block);
        return Z_ERR_ALLOC_FAILURE;
    }
    list->mem = mem;
    list->capacity = kInitialCapacity;
    list->entries = static_cast<Zi_ERR_ENTRY**>(entries);
    *out = list;
    return 0;
}

int zi_err_list_free(Zi_ERR_LIST* list) {
    if (list == nullptr) return 0;
    freeEntries(list);
    zi_mem_free(list->mem, list->entries);
    // The list goes last, since its mem and entries fields are read for the free before.
    zi_mem_free(list->mem, list);
    return 0;
}

int zi_err_list_push(Zi_ERR_LIST* list, Zi_ERR_ENTRY* entry) {
    if (entry == nullptr) return Z_ERR_NULL_ARG;
    // Posted before the list is looked at, so the thread's queue gets the error even when the list
    // is null or cannot grow.
    zi_err_put(entry->code >> 24, (entry->code >> 12) & 0xFFFu, entry->code & 0xFFFu, entry->file, entry->line);
    if (list == nullptr) return Z_ERR_NULL_ARG;
    if (list->count == list->capacity) {
        void* block = list->entries;
        auto oldBytes = static_cast<std::uint32_t>(list->capacity * sizeof(Zi_ERR_ENTRY*));
        // The array doubles from 4 to 8 and so on; the list's fields change only after the growth
        // succeeded.
        if (zi_mem_realloc(list->mem, oldBytes, oldBytes * 2, &block) != 0) return Z_ERR_ALLOC_FAILURE;
        list->entries = static_cast<Zi_ERR_ENTRY**>(block);
        list->capacity *= 2;
    }
    list->entries[list->count++] = entry;
    return 0;
}

int zi_err_list_record(Zi_ERR_LIST* list, Z_MEM* mem, std::uint32_t library, std::uint32_t function,
                       std::uint32_t reason, const char* file, std::int32_t line) {
    Zi_ERR_ENTRY* entry = zi_err_entry_new(mem, library, function, reason, file, line);
    if (entry == nullptr) return Z_ERR_ALLOC_FAILURE;
    const int rc = zi_err_list_push(list, entry);
    // The queue took the code, file pointer and line, not the entry, so freeing it here leaves the
    // queue intact.
    if (rc != 0) zi_err_entry_free(entry);
    return rc;
}

Zi_ERR_ENTRY* zi_err_list_next(Zi_ERR_LIST* list, std::int32_t flags) {
    if (list == nullptr) return nullptr;
    // This flag wins over ZI_ERR_LIST_ADVANCE and leaves the read position where it was.
    if (flags & ZI_ERR_LIST_LAST) return list->count == 0 ? nullptr : list->entries[list->count - 1];
    if (list->position < 0 || list->position >= list->count) return nullptr;
    Zi_ERR_ENTRY* entry = list->entries[list->position];
    // Without the flag the same entry is returned again on the next call. It stays owned by the
    // list either way.
    if (flags & ZI_ERR_LIST_ADVANCE) ++list->position;
    return entry;
}

int zi_err_list_clear(Zi_ERR_LIST* list) {
    if (list == nullptr) return Z_ERR_NULL_ARG;
    freeEntries(list);
    list->position = 0;
    return 0;
}
