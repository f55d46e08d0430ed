#pragma once

// Base64 of the token files (RFC 4648 alphabet, "=" padding, no line breaks), bounded by the
// caller's capacity. Neither function writes a terminator.

#include <cstdint>

// Four characters per group of three bytes while four characters of room remain: output
// that does not fit is cut at the last whole group. The number of characters written.
[[nodiscard]] int TknBase64Encode(char* out, int capacity, const std::uint8_t* bytes, int count);

// Groups of four characters while four remain (a shorter tail is ignored); when a group's
// bytes do not fit the remaining room, those that fit are written and decoding stops.
// Characters outside the alphabet are not refused here: they decode as 0 and the MAC and
// signature checks catch the damage. The number of bytes written.
[[nodiscard]] int TknBase64Decode(std::uint8_t* out, int capacity, const char* text, int length);
