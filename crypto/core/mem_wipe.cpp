#include "core/mem_wipe.h"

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
