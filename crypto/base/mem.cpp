/*
 * Gives out memory through the method table of a Z_MEM object, with malloc and its relatives
 * behind the default one. The zi_mem_call functions dispatch to the table and return its ZiStatus;
 * the plain zi_mem functions sit on top and map that to the toolkit's error codes. A block must go
 * back through the same memory object that made it. ZiMemBlock ties one block to its memory object
 * and wipes it on release when its contents are marked secret.
 */
#include "base/mem.h"

#include "base/secure_mem.h"
#include "base/status.h"

#include <cstdlib>
#include <cstring>

namespace {

ZiStatus systemAllocate(void** out, std::uint32_t size, Z_MEM*, std::uint32_t flags) {
    // Asking for at least one byte keeps a null answer meaning failure, since malloc(0) may return
    // null.
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) return ZI_ST_NO_MEMORY;
    if (flags & ZI_MEM_ZERO) std::memset(p, 0, size == 0 ? 1 : size);
    *out = p;
    return ZI_ST_OK;
}

ZiStatus systemResize(void** holder, std::uint32_t newSize, Z_MEM*, std::uint32_t oldSize,
                      std::uint32_t flags) {
    if (holder == nullptr) return ZI_ST_NULL_ARG;
    std::size_t size = newSize == 0 ? 1 : newSize;
    void* p = *holder == nullptr ? std::malloc(size) : std::realloc(*holder, size);
    // *holder is still unchanged here, and realloc keeps the old block on failure, so the caller
    // still owns it.
    if (p == nullptr) return ZI_ST_NO_MEMORY;
    // Only the added tail is cleared: growing from 64 to 128 bytes zeroes bytes 64 to 127. oldSize
    // must therefore be the block's real size.
    if ((flags & ZI_MEM_ZERO) && newSize > oldSize) {
        std::memset(static_cast<char*>(p) + oldSize, 0, newSize - oldSize);
    }
    *holder = p;
    return ZI_ST_OK;
}

ZiStatus systemRelease(void* ptr, Z_MEM*) {
    std::free(ptr);
    return ZI_ST_OK;
}

ZiStatus systemCreate(Z_MEM** out, const Z_MEM_METHOD* table, Z_MEM* parent, void*) {
    auto* mem = static_cast<Z_MEM*>(std::calloc(1, sizeof(Z_MEM)));
    if (mem == nullptr) return ZI_ST_NO_MEMORY;
    mem->parent = parent;
    mem->method = table;
    // Bit 0 marks an object allocated here; systemDestroy frees only objects that carry it.
    mem->flags = 1;
    *out = mem;
    return ZI_ST_OK;
}

ZiStatus systemDestroy(Z_MEM* mem) {
    if (mem != nullptr && (mem->flags & 1)) std::free(mem);
    return ZI_ST_OK;
}

ZiStatus answerZero() { return ZI_ST_OK; }

constexpr Z_MEM_METHOD kSystemMethod = {
    "system malloc", systemCreate, systemDestroy, systemAllocate,
    systemResize,    systemRelease, answerZero,
};

}  // namespace

const Z_MEM_METHOD* zi_mem_system_method() { return &kSystemMethod; }

int zi_mem_new_default(Z_MEM** out) {
    if (out == nullptr) return Z_ERR_NULL_ARG;
    return zi_err_map_status(kSystemMethod.create(out, &kSystemMethod, nullptr, nullptr));
}

void zi_mem_destroy(Z_MEM* mem) {
    while (mem != nullptr) {
        // Read first, because destroy may free the object. The whole parent chain is destroyed, so
        // no parent may still be in use elsewhere.
        Z_MEM* parent = mem->parent;
        zi_release_done(mem->method->destroy(mem));
        mem = parent;
    }
}

ZiStatus zi_mem_call_alloc(void** out, std::uint32_t size, Z_MEM* mem, std::uint32_t flags) {
    return mem->method->allocate(out, size, mem, flags);
}

ZiStatus zi_mem_call_free(void* ptr, Z_MEM* mem) { return mem->method->release(ptr, mem); }

ZiStatus zi_mem_call_realloc(void** holder, std::uint32_t newSize, Z_MEM* mem, std::uint32_t oldSize,
                             std::uint32_t flags) {
    if (holder == nullptr) return ZI_ST_NULL_ARG;
    // With no old block this is a plain allocation, so ZI_MEM_ZERO clears all of it whatever
    // oldSize says.
    if (*holder == nullptr) return mem->method->allocate(holder, newSize, mem, flags);
    return mem->method->resize(holder, newSize, mem, oldSize, flags);
}

int zi_mem_alloc(Z_MEM* mem, std::uint32_t size, void** out) {
    return zi_err_map_status(zi_mem_call_alloc(out, size, mem, 0));
}

int zi_mem_alloc_zero(Z_MEM* mem, std::uint32_t size, void** out) {
    return zi_err_map_status(zi_mem_call_alloc(out, size, mem, ZI_MEM_ZERO));
}

void zi_mem_free(Z_MEM* mem, void* ptr) {
    if (mem == nullptr || ptr == nullptr) return;
    zi_release_done(zi_mem_call_free(ptr, mem));
}

void zi_mem_free_wipe(Z_MEM* mem, void* ptr, std::size_t length) {
    if (ptr == nullptr) return;
    // Wiping must come before the free, and length must not exceed the block.
    zi_mem_wipe(ptr, length);
    zi_mem_free(mem, ptr);
}

int zi_mem_dup(Z_MEM* mem, const void* src, std::uint32_t length, void** out) {
    int rc = zi_mem_alloc(mem, length, out);
    // A zero length skips the copy, so src may then be null.
    if (rc == 0 && length != 0) std::memcpy(*out, src, length);
    return rc;
}

int zi_mem_realloc(Z_MEM* mem, std::uint32_t oldSize, std::uint32_t newSize, void** holder) {
    // Equal sizes succeed without looking at holder, so 0 to 0 allocates nothing.
    if (oldSize == newSize) return 0;
    return zi_err_map_status(zi_mem_call_realloc(holder, newSize, mem, oldSize, 0));
}

int zi_mem_realloc_zero(Z_MEM* mem, std::uint32_t oldSize, std::uint32_t newSize, void** holder) {
    if (oldSize == newSize) return 0;
    return zi_err_map_status(zi_mem_call_realloc(holder, newSize, mem, oldSize, ZI_MEM_ZERO));
}

void* zi_mem_alloc_ptr(Z_MEM* mem, std::uint32_t size) {
    void* p = nullptr;
    return zi_mem_alloc(mem, size, &p) == 0 ? p : nullptr;
}

void* zi_mem_copy(void* dst, const void* src, std::size_t n) {
    if (n != 0) std::memcpy(dst, src, n);
    return dst;
}

void* zi_mem_move(void* dst, const void* src, std::size_t n) {
    if (n != 0) std::memmove(dst, src, n);
    return dst;
}

int zi_mem_cmp(const void* a, const void* b, std::size_t n) { return n == 0 ? 0 : std::memcmp(a, b, n); }

std::size_t zi_str_len(const char* text) { return std::strlen(text); }

int zi_str_dup(Z_MEM* mem, const char* text, char** out) {
    // *out must be set to null before the call; a pointer already there is refused instead of
    // overwritten and lost.
    if (*out != nullptr) return Z_ERR_BAD_DATA;
    if (text == nullptr) return Z_ERR_NULL_ARG;
    auto length = static_cast<std::uint32_t>(std::strlen(text));
    void* p = nullptr;
    // The zero fill supplies the terminator, as only length bytes are copied.
    int rc = zi_mem_alloc_zero(mem, length + 1, &p);
    if (rc != 0) return rc;
    std::memcpy(p, text, length);
    *out = static_cast<char*>(p);
    return 0;
}

// Compares the common prefix, then puts the shorter input first: "ab" with length 2 against "abc"
// with length 3 gives -1. Only the sign of the result carries meaning.
int zi_bytes_compare(const void* a, std::size_t aLength, const void* b, std::size_t bLength) {
    int c = zi_mem_cmp(a, b, aLength < bLength ? aLength : bLength);
    if (c != 0 || aLength == bLength) return c;
    return aLength < bLength ? -1 : 1;
}

ZiStatus ZiMemBlock::allocate(std::uint32_t size, std::uint32_t flags) {
    // The old block goes first, so a failed allocation leaves the object empty, not holding its
    // former block.
    reset();
    if (mem_ == nullptr) return ZI_ST_NO_ALLOCATOR;
    void* block = nullptr;
    if (ZiStatus rc = zi_mem_call_alloc(&block, size, mem_, flags)) return rc;
    block_ = block;
    size_ = size;
    return ZI_ST_OK;
}

void ZiMemBlock::reset() {
    if (block_ == nullptr) return;
    if (contents_ == Contents::Secret) {
        // size_ is the size asked for in allocate, so the wipe covers the whole request.
        zi_mem_free_wipe(mem_, block_, size_);
    } else {
        zi_mem_free(mem_, block_);
    }
    // Clearing both fields makes a second reset do nothing.
    block_ = nullptr;
    size_ = 0;
}
