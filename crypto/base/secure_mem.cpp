#include "base/secure_mem.h"

#include <cstring>

void zi_mem_wipe(void* ptr, std::size_t length) {
    if (ptr == nullptr || length == 0) {
        return;
    }
    std::memset(ptr, 0, length);
    // The barrier tells the compiler the zeroed bytes may still be read, so the memset
    // above cannot be removed even when the buffer is freed right after.
    __asm__ __volatile__("" : : "r"(ptr) : "memory");
}

bool zi_mem_equal_ct(const void* a, const void* b, std::size_t length) {
    const volatile unsigned char* x = static_cast<const unsigned char*>(a);
    const volatile unsigned char* y = static_cast<const unsigned char*>(b);
    unsigned char diff = 0;
    for (std::size_t i = 0; i < length; ++i) {
        diff |= static_cast<unsigned char>(x[i] ^ y[i]);
    }
    return diff == 0;
}

// The public face of the two functions above (ZEL/SecretMemory.h), for every module
// outside the toolkit.
#include "ZEL/SecretMemory.h"

namespace ZEL {

void secureWipe(void* ptr, std::size_t length) noexcept {
    zi_mem_wipe(ptr, length);
}

bool constantTimeEqual(const void* a, const void* b, std::size_t length) noexcept {
    return zi_mem_equal_ct(a, b, length);
}

}  // namespace ZEL
