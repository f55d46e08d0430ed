#pragma once

// The DER form of a DSA signature, SEQUENCE { INTEGER r, INTEGER s }, with single-byte
// lengths, to and from the raw form r || s of two equal halves.

#include "base/status.h"

#include <cstdint>

// The raw form a decoded signature can take: two halves of at most 65 bytes.
inline constexpr std::uint32_t ZI_DSA_DER_RAW_MAX = 130;
inline constexpr std::uint32_t ZI_DSA_DER_HALF_MAX = 65;

// r || s (even length, else 10013) into DER; 10011 when the capacity is below the raw length
// plus 6 or below the encoding's length (up to 8 more than the raw length); 10013 when the
// encoding would need a length of 128 or more.
[[nodiscard]] ZiStatus zi_dsa_der_encode(std::uint8_t* out, std::uint32_t capacity, std::uint32_t* outLength,
                                         const std::uint8_t* raw, std::uint32_t rawLength);
// DER into r || s right-aligned in two halves of the longer element's length (at most
// ZI_DSA_DER_RAW_MAX bytes written); 10013 below 6 bytes, 10009 for any other malformation.
[[nodiscard]] ZiStatus zi_dsa_der_decode(std::uint8_t* raw, std::uint32_t* rawLength, const std::uint8_t* der,
                                         std::uint32_t derLength);
