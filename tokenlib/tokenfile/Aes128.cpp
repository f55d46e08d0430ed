#include "tokenfile/Aes128.h"

#include "base/mem.h"
#include "base/secure_mem.h"
#include "kernel/aes/aes.h"
#include "kernel/cipher.h"
#include "tokenfile/TknStatus.h"

namespace {

constexpr std::uint32_t kAes128KeyBytes = 16;
constexpr std::uint32_t kBlockBytes = 16;
constexpr std::uint32_t kEncryptDirection = 1;

// The AES-instruction record when the processor has them, else the x64 table record.
const Z_CIPHER_METHOD* aesEcbRecord() {
    static const Z_CIPHER_METHOD* const chosen =
        zi_cipher_method_query_len(zi_method_aes_ecb_x86_intel(), nullptr, ZI_CIPHER_INFO_USABLE) != 0
            ? zi_method_aes_ecb_x86_intel()
            : zi_method_aes_ecb_core2_64();
    return chosen;
}

}  // namespace

int Aes128Init(Aes128Context* ctx) {
    if (ctx == nullptr) return kTknErrArgument;
    ctx->memory = nullptr;
    ctx->cipher = nullptr;
    ctx->keyed = 0;
    if (zi_mem_new_default(&ctx->memory) != 0) {
        ctx->memory = nullptr;
        return kTknErrCrypto;
    }
    if (zi_cipher_ctx_new(&ctx->cipher, aesEcbRecord(), ctx->memory) != 0) {
        ctx->cipher = nullptr;
        zi_mem_destroy(ctx->memory);
        ctx->memory = nullptr;
        return kTknErrCrypto;
    }
    return kTknOk;
}

int Aes128SetKey(Aes128Context* ctx, const std::uint8_t key[16]) {
    if (ctx == nullptr || key == nullptr || ctx->cipher == nullptr) return kTknErrArgument;
    if (ctx->keyed) return kTknOk;
    if (zi_cipher_ctx_set_key(ctx->cipher, key, kAes128KeyBytes, kEncryptDirection, 0) != 0) return kTknErrCrypto;
    ctx->keyed = 1;
    return kTknOk;
}

int Aes128EncryptBlock(Aes128Context* ctx, std::uint8_t block[16]) {
    if (ctx == nullptr || block == nullptr) return kTknErrArgument;
    if (!ctx->keyed || ctx->cipher == nullptr) return kTknErrNotKeyed;
    std::uint8_t out[kBlockBytes];
    ZiStatus rc = zi_cipher_ctx_update(ctx->cipher, out, block, kBlockBytes);
    if (rc == 0) {
        for (std::uint32_t i = 0; i < kBlockBytes; ++i) block[i] = out[i];
    }
    zi_mem_wipe(out, sizeof out);
    return rc == 0 ? kTknOk : kTknErrCrypto;
}

void Aes128Free(Aes128Context* ctx) {
    if (ctx == nullptr) return;
    if (ctx->cipher != nullptr) zi_release_done(zi_cipher_ctx_free(ctx->cipher));
    if (ctx->memory != nullptr) zi_mem_destroy(ctx->memory);
    ctx->cipher = nullptr;
    ctx->memory = nullptr;
    ctx->keyed = 0;
    zi_mem_wipe(ctx->block, sizeof ctx->block);
    zi_mem_wipe(ctx->chainingValue, sizeof ctx->chainingValue);
}
