#pragma once

// Looks in every block freed while a watch is open for a secret that nothing else in the
// program holds: a test program that replaces free or operator delete passes each block to
// inspectFreedBlock before it lets the block go. The sanitizer builds replace the allocator
// themselves, so such programs run in the plain build only.

#include <malloc.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace zel::test {

namespace freed_block_detail {
inline std::vector<std::string> pieces;  // set before a watch opens, read while it is open
inline std::atomic<bool> watching{false};
inline std::atomic<int> blocksWithTheSecret{0};
}  // namespace freed_block_detail

// The secret is found where any piece of it is: each run of `piece` bytes that starts at a
// multiple of `step`.
inline void setWatchedSecret(const void* secret, std::size_t size, std::size_t piece, std::size_t step) {
    auto& pieces = freed_block_detail::pieces;
    pieces.clear();
    const auto* bytes = static_cast<const char*>(secret);
    for (std::size_t at = 0; at + piece <= size; at += step) pieces.emplace_back(bytes + at, piece);
}

inline void forgetWatchedSecret() { freed_block_detail::pieces.clear(); }

// Called by the program's free or operator delete with each block before it is released.
inline void inspectFreedBlock(void* block) {
    if (block == nullptr || !freed_block_detail::watching.load(std::memory_order_relaxed)) return;
    const std::size_t size = ::malloc_usable_size(block);
    for (const std::string& piece : freed_block_detail::pieces) {
        if (::memmem(block, size, piece.data(), piece.size()) != nullptr) {
            freed_block_detail::blocksWithTheSecret.fetch_add(1, std::memory_order_relaxed);
            return;
        }
    }
}

// Counts the freed blocks that held the secret during its life.
class FreedBlockWatch {
public:
    FreedBlockWatch() {
        freed_block_detail::blocksWithTheSecret = 0;
        freed_block_detail::watching = true;
    }
    ~FreedBlockWatch() { freed_block_detail::watching = false; }
    FreedBlockWatch(const FreedBlockWatch&) = delete;
    FreedBlockWatch& operator=(const FreedBlockWatch&) = delete;

    int found() const { return freed_block_detail::blocksWithTheSecret.load(); }
};

}  // namespace zel::test
