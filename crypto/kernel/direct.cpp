#include "z_direct.h"

#include "base/mem.h"
#include "base/secure_mem.h"
#include "base/status.h"
#include "kernel/aes/aes.h"
#include "kernel/cipher.h"
#include "kernel/digest.h"
#include "kernel/mac/mac.h"
#include "kernel/md/md_methods.h"
#include "kernel/sha/sha_methods.h"
#include "z_alg.h"
#include "z_err.h"

#include <cstring>
#include <new>

// Each direct context is one block of its own memory object: the header below, then the
// kernel context made from the same memory. Freeing the kernel context wipes its state;
// destroying the memory object releases the rest.
struct Z_DIRECT_DIGEST {
    Z_MEM* mem;
    Z_DIGEST_CTX* ctx;
};

struct Z_DIRECT_CIPHER {
    Z_MEM* mem;
    Z_CIPHER_CTX* ctx;
    std::uint32_t keyBytes;
};

namespace {

constexpr std::uint32_t kAesBlockBytes = 16;

const Z_DIGEST_METHOD* digestRecord(std::int32_t algorithm) {
    switch (algorithm) {
        case Z_ALG_MD5: return zi_method_md5_k8_64();
        case Z_ALG_SHA256: return zi_digest_sha256_cpu_method();
        case Z_ALG_HMAC_SHA1:
        case Z_ALG_HMAC_SHA256:
        case Z_ALG_HMAC_SHA512: return zi_method_hmac();
        default: return nullptr;
    }
}

// The digest an HMAC context runs inside; null for a plain digest.
const Z_DIGEST_METHOD* hmacInnerRecord(std::int32_t algorithm) {
    switch (algorithm) {
        case Z_ALG_HMAC_SHA1: return zi_digest_sha1_cpu_method();
        case Z_ALG_HMAC_SHA256: return zi_digest_sha256_cpu_method();
        case Z_ALG_HMAC_SHA512: return zi_method_sha512_c_small();
        default: return nullptr;
    }
}

struct AesChoice {
    const Z_CIPHER_METHOD* record;
    std::uint32_t keyBytes;
};

AesChoice aesRecord(std::int32_t algorithm) {
    switch (algorithm) {
        case Z_ALG_AES_128_ECB: return {zi_aes_ecb_method_select(), 16};
        case Z_ALG_AES_192_ECB: return {zi_aes_ecb_method_select(), 24};
        case Z_ALG_AES_256_ECB: return {zi_aes_ecb_method_select(), 32};
        case Z_ALG_AES_128_CBC: return {zi_aes_cbc_method_select(), 16};
        case Z_ALG_AES_192_CBC: return {zi_aes_cbc_method_select(), 24};
        case Z_ALG_AES_256_CBC: return {zi_aes_cbc_method_select(), 32};
        default: return {nullptr, 0};
    }
}

// A memory object and the header block allocated from it, or Z_ERR_ALLOC_FAILURE.
template <typename Header>
[[nodiscard]] int newHeader(Header** out) {
    Z_MEM* mem = nullptr;
    if (zi_mem_new_default(&mem) != 0 || mem == nullptr) return Z_ERR_ALLOC_FAILURE;
    void* block = nullptr;
    if (zi_mem_alloc_zero(mem, sizeof(Header), &block) != 0 || block == nullptr) {
        zi_mem_destroy(mem);
        return Z_ERR_ALLOC_FAILURE;
    }
    auto* header = static_cast<Header*>(block);
    header->mem = mem;
    *out = header;
    return Z_OK;
}

}  // namespace

int Z_DIRECT_DIGEST_new(std::int32_t algorithm, Z_DIRECT_DIGEST** out) {
    if (out == nullptr) return Z_ERR_NULL_ARG;
    *out = nullptr;
    const Z_DIGEST_METHOD* record = digestRecord(algorithm);
    if (record == nullptr) return Z_ERR_NOT_SUPPORTED;
    Z_DIRECT_DIGEST* direct = nullptr;
    if (int rc = newHeader(&direct); rc != Z_OK) return rc;
    if (int rc = zi_err_map_status(zi_digest_ctx_new(&direct->ctx, record, direct->mem)); rc != Z_OK) {
        direct->ctx = nullptr;
        Z_DIRECT_DIGEST_free(direct);
        return rc;
    }
    if (const Z_DIGEST_METHOD* innerRecord = hmacInnerRecord(algorithm); innerRecord != nullptr) {
        void* inner = const_cast<Z_DIGEST_METHOD*>(innerRecord);
        const int rc = zi_err_map_status(zi_digest_ctx_ctrl(direct->ctx, ZI_MAC_SET_DIGEST, nullptr, &inner));
        if (rc != Z_OK) {
            Z_DIRECT_DIGEST_free(direct);
            return rc;
        }
    }
    *out = direct;
    return Z_OK;
}

int Z_DIRECT_DIGEST_set_key(Z_DIRECT_DIGEST* ctx, const std::uint8_t* key, std::uint32_t length) {
    if (ctx == nullptr || (key == nullptr && length != 0)) return Z_ERR_NULL_ARG;
    return zi_err_map_status(zi_digest_ctx_set_key(ctx->ctx, key, length));
}

int Z_DIRECT_DIGEST_init(Z_DIRECT_DIGEST* ctx) {
    if (ctx == nullptr) return Z_ERR_NULL_ARG;
    return zi_err_map_status(zi_digest_init(ctx->ctx));
}

int Z_DIRECT_DIGEST_update(Z_DIRECT_DIGEST* ctx, const std::uint8_t* data, std::uint32_t length) {
    if (ctx == nullptr || (data == nullptr && length != 0)) return Z_ERR_NULL_ARG;
    return zi_err_map_status(zi_digest_update(ctx->ctx, data, length));
}

int Z_DIRECT_DIGEST_final(Z_DIRECT_DIGEST* ctx, std::uint8_t* out) {
    if (ctx == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    return zi_err_map_status(zi_digest_final(ctx->ctx, out));
}

void Z_DIRECT_DIGEST_free(Z_DIRECT_DIGEST* ctx) {
    if (ctx == nullptr) return;
    Z_MEM* mem = ctx->mem;
    if (ctx->ctx != nullptr) (void)zi_digest_ctx_free(ctx->ctx);  // wipes the keyed state
    zi_mem_free_wipe(mem, ctx, sizeof *ctx);
    zi_mem_destroy(mem);
}

namespace {

// The largest digest block and output of the HMAC records, and room for a digest context of
// either record on the stack.
constexpr std::uint32_t kLargestHmacBlock = 128;
constexpr std::uint32_t kLargestHmacDigest = 64;
constexpr std::uint32_t kDigestBlockBytes = 512;
constexpr std::uint8_t kInnerPad = 0x36;
constexpr std::uint8_t kOuterPad = 0x5C;

// Wipes the key block, the inner digest and the context's block whatever the way out. The
// context's block is cleared by its construction and wiped by its free; only the key block
// starts zeroed (the padding of a short key).
struct HmacScratch {
    std::uint8_t keyBlock[kLargestHmacBlock] = {};
    std::uint8_t inner[kLargestHmacDigest];
    alignas(16) std::uint8_t context[kDigestBlockBytes];
    Z_DIGEST_CTX* ctx = nullptr;
    HmacScratch() = default;
    HmacScratch(const HmacScratch&) = delete;
    HmacScratch& operator=(const HmacScratch&) = delete;
    ~HmacScratch() {
        if (ctx != nullptr) zi_release_done(zi_digest_ctx_free(ctx));  // wipes the block it used
        zi_mem_wipe(keyBlock, sizeof keyBlock);
        zi_mem_wipe(inner, sizeof inner);
    }
};

// A word at a time: every digest block is a whole number of 8-byte words.
void xorKeyBlock(std::uint8_t* block, std::uint32_t length, std::uint8_t value) {
    constexpr std::uint64_t kEveryByte = 0x0101010101010101ULL;
    const std::uint64_t mask = kEveryByte * value;
    for (std::uint32_t i = 0; i + sizeof(std::uint64_t) <= length; i += sizeof(std::uint64_t)) {
        std::uint64_t word;
        std::memcpy(&word, block + i, sizeof word);
        word ^= mask;
        std::memcpy(block + i, &word, sizeof word);
    }
}

}  // namespace

int Z_DIRECT_HMAC(std::int32_t algorithm, const std::uint8_t* key, std::uint32_t keyLength, const std::uint8_t* data,
                  std::uint32_t length, std::uint8_t* out) {
    if ((key == nullptr && keyLength != 0) || (data == nullptr && length != 0) || out == nullptr) return Z_ERR_NULL_ARG;
    const Z_DIGEST_METHOD* record = hmacInnerRecord(algorithm);
    if (record == nullptr) return Z_ERR_NOT_SUPPORTED;
    const std::uint32_t b = record->blockLength;
    const std::uint32_t l = record->digestLength;
    if (b == 0 || b > kLargestHmacBlock || l == 0 || l > kLargestHmacDigest || l > b) return Z_ERR_NOT_SUPPORTED;

    HmacScratch s;
    std::int32_t size = sizeof s.context;
    ZiStatus rc = zi_digest_ctx_construct(&s.ctx, record, s.context, &size, nullptr);
    // RFC 2104: a key longer than the block is digested first; a shorter one is zero-padded.
    if (rc == ZI_ST_OK && keyLength > b) {
        rc = zi_digest_init(s.ctx);
        if (rc == ZI_ST_OK) rc = zi_digest_update(s.ctx, key, keyLength);
        if (rc == ZI_ST_OK) rc = zi_digest_final(s.ctx, s.keyBlock);
    } else if (keyLength != 0) {
        std::memcpy(s.keyBlock, key, keyLength);
    }
    xorKeyBlock(s.keyBlock, b, kInnerPad);
    if (rc == ZI_ST_OK) rc = zi_digest_init(s.ctx);
    if (rc == ZI_ST_OK) rc = zi_digest_update(s.ctx, s.keyBlock, b);
    if (rc == ZI_ST_OK) rc = zi_digest_update(s.ctx, data, length);
    if (rc == ZI_ST_OK) rc = zi_digest_final(s.ctx, s.inner);
    xorKeyBlock(s.keyBlock, b, kInnerPad ^ kOuterPad);
    if (rc == ZI_ST_OK) rc = zi_digest_init(s.ctx);
    if (rc == ZI_ST_OK) rc = zi_digest_update(s.ctx, s.keyBlock, b);
    if (rc == ZI_ST_OK) rc = zi_digest_update(s.ctx, s.inner, l);
    if (rc == ZI_ST_OK) rc = zi_digest_final(s.ctx, out);
    return zi_err_map_status(rc);
}

int Z_DIRECT_CIPHER_new(std::int32_t algorithm, Z_DIRECT_CIPHER** out) {
    if (out == nullptr) return Z_ERR_NULL_ARG;
    *out = nullptr;
    const AesChoice choice = aesRecord(algorithm);
    if (choice.record == nullptr) return Z_ERR_NOT_SUPPORTED;
    Z_DIRECT_CIPHER* direct = nullptr;
    if (int rc = newHeader(&direct); rc != Z_OK) return rc;
    direct->keyBytes = choice.keyBytes;
    if (int rc = zi_err_map_status(zi_cipher_ctx_new(&direct->ctx, choice.record, direct->mem)); rc != Z_OK) {
        direct->ctx = nullptr;
        Z_DIRECT_CIPHER_free(direct);
        return rc;
    }
    *out = direct;
    return Z_OK;
}

int Z_DIRECT_CIPHER_set_key(Z_DIRECT_CIPHER* ctx, const std::uint8_t* key, std::uint32_t length, int encrypt) {
    if (ctx == nullptr || key == nullptr) return Z_ERR_NULL_ARG;
    if (length != ctx->keyBytes) return Z_ERR_BAD_LENGTH;
    return zi_err_map_status(zi_cipher_ctx_set_key(ctx->ctx, key, length, encrypt != 0 ? 1u : 0u, 0));
}

int Z_DIRECT_CIPHER_set_iv(Z_DIRECT_CIPHER* ctx, const std::uint8_t* iv, std::uint32_t length) {
    if (ctx == nullptr || iv == nullptr) return Z_ERR_NULL_ARG;
    return zi_err_map_status(zi_cipher_ctx_set_iv(ctx->ctx, iv, length, 0));
}

int Z_DIRECT_CIPHER_update(Z_DIRECT_CIPHER* ctx, std::uint8_t* out, const std::uint8_t* in, std::uint32_t length) {
    if (ctx == nullptr || ((out == nullptr || in == nullptr) && length != 0)) return Z_ERR_NULL_ARG;
    if (length % kAesBlockBytes != 0) return Z_ERR_BAD_LENGTH;
    if (length == 0) return Z_OK;
    return zi_err_map_status(zi_cipher_ctx_update(ctx->ctx, out, in, length));
}

void Z_DIRECT_CIPHER_free(Z_DIRECT_CIPHER* ctx) {
    if (ctx == nullptr) return;
    Z_MEM* mem = ctx->mem;
    if (ctx->ctx != nullptr) (void)zi_cipher_ctx_free(ctx->ctx);  // wipes the key schedule
    zi_mem_free_wipe(mem, ctx, sizeof *ctx);
    zi_mem_destroy(mem);
}

// The caller's holder is storage for the kernel's schedule record.
static_assert(sizeof(Z_DIRECT_AES_SCHEDULE) == sizeof(ZI_AES_SCHEDULE));
static_assert(alignof(Z_DIRECT_AES_SCHEDULE) >= alignof(ZI_AES_SCHEDULE));

namespace {

const ZI_AES_SCHEDULE* kernelSchedule(const Z_DIRECT_AES_SCHEDULE* holder) {
    return std::launder(reinterpret_cast<const ZI_AES_SCHEDULE*>(holder->bytes));
}

}  // namespace

int Z_DIRECT_AES_set_encrypt_key(Z_DIRECT_AES_SCHEDULE* schedule, const std::uint8_t* key, std::uint32_t length) {
    if (schedule == nullptr || key == nullptr) return Z_ERR_NULL_ARG;
    auto* s = new (schedule->bytes) ZI_AES_SCHEDULE{};
    return zi_err_map_status(zi_aes_expand_key(s, key, length));
}

void Z_DIRECT_AES_make_decrypt_key(Z_DIRECT_AES_SCHEDULE* decrypt, const Z_DIRECT_AES_SCHEDULE* encrypt) {
    auto* s = new (decrypt->bytes) ZI_AES_SCHEDULE(*kernelSchedule(encrypt));
    zi_aes_make_decrypt_schedule(s);
}

void Z_DIRECT_AES_encrypt_block(const Z_DIRECT_AES_SCHEDULE* schedule, std::uint8_t* block) {
    zi_aes_core2_encrypt(block, kernelSchedule(schedule));
}

void Z_DIRECT_AES_decrypt_block(const Z_DIRECT_AES_SCHEDULE* schedule, std::uint8_t* block) {
    zi_aes_core2_decrypt(block, kernelSchedule(schedule));
}
