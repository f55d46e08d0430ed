#pragma once

// The two primitives data protection needs, from the project's crypto kernel.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>

namespace ZEL::Platform::detail {

inline constexpr std::size_t kSha256Bytes = 32;
inline constexpr std::size_t kAesBlockBytes = 16;
inline constexpr std::size_t kAes256KeyBytes = 32;

// HMAC-SHA-256 (FIPS 198-1) of the concatenated parts.
bool hmacSha256(std::span<const std::uint8_t> key, std::initializer_list<std::span<const std::uint8_t>> parts,
                std::uint8_t out[kSha256Bytes]);

// AES-256-CBC without padding over whole blocks; `in` and `out` have the same length.
bool aes256Cbc(bool encrypt, const std::uint8_t key[kAes256KeyBytes], const std::uint8_t iv[kAesBlockBytes],
               const std::uint8_t* in, std::size_t length, std::uint8_t* out);

}  // namespace ZEL::Platform::detail
