// Text conversions of the token-code engine.

#include "otp/OtpEngine.h"

#include <cstring>

namespace {

// Converts between numbers, packed nibbles and text, with the high nibble of a byte first
// throughout. The time algorithm chains two of these steps, cipher word to BCD and then its last
// digits to text; the legacy hash needs only the second. Serials go the other way, from text to
// nibbles.
constexpr char kHexDigits[] = "0123456789ABCDEF";

std::uint8_t hexValue(char c) {
    if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
    return 0;
}

}  // namespace

void otp_bcd8(std::uint32_t word, std::uint8_t out[4]) {
    // 4294967295 leaves 94967295, stored as 94 96 72 95.
    std::uint32_t v = word % 100000000;
    for (int i = 3; i >= 0; --i) {
        std::uint32_t low = v % 10;
        v /= 10;
        std::uint32_t high = v % 10;
        v /= 10;
        out[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
}

void otp_nibbles_to_text(const std::uint8_t* bytes, int start, int n, char* out) {
    for (int k = 0; k < n; ++k) {
        // An odd start begins at a low nibble: start 3 is the low half of byte 1.
        int index = start + k;
        std::uint8_t b = bytes[index / 2];
        out[k] = kHexDigits[index % 2 == 0 ? b >> 4 : b & 0xF];
    }
    // out therefore needs n + 1 bytes.
    out[n] = 0;
}

void otp_hex_to_nibbles(const char* text, std::uint8_t* out, int n, std::uint8_t fill) {
    int nibbles = 2 * n;
    int length = static_cast<int>(std::strlen(text));
    const char* from = length > nibbles ? text + (length - nibbles) : text;
    int given = length > nibbles ? nibbles : length;
    // For n = 4, "123" gets 5 fill nibbles; with fill 0 the bytes are 00 00 01 23.
    int pad = nibbles - given;
    for (int k = 0; k < nibbles; ++k) {
        std::uint8_t value = k < pad ? static_cast<std::uint8_t>(fill & 0xF) : hexValue(from[k - pad]);
        if (k % 2 == 0) {
            // Assigning the whole byte clears old contents before the low nibble is merged in.
            out[k / 2] = static_cast<std::uint8_t>(value << 4);
        } else {
            out[k / 2] = static_cast<std::uint8_t>(out[k / 2] | value);
        }
    }
}
