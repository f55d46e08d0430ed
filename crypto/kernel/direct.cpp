/*
 * Offers digests, HMACs and AES to callers by algorithm number, on top of the kernel's contexts.
 * Creation picks a method record, makes a memory object, and builds a small header and the kernel
 * context from it; later calls check their arguments, forward to the kernel and map its status to
 * a public error code. An HMAC also gets its inner digest at creation, so the caller has just the
 * key left to set. The AES block functions at the end work without a context or memory object, on
 * a schedule held in the caller's storage.
 */
#include "z_direct.h"

#include "base/mem.h"
#include "base/status.h"
#include "kernel/aes/aes.h"
#include "kernel/cipher.h"
#include "kernel/digest.h"
#include "kernel/mac/mac.h"
#include "kernel/md/md_methods.h"
#include "kernel/sha/sha_methods.h"
#include "z_alg.h"
#include "z_err.h"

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
    // Fixed by the algorithm at creation. The cipher record is the same for the three key sizes,
    // so this is what tells them apart.
    std::uint32_t keyBytes;
};

namespace {

constexpr std::uint32_t kAesBlockBytes = 16;

// The HMAC algorithms share one record; hmacInnerRecord supplies what distinguishes them. Null
// means the algorithm is not offered here.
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

// The key length is in bytes, so AES-192 gives 24. A null record marks an algorithm that is not
// offered.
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
        // Nothing else refers to the memory object yet, so it has to be destroyed here or it would
        // leak.
        zi_mem_destroy(mem);
        return Z_ERR_ALLOC_FAILURE;
    }
    auto* header = static_cast<Header*>(block);
    header->mem = mem;
    *out = header;
    return Z_OK;
}

}  // namespace

// *out is cleared first and set last, so a failed call that got a non-null out leaves null there
// and nothing to free.
int Z_DIRECT_DIGEST_new(std::int32_t algorithm, Z_DIRECT_DIGEST** out) {
    if (out == nullptr) return Z_ERR_NULL_ARG;
    *out = nullptr;
    const Z_DIGEST_METHOD* record = digestRecord(algorithm);
    if (record == nullptr) return Z_ERR_NOT_SUPPORTED;
    Z_DIRECT_DIGEST* direct = nullptr;
    if (int rc = newHeader(&direct); rc != Z_OK) return rc;
    if (int rc = zi_err_map_status(zi_digest_ctx_new(&direct->ctx, record, direct->mem)); rc != Z_OK) {
        // The kernel context was not made, so the pointer is nulled and the free below releases
        // just the header and the memory object.
        direct->ctx = nullptr;
        Z_DIRECT_DIGEST_free(direct);
        return rc;
    }
    if (const Z_DIGEST_METHOD* innerRecord = hmacInnerRecord(algorithm); innerRecord != nullptr) {
        // The control request takes the record through a void pointer slot, hence the cast; the
        // address of this local is passed, not the record itself.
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

// An empty key may be given as a null pointer with length 0; a null pointer with any other length
// is refused.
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

// The digest's length is not passed in, so out must have room for the algorithm's full output.
int Z_DIRECT_DIGEST_final(Z_DIRECT_DIGEST* ctx, std::uint8_t* out) {
    if (ctx == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    return zi_err_map_status(zi_digest_final(ctx->ctx, out));
}

void Z_DIRECT_DIGEST_free(Z_DIRECT_DIGEST* ctx) {
    if (ctx == nullptr) return;
    // The memory object is known only through the header, so it is read before the header is
    // wiped. It goes last because the kernel context and the header were both allocated from it.
    Z_MEM* mem = ctx->mem;
    if (ctx->ctx != nullptr) (void)zi_digest_ctx_free(ctx->ctx);  // wipes the keyed state
    zi_mem_free_wipe(mem, ctx, sizeof *ctx);
    zi_mem_destroy(mem);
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
    // An AES-128 context refuses a 24-byte key here, although the record it shares with AES-192
    // has no such limit of its own in this table.
    if (length != ctx->keyBytes) return Z_ERR_BAD_LENGTH;
    // Any non-zero encrypt value becomes 1, so the kernel sees just the two directions.
    return zi_err_map_status(zi_cipher_ctx_set_key(ctx->ctx, key, length, encrypt != 0 ? 1u : 0u, 0));
}

int Z_DIRECT_CIPHER_set_iv(Z_DIRECT_CIPHER* ctx, const std::uint8_t* iv, std::uint32_t length) {
    if (ctx == nullptr || iv == nullptr) return Z_ERR_NULL_ARG;
    return zi_err_map_status(zi_cipher_ctx_set_iv(ctx->ctx, iv, length, 0));
}

int Z_DIRECT_CIPHER_update(Z_DIRECT_CIPHER* ctx, std::uint8_t* out, const std::uint8_t* in, std::uint32_t length) {
    if (ctx == nullptr || ((out == nullptr || in == nullptr) && length != 0)) return Z_ERR_NULL_ARG;
    // Whole blocks only: 32 bytes pass and 20 give Z_ERR_BAD_LENGTH. Nothing is buffered between
    // calls and no padding is added here.
    if (length % kAesBlockBytes != 0) return Z_ERR_BAD_LENGTH;
    // An empty update succeeds without reaching the kernel, even with null buffers.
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
// The schedule is constructed in place in the caller's storage, which must therefore be aligned at
// least as strictly.
static_assert(alignof(Z_DIRECT_AES_SCHEDULE) >= alignof(ZI_AES_SCHEDULE));

namespace {

const ZI_AES_SCHEDULE* kernelSchedule(const Z_DIRECT_AES_SCHEDULE* holder) {
    // The holder declares plain bytes while a schedule object lives in them; std::launder is what
    // makes the converted pointer valid for reaching that object.
    return std::launder(reinterpret_cast<const ZI_AES_SCHEDULE*>(holder->bytes));
}

}  // namespace

// Starts a fresh zeroed schedule in the holder and expands the key into it. The key length is
// judged by the kernel's expansion, and the schedule is usable only if the result is Z_OK.
int Z_DIRECT_AES_set_encrypt_key(Z_DIRECT_AES_SCHEDULE* schedule, const std::uint8_t* key, std::uint32_t length) {
    if (schedule == nullptr || key == nullptr) return Z_ERR_NULL_ARG;
    auto* s = new (schedule->bytes) ZI_AES_SCHEDULE{};
    return zi_err_map_status(zi_aes_expand_key(s, key, length));
}

// Works on a copy, so the encryption schedule stays usable beside the new one. The source must
// already hold an expanded key; neither pointer is checked.
void Z_DIRECT_AES_make_decrypt_key(Z_DIRECT_AES_SCHEDULE* decrypt, const Z_DIRECT_AES_SCHEDULE* encrypt) {
    auto* s = new (decrypt->bytes) ZI_AES_SCHEDULE(*kernelSchedule(encrypt));
    zi_aes_make_decrypt_schedule(s);
}

// Replaces the 16 bytes at block with their encryption. There is no null check and no status, so
// the schedule must come from a successful Z_DIRECT_AES_set_encrypt_key.
void Z_DIRECT_AES_encrypt_block(const Z_DIRECT_AES_SCHEDULE* schedule, std::uint8_t* block) {
    zi_aes_core2_encrypt(block, kernelSchedule(schedule));
}

// Needs the schedule made by Z_DIRECT_AES_make_decrypt_key, not the encryption schedule; the types
// are the same, so the compiler cannot catch a mix-up.
void Z_DIRECT_AES_decrypt_block(const Z_DIRECT_AES_SCHEDULE* schedule, std::uint8_t* block) {
    zi_aes_core2_decrypt(block, kernelSchedule(schedule));
}
