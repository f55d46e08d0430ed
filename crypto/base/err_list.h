#pragma once

// Error entries and error lists: the coded errors that certificates, requests, CRLs and
// crypto objects keep about themselves. Pushing an entry also posts it to the calling
// thread's error queue.

#include "base/mem.h"

#include <cstdint>

struct Zi_ERR_ENTRY {
    Z_MEM* mem;
    std::uint32_t code;  // (library << 24) | ((function << 12) & 0xFFFFFF) | (reason & 0xFFF)
    const char* file;    // kept, not copied
    std::int32_t line;
};

struct Zi_ERR_LIST {
    Z_MEM* mem;
    std::int32_t count;
    std::int32_t capacity;
    Zi_ERR_ENTRY** entries;
    std::int32_t position;  // read position of zi_err_list_next
};

// Flags of zi_err_list_next.
enum : std::int32_t {
    ZI_ERR_LIST_ADVANCE = 1,
    ZI_ERR_LIST_LAST = 2,
};

Zi_ERR_ENTRY* zi_err_entry_new(Z_MEM* mem, std::uint32_t library, std::uint32_t function, std::uint32_t reason,
                               const char* file, std::int32_t line);
void zi_err_entry_free(Zi_ERR_ENTRY* entry);
[[nodiscard]] int zi_err_entry_code(const Zi_ERR_ENTRY* entry, std::uint32_t* out);
[[nodiscard]] int zi_err_entry_location(const Zi_ERR_ENTRY* entry, const char** file, std::int32_t* line);

[[nodiscard]] int zi_err_list_new(Z_MEM* mem, Zi_ERR_LIST** out);
int zi_err_list_free(Zi_ERR_LIST* list);
[[nodiscard]] int zi_err_list_push(Zi_ERR_LIST* list, Zi_ERR_ENTRY* entry);
// The put-error operation every object with an error list offers: an entry made from `mem`
// (10005 when it cannot be) pushed onto `list`, which posts it to the thread's queue; an
// entry the list could not take is freed.
[[nodiscard]] int zi_err_list_record(Zi_ERR_LIST* list, Z_MEM* mem, std::uint32_t library, std::uint32_t function,
                                     std::uint32_t reason, const char* file, std::int32_t line);
Zi_ERR_ENTRY* zi_err_list_next(Zi_ERR_LIST* list, std::int32_t flags);
[[nodiscard]] int zi_err_list_clear(Zi_ERR_LIST* list);
