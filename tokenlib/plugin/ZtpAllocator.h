#pragma once

// The allocator behind every ZtpString buffer. Each library that holds this code (the token
// library and each plug-in) has its own pair: the C run time's allocate and free until a
// plug-in receives the host's pair through ZEL_ZTP_SetAllocator, so that every buffer a
// plug-in hands to the host can be released by the host's free.

#include <cstddef>

namespace ZEL::Tavolix {

using ZtpAllocateFn = void* (*)(std::size_t size);
using ZtpReleaseFn = void (*)(void* block);

// Installs the pair this library takes string buffers from; a null function restores the
// C run time's one. A plug-in's ZEL_ZTP_SetAllocator calls it with the host's pair.
void ztpSetAllocator(ZtpAllocateFn allocate, ZtpReleaseFn release);

// The pair currently installed in this library, as plain functions: the host hands these to
// a plug-in's ZEL_ZTP_SetAllocator.
void* ztpAllocate(std::size_t size);
void ztpRelease(void* block);

// A string's allocation calls; the tag is the address of the string's allocator tag, which
// the allocator ignores. Free ignores null.
void* ztpBufferAlloc(void* tag, std::size_t size);
void ztpBufferFree(void* tag, void* block);

}  // namespace ZEL::Tavolix
