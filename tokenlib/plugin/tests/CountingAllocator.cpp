/*
 * Wraps malloc and free with a table of block sizes, so that a release can check every byte of the
 * block for zero. The scope object resets the counts and installs the pair; one mutex guards the
 * table, the counts and the last size.
 */
#include "CountingAllocator.h"

#include "plugin/ZtpAllocator.h"

#include <cstdlib>
#include <map>
#include <mutex>

namespace zel::test {

namespace {

std::mutex g_lock;
std::map<void*, std::size_t> g_sizes;
AllocationCounts g_counts;
std::size_t g_lastSize = 0;

}  // namespace

void* countingAllocate(std::size_t size) {
    void* block = std::malloc(size);
    if (block == nullptr) return nullptr;
    std::lock_guard<std::mutex> hold(g_lock);
    g_sizes[block] = size;
    g_lastSize = size;
    ++g_counts.allocated;
    return block;
}

// A block missing from the table, such as one allocated before the pair was installed, is freed
// without being counted.
void countingRelease(void* block) {
    if (block == nullptr) return;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        auto it = g_sizes.find(block);
        if (it != g_sizes.end()) {
            const unsigned char* bytes = static_cast<const unsigned char*>(block);
            for (std::size_t i = 0; i < it->second; ++i) {
                if (bytes[i] != 0) {
                    ++g_counts.releasedNotWiped;
                    break;
                }
            }
            // The entry goes before the block is freed, since another thread's malloc may reuse
            // the address at once.
            g_sizes.erase(it);
            ++g_counts.released;
        }
    }
    std::free(block);
}

AllocationCounts allocationCounts() {
    std::lock_guard<std::mutex> hold(g_lock);
    return g_counts;
}

std::size_t lastAllocationSize() {
    std::lock_guard<std::mutex> hold(g_lock);
    return g_lastSize;
}

void resetAllocationCounts() {
    std::lock_guard<std::mutex> hold(g_lock);
    g_counts = {};
}

CountingAllocatorScope::CountingAllocatorScope() {
    resetAllocationCounts();
    ZEL::Tavolix::ztpSetAllocator(countingAllocate, countingRelease);
}

// Strings must be gone before this runs, or their release is not counted.
CountingAllocatorScope::~CountingAllocatorScope() { ZEL::Tavolix::ztpSetAllocator(nullptr, nullptr); }

}  // namespace zel::test
