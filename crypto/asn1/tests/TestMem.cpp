#include "TestMem.h"

#include "base/status.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace zel::test {

TestMem::TestMem() : method_(*zi_mem_system_method()), mem_{} {
    method_.name = "test memory";
    method_.allocate = allocate;
    method_.resize = resize;
    method_.release = release;
    mem_.method = &method_;
    mem_.user = reinterpret_cast<std::uintptr_t>(this);
}

TestMem& TestMem::self(Z_MEM* mem) { return *reinterpret_cast<TestMem*>(mem->user); }

bool TestMem::shouldFail() {
    bool fail = failAt_ >= 0 && allocations_ >= failAt_;
    ++allocations_;
    return fail;
}

std::size_t TestMem::sizeOf(const void* block) const {
    auto it = live_.find(block);
    if (it == live_.end()) throw std::logic_error("not a live block");
    return it->second;
}

ZiStatus TestMem::allocate(void** out, std::uint32_t size, Z_MEM* mem, std::uint32_t flags) {
    TestMem& m = self(mem);
    if (m.shouldFail()) return ZI_ST_NO_MEMORY;
    std::size_t n = size == 0 ? 1 : size;
    void* p = std::malloc(n);
    if (p == nullptr) return ZI_ST_NO_MEMORY;
    if (flags & ZI_MEM_ZERO) std::memset(p, 0, n);
    m.live_[p] = size;
    *out = p;
    return ZI_ST_OK;
}

ZiStatus TestMem::resize(void** holder, std::uint32_t newSize, Z_MEM* mem, std::uint32_t oldSize,
                         std::uint32_t flags) {
    TestMem& m = self(mem);
    if (m.shouldFail()) return ZI_ST_NO_MEMORY;
    std::size_t n = newSize == 0 ? 1 : newSize;
    void* p = std::malloc(n);
    if (p == nullptr) return ZI_ST_NO_MEMORY;
    std::size_t old = m.live_.at(*holder);
    std::memcpy(p, *holder, old < n ? old : n);
    if ((flags & ZI_MEM_ZERO) && newSize > oldSize) std::memset(static_cast<char*>(p) + oldSize, 0, newSize - oldSize);
    m.live_.erase(*holder);
    std::free(*holder);
    m.live_[p] = newSize;
    *holder = p;
    return ZI_ST_OK;
}

ZiStatus TestMem::release(void* ptr, Z_MEM* mem) {
    TestMem& m = self(mem);
    if (ptr == nullptr) return ZI_ST_OK;
    auto it = m.live_.find(ptr);
    if (it == m.live_.end()) throw std::logic_error("freeing a block this memory object does not hold");
    const auto* bytes = static_cast<const std::uint8_t*>(ptr);
    m.freed_.emplace_back(bytes, bytes + it->second);
    m.live_.erase(it);
    std::free(ptr);
    return ZI_ST_OK;
}

}  // namespace zel::test
