#pragma once

// The loop behind Z_RAND_fresh_bytes (z_fresh_random.h), over a call with getrandom(2)'s
// contract, so that the object wrapper's replaceable generator shares it.

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

// Bytes written, or -1 with errno set, as getrandom(2).
using ZiOsRandomCall = ssize_t (*)(void* buffer, std::size_t length, unsigned int flags);

// Fills the whole buffer through `call`, asking again after an interruption (EINTR) and for
// what a short read left; false when the call fails otherwise or gives nothing.
[[nodiscard]] bool zi_fresh_random_fill(ZiOsRandomCall call, std::uint8_t* out, std::size_t length);
