#include "ProtectionCrypto.h"

#include "base/mem.h"
#include "kernel/aes/aes.h"
#include "kernel/cipher.h"
#include "kernel/digest.h"
#include "kernel/mac/mac.h"

#include <limits>

namespace ZEL::Platform::detail {
namespace {

constexpr std::uint32_t kEncrypt = 1;
constexpr std::uint32_t kDecrypt = 0;

class Mem {
public:
    Mem() {
        if (zi_mem_new_default(&m_mem) != 0) m_mem = nullptr;  // callers check for null
    }
    ~Mem() { zi_mem_destroy(m_mem); }
    Mem(const Mem&) = delete;
    Mem& operator=(const Mem&) = delete;
    Z_MEM* get() const { return m_mem; }

private:
    Z_MEM* m_mem = nullptr;
};

bool fits(std::size_t length) { return length <= std::numeric_limits<std::uint32_t>::max(); }

}  // namespace

bool hmacSha256(std::span<const std::uint8_t> key, std::initializer_list<std::span<const std::uint8_t>> parts,
                std::uint8_t out[kSha256Bytes]) {
    Mem mem;
    if (mem.get() == nullptr || !fits(key.size())) return false;
    Z_DIGEST_CTX* ctx = nullptr;
    if (zi_digest_ctx_new(&ctx, zi_method_hmac(), mem.get()) != 0) return false;
    void* inner = const_cast<Z_DIGEST_METHOD*>(zi_digest_sha256_cpu_method());
    bool ok = zi_digest_ctx_ctrl(ctx, ZI_MAC_SET_DIGEST, nullptr, &inner) == 0 &&
              zi_digest_ctx_set_key(ctx, key.data(), static_cast<std::uint32_t>(key.size())) == 0 &&
              zi_digest_init(ctx) == 0;
    for (auto part : parts) {
        ok = ok && fits(part.size()) &&
             zi_digest_update(ctx, part.data(), static_cast<std::uint32_t>(part.size())) == 0;
    }
    ok = ok && zi_digest_final(ctx, out) == 0;
    zi_release_done(zi_digest_ctx_free(ctx));  // wipes the keyed state
    return ok;
}

bool aes256Cbc(bool encrypt, const std::uint8_t key[kAes256KeyBytes], const std::uint8_t iv[kAesBlockBytes],
               const std::uint8_t* in, std::size_t length, std::uint8_t* out) {
    if (length % kAesBlockBytes != 0 || !fits(length)) return false;
    Mem mem;
    if (mem.get() == nullptr) return false;
    Z_CIPHER_CTX* ctx = nullptr;
    if (zi_cipher_ctx_new(&ctx, zi_aes_cbc_method_select(), mem.get()) != 0) return false;
    const bool ok =
        zi_cipher_ctx_set_key(ctx, key, kAes256KeyBytes, encrypt ? kEncrypt : kDecrypt, 0) == 0 &&
        zi_cipher_ctx_set_iv(ctx, iv, kAesBlockBytes, 0) == 0 &&
        (length == 0 || zi_cipher_ctx_update(ctx, out, in, static_cast<std::uint32_t>(length)) == 0);
    zi_release_done(zi_cipher_ctx_free(ctx));  // wipes the key schedule
    return ok;
}

bool equalConstantTime(const std::uint8_t* a, const std::uint8_t* b, std::size_t length) {
    volatile std::uint8_t difference = 0;
    for (std::size_t i = 0; i < length; ++i) difference = difference | (a[i] ^ b[i]);
    return difference == 0;
}

}  // namespace ZEL::Platform::detail
