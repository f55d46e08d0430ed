#include "tokenfile/Aes128.h"

#include "tokenfile/TknStatus.h"
#include "ZEL/SecretMemory.h"
#include "z_alg.h"
#include "z_direct.h"

namespace {

constexpr std::uint32_t kAes128KeyBytes = 16;
constexpr std::uint32_t kBlockBytes = 16;
constexpr int kEncryptDirection = 1;

}  // namespace

int Aes128Init(Aes128Context* ctx) {
    if (ctx == nullptr) return kTknErrArgument;
    ctx->cipher = nullptr;
    ctx->keyed = 0;
    if (Z_DIRECT_CIPHER_new(Z_ALG_AES_128_ECB, &ctx->cipher) != 0) {
        ctx->cipher = nullptr;
        return kTknErrCrypto;
    }
    return kTknOk;
}

int Aes128SetKey(Aes128Context* ctx, const std::uint8_t key[16]) {
    if (ctx == nullptr || key == nullptr || ctx->cipher == nullptr) return kTknErrArgument;
    if (ctx->keyed) return kTknOk;
    if (Z_DIRECT_CIPHER_set_key(ctx->cipher, key, kAes128KeyBytes, kEncryptDirection) != 0) return kTknErrCrypto;
    ctx->keyed = 1;
    return kTknOk;
}

int Aes128EncryptBlock(Aes128Context* ctx, std::uint8_t block[16]) {
    if (ctx == nullptr || block == nullptr) return kTknErrArgument;
    if (!ctx->keyed || ctx->cipher == nullptr) return kTknErrNotKeyed;
    std::uint8_t out[kBlockBytes];
    const int rc = Z_DIRECT_CIPHER_update(ctx->cipher, out, block, kBlockBytes);
    if (rc == 0) {
        for (std::uint32_t i = 0; i < kBlockBytes; ++i) block[i] = out[i];
    }
    ZEL::secureWipe(out, sizeof out);
    return rc == 0 ? kTknOk : kTknErrCrypto;
}

void Aes128Free(Aes128Context* ctx) {
    if (ctx == nullptr) return;
    Z_DIRECT_CIPHER_free(ctx->cipher);  // wipes the key schedule
    ctx->cipher = nullptr;
    ctx->keyed = 0;
    ZEL::secureWipe(ctx->block, sizeof ctx->block);
    ZEL::secureWipe(ctx->chainingValue, sizeof ctx->chainingValue);
}
