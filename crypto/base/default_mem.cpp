/*
 * Caches the registry's default memory object in an atomic pointer, so that a lookup goes to the
 * registry only while the cache is empty.
 */
#include "base/default_mem.h"

#include "base/global.h"
#include "base/status.h"

#include <atomic>

namespace {
std::atomic<Z_MEM*> gDefault{nullptr};
}

void zi_mem_refresh_default() {
    gDefault.store(static_cast<Z_MEM*>(zi_global_get(ZI_GLOBAL_DEFAULT_MEM)), std::memory_order_release);
}

void zi_mem_forget_default(Z_MEM* mem) {
    Z_MEM* expected = mem;
    // Clears the cache only if it still holds this object; a newer default stays.
    gDefault.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
}

int zi_mem_get_default(Z_MEM** out) {
    if (out == nullptr) return Z_ERR_NULL_ARG;
    Z_MEM* mem = gDefault.load(std::memory_order_acquire);
    if (mem == nullptr) {
        mem = static_cast<Z_MEM*>(zi_global_get(ZI_GLOBAL_DEFAULT_MEM));
        if (mem != nullptr) gDefault.store(mem, std::memory_order_release);
    }
    *out = mem;
    if (mem == nullptr) return Z_ERR_INIT_NOT_CALLED;
    return 0;
}
