#pragma once

// Fresh random bytes straight from the operating system's generator, for keys, salts, nonces
// and the noise that overwrites a secret. The one place outside the random contexts where the
// system asks the kernel for randomness.

#include <cstddef>

// Fills `length` bytes at `out` from getrandom(2), retrying interrupted and short reads; it
// waits only until the kernel's generator has been seeded once. Z_OK (0); Z_ERR_NULL_ARG for
// a null `out` with a length; Z_ERR_IO when the generator fails or gives nothing, and then
// the bytes at `out` are zeroed, so no partial draw is ever used.
[[nodiscard]] int Z_RAND_fresh_bytes(void* out, std::size_t length);
