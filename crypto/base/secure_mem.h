#pragma once

#include <cstddef>

// Zeroes secret material (keys, passwords, generator state) in a way the compiler may not
// drop as a dead store, so it is gone before the memory is released or reused.
void zi_mem_wipe(void* ptr, std::size_t length);

// Zeroes `Bytes` of the stack below the caller's frame. Called right after a function that
// worked on secrets returns, it clears what that function and its calls left in their dead
// frames: the compiler's spill slots and temporaries that no wipe in the source reaches.
// `Bytes` must cover the deepest call chain of that function. Kept out of line, so that its
// array starts where the returned function's frames started.
template <std::size_t Bytes>
[[gnu::noinline]] void zi_stack_burn() {
    unsigned char frames[Bytes];
    zi_mem_wipe(frames, sizeof frames);
}

// Compares two byte strings in time that depends only on the length, for tags and MACs.
// Returns true when they are equal.
bool zi_mem_equal_ct(const void* a, const void* b, std::size_t length);
