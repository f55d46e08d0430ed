#pragma once

// One-shot MD5 (RFC 1321) over the crypto toolkit's kernel record.

#include <cstdint>

// Writes the 16-byte digest of `length` bytes of `data` to `out` (data may be null when the
// length is 0). 0; -1 for a null output, null data with a length, or a negative length;
// -6 for a toolkit failure, which leaves `out` unchanged.
int md5Digest(std::uint8_t out[16], const std::uint8_t* data, int length);
