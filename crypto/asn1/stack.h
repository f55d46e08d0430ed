#pragma once

// Pointer stack: a growable array of pointers that can be sorted by a compare function
// and searched.

#include "ZEL/Scoped.h"
#include "base/mem.h"

#include <cstdint>

// Standard sort-compare form: two pointers to element slots; negative, zero or positive.
using ZI_STACK_COMPARE = int (*)(const void* a, const void* b);
using ZI_STACK_FREE = void (*)(void* element);
using ZI_STACK_FREE_ARG = void (*)(void* argument, void* element);

struct Z_STACK {
    std::int32_t count;
    void** data;
    std::int32_t sorted;    // 1 after sorting by the compare function, 0 after any change
    std::int32_t capacity;  // 40 at creation, doubles
    ZI_STACK_COMPARE compare;
    Z_MEM* mem;
};

Z_STACK* zi_stack_new(Z_MEM* mem, ZI_STACK_COMPARE compare);
int zi_stack_create(Z_MEM* mem, Z_STACK** out);
std::int32_t zi_stack_insert(Z_STACK* stack, void* pointer, std::int32_t position);
std::int32_t zi_stack_push(Z_STACK* stack, void* pointer);
void* zi_stack_set(Z_STACK* stack, std::int32_t index, void* pointer);
void* zi_stack_delete(Z_STACK* stack, std::int32_t index);
void* zi_stack_delete_ptr(Z_STACK* stack, const void* pointer);
void* zi_stack_last(Z_STACK* stack);
std::int32_t zi_stack_find(Z_STACK* stack, const void* key);
std::int32_t zi_stack_find_first(const Z_STACK* stack, const void* key);
void zi_stack_reset(Z_STACK* stack);
void zi_stack_clear(Z_STACK* stack, ZI_STACK_FREE free);
void zi_stack_free_items(Z_STACK* stack, void* argument, ZI_STACK_FREE_ARG free);
void zi_stack_free(Z_STACK* stack);
ZEL_DELETER(Z_STACK, zi_stack_free);
void zi_stack_pop_free(Z_STACK* stack, ZI_STACK_FREE free);
void zi_stack_pop_free_with_arg(Z_STACK* stack, void* argument, ZI_STACK_FREE_ARG free);
