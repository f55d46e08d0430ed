#pragma once

// The binary expansion of pi after the point, for constants of up to 519 words (one spare).

#include <cstdint>

inline constexpr int ZI_CM_PI_WORDS = 520;

// Word k (from 0) is the (k + 1)-th 64-bit word after the binary point, big-endian order.
extern const std::uint64_t kZiCmPiWords[ZI_CM_PI_WORDS];
