#include "plugin/ZtpAllocator.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace ZEL::Tavolix {

namespace {

void* runtimeAllocate(std::size_t size) { return std::malloc(size); }
void runtimeRelease(void* block) { std::free(block); }

// Set once by ZEL_ZTP_SetAllocator before any string is built, read on every allocation;
// atomics keep a late hand-over from tearing on another thread.
std::atomic<ZtpAllocateFn> g_allocate{runtimeAllocate};
std::atomic<ZtpReleaseFn> g_release{runtimeRelease};

}  // namespace

void ztpSetAllocator(ZtpAllocateFn allocate, ZtpReleaseFn release) {
    g_allocate.store(allocate != nullptr ? allocate : runtimeAllocate);
    g_release.store(release != nullptr ? release : runtimeRelease);
}

void* ztpAllocate(std::size_t size) { return g_allocate.load()(size); }

void ztpRelease(void* block) {
    if (block != nullptr) g_release.load()(block);
}

void* ztpBufferAlloc(void* /*tag*/, std::size_t size) { return ztpAllocate(size); }

void ztpBufferFree(void* /*tag*/, void* block) { ztpRelease(block); }

}  // namespace ZEL::Tavolix
