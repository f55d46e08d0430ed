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
inline std::string toHex(const Bytes& bytes) { return toHex(bytes.data(), bytes.size()); }

// Deterministic pseudo-random bytes for differential tests; a seed reproduces a failure.
Bytes randomBytes(std::size_t size, std::uint64_t seed);

}  // namespace zel::test
