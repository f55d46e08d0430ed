#include "ProtectionCrypto.h"

#include "z_alg.h"
#include "z_direct.h"

#include <limits>

namespace ZEL::Platform::detail {
namespace {

constexpr int kEncrypt = 1;
constexpr int kDecrypt = 0;

bool fits(std::size_t length) { return length <= std::numeric_limits<std::uint32_t>::max(); }

// The direct context owned by scope; freeing it wipes the keyed state or key schedule.
struct DigestHolder {
    Z_DIRECT_DIGEST* ctx = nullptr;
    ~DigestHolder() { Z_DIRECT_DIGEST_free(ctx); }
};
struct CipherHolder {
    Z_DIRECT_CIPHER* ctx = nullptr;
    ~CipherHolder() { Z_DIRECT_CIPHER_free(ctx); }
};

}  // namespace

bool hmacSha256(std::span<const std::uint8_t> key, std::initializer_list<std::span<const std::uint8_t>> parts,
                std::uint8_t out[kSha256Bytes]) {
    if (!fits(key.size())) return false;
    DigestHolder hmac;
    bool ok = Z_DIRECT_DIGEST_new(Z_ALG_HMAC_SHA256, &hmac.ctx) == 0 &&
              Z_DIRECT_DIGEST_set_key(hmac.ctx, key.data(), static_cast<std::uint32_t>(key.size())) == 0 &&
              Z_DIRECT_DIGEST_init(hmac.ctx) == 0;
    for (auto part : parts) {
        ok = ok && fits(part.size()) &&
             Z_DIRECT_DIGEST_update(hmac.ctx, part.data(), static_cast<std::uint32_t>(part.size())) == 0;
    }
    return ok && Z_DIRECT_DIGEST_final(hmac.ctx, out) == 0;
}

bool aes256Cbc(bool encrypt, const std::uint8_t key[kAes256KeyBytes], const std::uint8_t iv[kAesBlockBytes],
               const std::uint8_t* in, std::size_t length, std::uint8_t* out) {
    if (length % kAesBlockBytes != 0 || !fits(length)) return false;
    CipherHolder cipher;
    return Z_DIRECT_CIPHER_new(Z_ALG_AES_256_CBC, &cipher.ctx) == 0 &&
           Z_DIRECT_CIPHER_set_key(cipher.ctx, key, kAes256KeyBytes, encrypt ? kEncrypt : kDecrypt) == 0 &&
           Z_DIRECT_CIPHER_set_iv(cipher.ctx, iv, kAesBlockBytes) == 0 &&
           Z_DIRECT_CIPHER_update(cipher.ctx, out, in, static_cast<std::uint32_t>(length)) == 0;
}

}  // namespace ZEL::Platform::detail
