#pragma once

// An allocator pair for the string tests: it counts blocks, remembers their sizes, and at
// release records whether the block was all zero bytes (every released buffer must be wiped).

#include <cstddef>

namespace zel::test {

struct AllocationCounts {
    std::size_t allocated = 0;
    std::size_t released = 0;
    std::size_t releasedNotWiped = 0;
    std::size_t outstanding() const { return allocated - released; }
};

void* countingAllocate(std::size_t size);
void countingRelease(void* block);
AllocationCounts allocationCounts();
// The size asked for by the latest allocation.
std::size_t lastAllocationSize();
void resetAllocationCounts();

// Installs the counting pair as this library's string allocator for its lifetime.
class CountingAllocatorScope {
public:
    CountingAllocatorScope();
    ~CountingAllocatorScope();
    CountingAllocatorScope(const CountingAllocatorScope&) = delete;
    CountingAllocatorScope& operator=(const CountingAllocatorScope&) = delete;
};

}  // namespace zel::test
