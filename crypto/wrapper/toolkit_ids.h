#pragma once

// The toolkit numbers the wrapper uses: algorithm identifiers of the provider's table,
// creation flags, info ids and the RSA key type's items.

#include "z_alg.h"

#include <cstdint>

namespace ZEL::Crypto::detail {

// Algorithm identifiers (z_alg.h).
inline constexpr std::int32_t kAlgMd5 = Z_ALG_MD5;
inline constexpr std::int32_t kAlgRsaPkcs1 = Z_ALG_RSA_PKCS1;
inline constexpr std::int32_t kAlgSha1 = Z_ALG_SHA1;
inline constexpr std::int32_t kAlgAes128Cbc = Z_ALG_AES_128_CBC;
inline constexpr std::int32_t kAlgAes192Cbc = Z_ALG_AES_192_CBC;
inline constexpr std::int32_t kAlgAes256Cbc = Z_ALG_AES_256_CBC;
inline constexpr std::int32_t kAlgRsaPkcs1Oaep = Z_ALG_RSA_PKCS1_OAEP;
inline constexpr std::int32_t kAlgSha256 = Z_ALG_SHA256;
inline constexpr std::int32_t kAlgSha512 = Z_ALG_SHA512;
inline constexpr std::int32_t kAlgRandomHmacSha1 = Z_ALG_RANDOM_HMAC_SHA1;

// Crypto-object creation flags.
inline constexpr std::int32_t kFlagEncrypt = 0x8;
inline constexpr std::int32_t kFlagDecrypt = 0x10;
inline constexpr std::int32_t kFlagPublicEncrypt = 0x800;

// Cipher setting: padding on (1) or off (0).
inline constexpr std::int32_t kInfoCipherPadding = 41002;
// Public-key operation setting: the random object the padding draws from.
inline constexpr std::int32_t kInfoRandomObject = 30011;

// The RSA key type and its items.
inline constexpr std::int32_t kKeyTypeRsa = 6;
// The key's form integer, set before the numbers; the wrapper's keys carry form 2.
inline constexpr std::int32_t kRsaInfoForm = 2008;
inline constexpr std::int32_t kRsaFormWrapper = 2;
inline constexpr std::int32_t kRsaInfoModulus = 16;
inline constexpr std::int32_t kRsaInfoPublicExponent = 17;

}  // namespace ZEL::Crypto::detail
