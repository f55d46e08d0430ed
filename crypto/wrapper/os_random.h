#pragma once

// The operating system's random generator behind the shared secure random source:
// getrandom(2). Tests replace the call to show what the wrapper does when the generator
// is missing or fails.

#include <cstddef>
#include <sys/types.h>

namespace ZEL::Crypto::detail {

// Same contract as getrandom(2): bytes written, or -1 with errno set.
using OsRandomCall = ssize_t (*)(void* buffer, std::size_t length, unsigned int flags);

// Whether the generator can be used: a zero-length call that does not block.
bool osRandomAvailable();
// Fills the whole buffer, retrying short reads and interruptions; false on failure.
bool osRandomFill(unsigned char* buffer, std::size_t length);

// Replaces the call (null restores getrandom); for tests.
void setOsRandomCall(OsRandomCall call);

}  // namespace ZEL::Crypto::detail
