/*
 * Wraps the crypto library's HMAC-SHA-256 and AES-256-CBC in one-shot functions that report
 * success as a bool. Each call builds its own context, so no state passes between calls. The
 * output is meaningful when the result is true.
 */
#include "ProtectionCrypto.h"

#include "z_alg.h"
#include "z_direct.h"

#include <limits>

namespace ZEL::Platform::detail {
namespace {

constexpr int kEncrypt = 1;
constexpr int kDecrypt = 0;

// The library takes 32-bit lengths; without this test a length of 4294967296 would be cast to 0.
bool fits(std::size_t length) { return length <= std::numeric_limits<std::uint32_t>::max(); }

}  // namespace

bool hmacSha256(std::span<const std::uint8_t> key, std::initializer_list<std::span<const std::uint8_t>> parts,
                std::uint8_t out[kSha256Bytes]) {
    if (!fits(key.size())) return false;
    // Freeing the context wipes its keyed state.
    ZEL::UniquePtr<Z_DIRECT_DIGEST> hmac;
    bool ok = Z_DIRECT_DIGEST_new(Z_ALG_HMAC_SHA256, hmac.out()) == 0 &&
              Z_DIRECT_DIGEST_set_key(hmac.get(), key.data(), static_cast<std::uint32_t>(key.size())) == 0 &&
              Z_DIRECT_DIGEST_init(hmac.get()) == 0;
    // The parts are hashed as one run of bytes with no separators, so "ab" and "c" give the same
    // result as "a" and "bc". After a failure the remaining updates are skipped.
    for (auto part : parts) {
        ok = ok && fits(part.size()) &&
             Z_DIRECT_DIGEST_update(hmac.get(), part.data(), static_cast<std::uint32_t>(part.size())) == 0;
    }
    return ok && Z_DIRECT_DIGEST_final(hmac.get(), out) == 0;
}

bool aes256Cbc(bool encrypt, const std::uint8_t key[kAes256KeyBytes], const std::uint8_t iv[kAesBlockBytes],
               const std::uint8_t* in, std::size_t length, std::uint8_t* out) {
    // No padding is added or removed: 32 bytes pass, 33 are refused, and out needs room for length
    // bytes.
    if (length % kAesBlockBytes != 0 || !fits(length)) return false;
    // Freeing the context wipes its key schedule.
    ZEL::UniquePtr<Z_DIRECT_CIPHER> cipher;
    return Z_DIRECT_CIPHER_new(Z_ALG_AES_256_CBC, cipher.out()) == 0 &&
           Z_DIRECT_CIPHER_set_key(cipher.get(), key, kAes256KeyBytes, encrypt ? kEncrypt : kDecrypt) == 0 &&
           Z_DIRECT_CIPHER_set_iv(cipher.get(), iv, kAesBlockBytes) == 0 &&
           Z_DIRECT_CIPHER_update(cipher.get(), out, in, static_cast<std::uint32_t>(length)) == 0;
}

}  // namespace ZEL::Platform::detail
