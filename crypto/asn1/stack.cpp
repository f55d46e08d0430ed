/*
 * Keeps caller-owned pointers in one growable slot array, taken with its record from a single
 * memory object that also serves growth and release. Insertions go through one routine that makes
 * room first, and changes to the contents drop the sorted mark. The search with a compare function
 * sorts the array in place when that mark is missing, so positions obtained earlier may no longer
 * hold afterwards. Elements are released only through a callback given to the clearing functions;
 * freeing the stack alone leaves them alone.
 */
#include "asn1/stack.h"

#include "base/mem.h"
#include "base/status.h"

#include <cstdlib>

namespace {

constexpr std::int32_t kInitialSlots = 40;

// Doubles the slot array when the next insertion would fill it.
bool makeRoom(Z_STACK* stack) {
    // One slot stays spare: with 40 slots, the insertion that finds 39 elements already grows the
    // array to 80.
    if (stack->count + 1 < stack->capacity) return true;
    // Keeps the doubled byte size within 31 bits, so the 32-bit sizes below cannot wrap.
    if (stack->capacity > 0x3FFFFFFF / static_cast<std::int32_t>(sizeof(void*))) return false;
    auto oldSize = static_cast<std::uint32_t>(stack->capacity * sizeof(void*));
    void* block = stack->data;
    // The record is updated only after success, so a failed growth leaves its pointer and capacity
    // as they were.
    if (zi_mem_realloc(stack->mem, oldSize, oldSize * 2, &block) != 0) return false;
    stack->data = static_cast<void**>(block);
    stack->capacity *= 2;
    return true;
}

}  // namespace

Z_STACK* zi_stack_new(Z_MEM* mem, ZI_STACK_COMPARE compare) {
    // Without a memory object the default one is used, and it is stored so that growth and release
    // use the same one.
    if (mem == nullptr && zi_mem_get_default(&mem) != 0) return nullptr;
    void* record = nullptr;
    if (zi_mem_alloc_zero(mem, sizeof(Z_STACK), &record) != 0) return nullptr;
    auto* stack = static_cast<Z_STACK*>(record);
    void* slots = nullptr;
    if (zi_mem_alloc_zero(mem, kInitialSlots * sizeof(void*), &slots) != 0) {
        // The record is already allocated and would leak if the slots cannot be had.
        zi_mem_free(mem, record);
        return nullptr;
    }
    stack->data = static_cast<void**>(slots);
    stack->capacity = kInitialSlots;
    stack->compare = compare;
    stack->mem = mem;
    return stack;
}

// Reports each failed creation as an allocation failure, including the lack of a default memory
// object.
int zi_stack_create(Z_MEM* mem, Z_STACK** out) {
    if (out == nullptr) return Z_ERR_NULL_ARG;
    *out = zi_stack_new(mem, nullptr);
    return *out != nullptr ? 0 : Z_ERR_ALLOC_FAILURE;
}

// Returns the new count, which is at least 1, so 0 clearly means failure.
std::int32_t zi_stack_insert(Z_STACK* stack, void* pointer, std::int32_t position) {
    if (stack == nullptr || !makeRoom(stack)) return 0;
    // A position outside the elements, negative ones included, means append.
    if (position < 0 || position >= stack->count) {
        stack->data[stack->count] = pointer;
    } else {
        // The ranges overlap, so this must be a move. With 5 elements and position 2, three
        // pointers shift up one slot.
        zi_mem_move(stack->data + position + 1, stack->data + position,
                    static_cast<std::size_t>(stack->count - position) * sizeof(void*));
        stack->data[position] = pointer;
    }
    stack->sorted = 0;
    return ++stack->count;
}

std::int32_t zi_stack_push(Z_STACK* stack, void* pointer) {
    return stack == nullptr ? 0 : zi_stack_insert(stack, pointer, stack->count);
}

// The replaced pointer is not released. Storing null also returns null, so that result alone does
// not prove a bad index.
void* zi_stack_set(Z_STACK* stack, std::int32_t index, void* pointer) {
    if (stack == nullptr || index < 0 || index >= stack->count) return nullptr;
    stack->data[index] = pointer;
    stack->sorted = 0;
    return pointer;
}

void* zi_stack_delete(Z_STACK* stack, std::int32_t index) {
    if (stack == nullptr || index < 0 || index >= stack->count) return nullptr;
    void* removed = stack->data[index];
    // Closes the gap and keeps the order of the rest; for the last element it moves zero bytes.
    zi_mem_move(stack->data + index, stack->data + index + 1,
                static_cast<std::size_t>(stack->count - index - 1) * sizeof(void*));
    stack->data[--stack->count] = nullptr;
    stack->sorted = 0;
    return removed;
}

// Matches by address, not through the compare function, and removes only the first occurrence.
void* zi_stack_delete_ptr(Z_STACK* stack, const void* pointer) {
    if (stack == nullptr) return nullptr;
    for (std::int32_t i = 0; i < stack->count; ++i) {
        if (stack->data[i] == pointer) return zi_stack_delete(stack, i);
    }
    return nullptr;
}

void* zi_stack_last(Z_STACK* stack) {
    if (stack == nullptr || stack->count <= 0) return nullptr;
    return zi_stack_delete(stack, stack->count - 1);
}

// Without a compare function this is a scan by address; with one it may reorder the elements
// first.
std::int32_t zi_stack_find(Z_STACK* stack, const void* key) {
    if (stack == nullptr) return -1;
    if (stack->compare == nullptr) {
        for (std::int32_t i = 0; i < stack->count; ++i) {
            if (stack->data[i] == key) return i;
        }
        return -1;
    }
    if (!stack->sorted) {
        if (stack->count > 1) std::qsort(stack->data, static_cast<std::size_t>(stack->count), sizeof(void*), stack->compare);
        stack->sorted = 1;
    }
    // Comes after the sort, so a null key still leaves the stack sorted.
    if (key == nullptr) return -1;
    // The key is passed the way a slot is: as a pointer to the pointer.
    std::int32_t low = 0, high = stack->count;
    // Narrows to the first element not less than the key, so among equal elements the lowest index
    // is returned.
    while (low < high) {
        std::int32_t middle = low + (high - low) / 2;
        if (stack->compare(&key, &stack->data[middle]) > 0) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    if (low < stack->count && stack->compare(&key, &stack->data[low]) == 0) return low;
    return -1;
}

// Scans in the present order without sorting, which suits callers whose positions must stay put.
// It needs a compare function.
std::int32_t zi_stack_find_first(const Z_STACK* stack, const void* key) {
    if (stack == nullptr || stack->compare == nullptr) return -1;
    for (std::int32_t i = 0; i < stack->count; ++i) {
        if (stack->compare(&key, &stack->data[i]) == 0) return i;
    }
    return -1;
}

// Forgets the pointers without releasing them and keeps the grown array for reuse.
void zi_stack_reset(Z_STACK* stack) {
    if (stack == nullptr || stack->count <= 0) return;
    for (std::int32_t i = 0; i < stack->count; ++i) stack->data[i] = nullptr;
    stack->count = 0;
}

void zi_stack_clear(Z_STACK* stack, ZI_STACK_FREE free) {
    if (stack == nullptr) return;
    if (free != nullptr) {
        // Releases from last to first. The count and slots stay unchanged until the callbacks are
        // done.
        for (std::int32_t i = stack->count - 1; i >= 0; --i) {
            if (stack->data[i] != nullptr) free(stack->data[i]);
        }
    }
    zi_stack_reset(stack);
}

// Same order and rules as zi_stack_clear, for callbacks that need a context argument.
void zi_stack_free_items(Z_STACK* stack, void* argument, ZI_STACK_FREE_ARG free) {
    if (stack == nullptr) return;
    if (free != nullptr) {
        for (std::int32_t i = stack->count - 1; i >= 0; --i) {
            if (stack->data[i] != nullptr) free(argument, stack->data[i]);
        }
    }
    zi_stack_reset(stack);
}

void zi_stack_free(Z_STACK* stack) {
    if (stack == nullptr) return;
    // The slots go first because their address is read from the record.
    zi_mem_free(stack->mem, stack->data);
    zi_mem_free(stack->mem, stack);
}

// Elements must be released before the array that lists them. A null stack passes through both
// calls harmlessly.
void zi_stack_pop_free(Z_STACK* stack, ZI_STACK_FREE free) {
    zi_stack_clear(stack, free);
    zi_stack_free(stack);
}

void zi_stack_pop_free_with_arg(Z_STACK* stack, void* argument, ZI_STACK_FREE_ARG free) {
    zi_stack_free_items(stack, argument, free);
    zi_stack_free(stack);
}
