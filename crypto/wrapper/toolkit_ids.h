#pragma once

// The toolkit numbers the wrapper uses: algorithm identifiers of the provider's table,
// creation flags, info ids and the RSA key type's items.

#include <cstdint>

namespace ZEL::Crypto::detail {

// Algorithm identifiers (the toolkit's id and name table).
inline constexpr std::int32_t kAlgMd5 = 4;                 // "MD5"
inline constexpr std::int32_t kAlgRsaPkcs1 = 6;            // "RSA_PKCS1"
inline constexpr std::int32_t kAlgSha1 = 64;               // "SHA1"
inline constexpr std::int32_t kAlgAes128Cbc = 142;         // "AES_128_CBC"
inline constexpr std::int32_t kAlgAes192Cbc = 146;         // "AES_192_CBC"
inline constexpr std::int32_t kAlgAes256Cbc = 150;         // "AES_256_CBC"
inline constexpr std::int32_t kAlgRsaPkcs1Oaep = 155;      // "RSA_PKCS1_OAEP"
inline constexpr std::int32_t kAlgSha256 = 162;            // "SHA256"
inline constexpr std::int32_t kAlgSha512 = 164;            // "SHA512"
inline constexpr std::int32_t kAlgRandomHmacSha1 = 100015; // "RANDOM_HMAC_SHA1"

// Crypto-object creation flags.
inline constexpr std::int32_t kFlagEncrypt = 0x8;
inline constexpr std::int32_t kFlagDecrypt = 0x10;
inline constexpr std::int32_t kFlagPublicEncrypt = 0x800;

// Cipher setting: padding on (1) or off (0).
inline constexpr std::int32_t kInfoCipherPadding = 41002;

// The RSA key type and its items.
inline constexpr std::int32_t kKeyTypeRsa = 6;
// The key's form integer, set before the numbers; the wrapper's keys carry form 2.
inline constexpr std::int32_t kRsaInfoForm = 2008;
inline constexpr std::int32_t kRsaFormWrapper = 2;
inline constexpr std::int32_t kRsaInfoModulus = 16;
inline constexpr std::int32_t kRsaInfoPublicExponent = 17;

}  // namespace ZEL::Crypto::detail
