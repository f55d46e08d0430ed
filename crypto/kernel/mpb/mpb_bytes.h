#pragma once

// A 32-bit value as the minimal big-endian bytes a key item holds (the RSA public exponent).

#include <cstdint>

struct Z_MEM;

// Zero gives no bytes (null) and length 0; otherwise (bits + 7) / 8 bytes allocated from the
// memory object, which the caller frees there. Returns a library code: library B's statuses
// go through the toolkit's status mapping.
[[nodiscard]] std::int32_t zi_mpb_word_to_bytes(Z_MEM* mem, std::uint32_t value, std::uint8_t** bytes,
                                                std::uint32_t* length);
