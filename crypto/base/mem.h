#pragma once

// Memory objects: every toolkit allocation goes through a Z_MEM, whose table of
// operations the caller may replace (tests use a failing one). The default table wraps
// the C allocator. The table's operations and the functions named zi_mem_call_* return
// memory-layer statuses (ZiStatus); the others return library codes.

#include "base/status.h"
#include "ZEL/Scoped.h"

#include <cstddef>
#include <cstdint>

struct Z_MEM;

// Rounds n up to a multiple of a (a power of two): the areas laid out inside one block.
constexpr std::size_t zi_align_up(std::size_t n, std::size_t a) { return (n + a - 1) & ~(a - 1); }

// Allocation flag: zero-filled memory (for a resize: zero-filled growth).
inline constexpr std::uint32_t ZI_MEM_ZERO = 0x100;

struct Z_MEM_METHOD {
    const char* name;
    ZiStatus (*create)(Z_MEM** out, const Z_MEM_METHOD* table, Z_MEM* parent, void* argument);
    ZiStatus (*destroy)(Z_MEM* mem);
    ZiStatus (*allocate)(void** out, std::uint32_t size, Z_MEM* mem, std::uint32_t flags);
    ZiStatus (*resize)(void** holder, std::uint32_t newSize, Z_MEM* mem, std::uint32_t oldSize,
                       std::uint32_t flags);
    ZiStatus (*release)(void* ptr, Z_MEM* mem);
    ZiStatus (*reserved)();
};

struct Z_MEM {
    Z_MEM* parent;
    const Z_MEM_METHOD* method;
    std::uint64_t user;
    std::int32_t flags;  // bit 0: made by the table's create and freed by its destroy
};

// The "system malloc" table.
const Z_MEM_METHOD* zi_mem_system_method();

[[nodiscard]] int zi_mem_new_default(Z_MEM** out);
// The default memory object standing at registry index 0 (installed by Z_GLOBAL_init);
// Z_ERR_INIT_NOT_CALLED with *out null when there is none.
[[nodiscard]] int zi_mem_get_default(Z_MEM** out);
void zi_mem_destroy(Z_MEM* mem);  // destroys the object, then each parent in turn
ZEL_DELETER(Z_MEM, zi_mem_destroy);

[[nodiscard]] int zi_mem_alloc(Z_MEM* mem, std::uint32_t size, void** out);
[[nodiscard]] int zi_mem_alloc_zero(Z_MEM* mem, std::uint32_t size, void** out);
void zi_mem_free(Z_MEM* mem, void* ptr);
void zi_mem_free_wipe(Z_MEM* mem, void* ptr, std::size_t length);
[[nodiscard]] int zi_mem_dup(Z_MEM* mem, const void* src, std::uint32_t length, void** out);
[[nodiscard]] int zi_mem_realloc(Z_MEM* mem, std::uint32_t oldSize, std::uint32_t newSize, void** holder);
[[nodiscard]] int zi_mem_realloc_zero(Z_MEM* mem, std::uint32_t oldSize, std::uint32_t newSize, void** holder);

ZiStatus zi_mem_call_alloc(void** out, std::uint32_t size, Z_MEM* mem, std::uint32_t flags);
ZiStatus zi_mem_call_free(void* ptr, Z_MEM* mem);
ZiStatus zi_mem_call_realloc(void** holder, std::uint32_t newSize, Z_MEM* mem, std::uint32_t oldSize,
                             std::uint32_t flags);

void* zi_mem_alloc_ptr(Z_MEM* mem, std::uint32_t size);

void* zi_mem_copy(void* dst, const void* src, std::size_t n);
void* zi_mem_move(void* dst, const void* src, std::size_t n);
int zi_mem_cmp(const void* a, const void* b, std::size_t n);
std::size_t zi_str_len(const char* text);
[[nodiscard]] int zi_str_dup(Z_MEM* mem, const char* text, char** out);
int zi_bytes_compare(const void* a, std::size_t aLength, const void* b, std::size_t bLength);

// One block of a memory object, owned by scope: freed through the object it came from when
// the holder goes, on every way out, and wiped first when it holds a secret (the record of a
// context, key bytes). release() hands the block to a new owner.
class ZiMemBlock {
public:
    enum class Contents { Plain, Secret };

    explicit ZiMemBlock(Z_MEM* mem, Contents contents = Contents::Plain) : mem_(mem), contents_(contents) {}
    // Takes over a block already allocated from mem, of the given size.
    ZiMemBlock(Z_MEM* mem, void* block, std::size_t size, Contents contents = Contents::Plain)
        : mem_(mem), block_(block), size_(size), contents_(contents) {}
    ~ZiMemBlock() { reset(); }
    ZiMemBlock(const ZiMemBlock&) = delete;
    ZiMemBlock& operator=(const ZiMemBlock&) = delete;

    // Frees a block held before, then allocates size bytes (zero-filled unless flags say
    // otherwise) through the memory object's table.
    ZiStatus allocate(std::uint32_t size, std::uint32_t flags = ZI_MEM_ZERO);
    // Frees the block now (wiped first when secret); the holder is empty afterwards.
    void reset();
    // The block for its new owner, who frees it from now on; the holder is empty afterwards.
    void* release() {
        void* block = block_;
        block_ = nullptr;
        size_ = 0;
        return block;
    }

    template <typename T = void>
    T* get() const { return static_cast<T*>(block_); }
    std::size_t size() const { return size_; }
    explicit operator bool() const { return block_ != nullptr; }

private:
    Z_MEM* mem_;
    void* block_ = nullptr;
    std::size_t size_ = 0;
    Contents contents_;
};
