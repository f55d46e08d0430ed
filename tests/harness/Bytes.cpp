/*
 * Converts between bytes and hex text for tests and makes repeatable pseudo-random bytes; the
 * functions share no state.
 */
#include "harness/Bytes.h"

#include <random>
#include <stdexcept>

namespace zel::test {

namespace {
int nibble(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

Bytes fromHex(std::string_view hex) {
    Bytes out;
    // The first digit of a pair waits here, -1 meaning none, so whitespace may even split a pair:
    // "4 f" gives 4 << 4 | 15 = 79.
    int high = -1;
    for (char c : hex) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
        int v = nibble(c);
        if (v < 0) throw std::invalid_argument("not a hex digit in \"" + std::string(hex) + "\"");
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<std::uint8_t>(high << 4 | v));
            high = -1;
        }
    }
    // A digit still waiting has no partner: "abc" yields 0xab, then throws.
    if (high >= 0) throw std::invalid_argument("odd number of hex digits");
    return out;
}

std::string toHex(const std::uint8_t* data, std::size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        out.push_back(digits[data[i] >> 4]);
        out.push_back(digits[data[i] & 15]);
    }
    return out;
}

Bytes randomBytes(std::size_t size, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    Bytes out(size);
    // Each byte takes the low 8 bits of one draw.
    for (auto& b : out) b = static_cast<std::uint8_t>(rng());
    return out;
}

}  // namespace zel::test
