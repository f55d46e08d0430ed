#pragma once

// A memory object for tests: it wraps the C allocator, keeps every live block with its
// size, can be told to fail from a given allocation on, and keeps a copy of each block as
// it was at the moment it was freed, so tests can see whether secrets were wiped.

#include "base/mem.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace zel::test {

class TestMem {
public:
    TestMem();
    TestMem(const TestMem&) = delete;
    TestMem& operator=(const TestMem&) = delete;

    Z_MEM* get() { return &mem_; }

    // Allocations and resizes numbered `n` and later (counting from 0 now) fail.
    void failFrom(int n) { failAt_ = allocations_ + n; }
    void neverFail() { failAt_ = -1; }

    std::size_t liveBlocks() const { return live_.size(); }
    std::size_t sizeOf(const void* block) const;
    const std::vector<std::vector<std::uint8_t>>& freed() const { return freed_; }
    void forgetFreed() { freed_.clear(); }

private:
    static TestMem& self(Z_MEM* mem);
    static ZiStatus allocate(void** out, std::uint32_t size, Z_MEM* mem, std::uint32_t flags);
    static ZiStatus resize(void** holder, std::uint32_t newSize, Z_MEM* mem, std::uint32_t oldSize,
                           std::uint32_t flags);
    static ZiStatus release(void* ptr, Z_MEM* mem);
    bool shouldFail();

    Z_MEM_METHOD method_;
    Z_MEM mem_;
    int allocations_ = 0;
    int failAt_ = -1;
    std::map<const void*, std::size_t> live_;
    std::vector<std::vector<std::uint8_t>> freed_;
};

}  // namespace zel::test
