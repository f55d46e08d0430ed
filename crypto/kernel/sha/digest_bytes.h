#pragma once

// Byte-order loads and stores and rotations shared by the digest cores. memcpy keeps the
// loads free of alignment assumptions; compilers turn each into one move (and a byte swap).

#include <bit>
#include <cstdint>
#include <cstring>

namespace zi_digest_bytes {

// The little-endian loads below are plain moves; the toolkit is built for x86-64 only.
static_assert(std::endian::native == std::endian::little);

inline std::uint32_t load_be32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return __builtin_bswap32(v);
}

inline std::uint64_t load_be64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return __builtin_bswap64(v);
}

inline std::uint32_t load_le32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline void store_be32(std::uint8_t* p, std::uint32_t v) {
    v = __builtin_bswap32(v);
    std::memcpy(p, &v, 4);
}

inline void store_be64(std::uint8_t* p, std::uint64_t v) {
    v = __builtin_bswap64(v);
    std::memcpy(p, &v, 8);
}

inline void store_le32(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, 4); }

inline constexpr std::uint32_t rotl32(std::uint32_t x, unsigned n) {
    return (x << n) | (x >> (32 - n));
}

inline constexpr std::uint32_t rotr32(std::uint32_t x, unsigned n) {
    return (x >> n) | (x << (32 - n));
}

inline constexpr std::uint64_t rotr64(std::uint64_t x, unsigned n) {
    return (x >> n) | (x << (64 - n));
}

}  // namespace zi_digest_bytes
