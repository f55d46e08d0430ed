#pragma once

#include <cstddef>

// Zeroes secret material (keys, passwords, generator state) in a way the compiler may not
// drop as a dead store, so it is gone before the memory is released or reused.
void zi_mem_wipe(void* ptr, std::size_t length);

// Compares two byte strings in time that depends only on the length, for tags and MACs.
// Returns true when they are equal.
bool zi_mem_equal_ct(const void* a, const void* b, std::size_t length);
