#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zel::test {

using Bytes = std::vector<std::uint8_t>;

// Hex text (either case, optional whitespace) to bytes; throws on anything else.
Bytes fromHex(std::string_view hex);
std::string toHex(const std::uint8_t* data, std::size_t size);
// Any byte vector, the self-wiping ones included.
template <class Allocator>
std::string toHex(const std::vector<std::uint8_t, Allocator>& bytes) {
    return toHex(bytes.data(), bytes.size());
}

// Deterministic pseudo-random bytes for differential tests; a seed reproduces a failure.
Bytes randomBytes(std::size_t size, std::uint64_t seed);

}  // namespace zel::test
