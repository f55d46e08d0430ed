/*
 * Runs AES-128 one block at a time on a toolkit cipher object and builds counter mode and a
 * chained MAC on that single block call. A context must be initialised and then keyed before a
 * block can be encrypted. A MAC then needs its IV, a reset, the updates and the final step in that
 * order, and Aes128Mac runs the whole sequence. The MAC steps share the block, the pending count
 * and the chaining value in the context, so one context carries one MAC at a time.
 */
#include "tokenfile/Aes128.h"

#include "tokenfile/TknStatus.h"
#include "ZEL/SecretMemory.h"
#include "z_alg.h"
#include "z_direct.h"

#include <cstring>

namespace {

constexpr std::uint32_t kAes128KeyBytes = 16;
constexpr std::uint32_t kBlockBytes = 16;
constexpr int kEncryptDirection = 1;

}  // namespace

int Aes128Init(Aes128Context* ctx) {
    if (ctx == nullptr) return kTknErrArgument;
    // The old pointer is overwritten, not released, so a context that already owns a cipher must
    // go through Aes128Free first.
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
    // A new key takes effect only after a free and a new init; until then a different key passed
    // here is ignored and still reports success.
    if (ctx->keyed) return kTknOk;
    if (Z_DIRECT_CIPHER_set_key(ctx->cipher, key, kAes128KeyBytes, kEncryptDirection) != 0) return kTknErrCrypto;
    ctx->keyed = 1;
    return kTknOk;
}

int Aes128EncryptBlock(Aes128Context* ctx, std::uint8_t block[16]) {
    if (ctx == nullptr || block == nullptr) return kTknErrArgument;
    if (!ctx->keyed || ctx->cipher == nullptr) return kTknErrNotKeyed;
    // The result goes to a local buffer first, so a toolkit failure leaves the caller's block as
    // it was.
    std::uint8_t out[kBlockBytes];
    const int rc = Z_DIRECT_CIPHER_update(ctx->cipher, out, block, kBlockBytes);
    if (rc == 0) {
        for (std::uint32_t i = 0; i < kBlockBytes; ++i) block[i] = out[i];
    }
    ZEL::secureWipe(out, sizeof out);
    return rc == 0 ? kTknOk : kTknErrCrypto;
}

int Aes128SetIv(Aes128Context* ctx, const std::uint8_t* iv) {
    if (ctx == nullptr) return kTknErrArgument;
    // The IV reaches the chaining value only in Aes128Reset, so setting it in the middle of a MAC
    // does not change that MAC.
    for (std::uint32_t i = 0; i < kBlockBytes; ++i) ctx->iv[i] = iv != nullptr ? iv[i] : 0;
    return kTknOk;
}

int Aes128Reset(Aes128Context* ctx) {
    if (ctx == nullptr) return kTknErrArgument;
    ctx->pending = 0;
    std::memcpy(ctx->chainingValue, ctx->iv, kBlockBytes);
    return kTknOk;
}

namespace {

void incrementCounter(std::uint8_t counter[16]) {
    for (int i = static_cast<int>(kBlockBytes) - 1; i >= 0; --i) {
        // A counter ending in 00 FF becomes 01 00: FF wraps to 0 and the loop carries on to the
        // left. Sixteen FF bytes wrap to all zeros.
        if (++counter[i] != 0) return;  // no carry into the byte before
    }
}

// The block XOR the chaining value, encrypted in place, becomes the chaining value.
int macBlock(Aes128Context* ctx) {
    for (std::uint32_t i = 0; i < kBlockBytes; ++i) ctx->block[i] ^= ctx->chainingValue[i];
    const int rc = Aes128EncryptBlock(ctx, ctx->block);
    if (rc != kTknOk) {
        // The free also wipes the IV and the chaining value, so the caller has to set key and IV
        // again and restart the MAC.
        Aes128Free(ctx);
        static_cast<void>(Aes128Init(ctx));  // unkeyed afterwards, as a failed block leaves it
        return rc;
    }
    std::memcpy(ctx->chainingValue, ctx->block, kBlockBytes);
    return kTknOk;
}

}  // namespace

int Aes128Ctr(Aes128Context* ctx, std::uint8_t* buffer, int length, std::uint8_t counter[16]) {
    if (ctx == nullptr || counter == nullptr || (buffer == nullptr && length > 0)) return kTknErrArgument;
    std::uint8_t stream[kBlockBytes];
    int rc = kTknOk;
    int pos = 0;
    while (pos < length) {
        // Encryption works in place, so it runs on a copy and the counter itself stays intact for
        // the increment.
        std::memcpy(stream, counter, kBlockBytes);
        rc = Aes128EncryptBlock(ctx, stream);
        if (rc != kTknOk) break;
        const int left = length - pos;
        const int take = left >= static_cast<int>(kBlockBytes) ? static_cast<int>(kBlockBytes) : left;
        for (int i = 0; i < take; ++i) buffer[pos + i] ^= stream[i];
        pos += take;
        // For 40 bytes the steps are 16, 16 and 8, and the counter advances twice. As the partial
        // block leaves it alone, a message may be split over several calls only at multiples of
        // 16.
        if (take < static_cast<int>(kBlockBytes)) break;
        incrementCounter(counter);
    }
    ZEL::secureWipe(stream, sizeof stream);
    return rc;
}

int Aes128MacUpdate(Aes128Context* ctx, const std::uint8_t* bytes, int length) {
    if (ctx == nullptr) return kTknErrArgument;
    if (bytes == nullptr) return kTknErrNullBytes;
    if (length < 0) return kTknErrNegativeLength;
    int p = ctx->pending;
    int t = p + length;
    int taken = 0;
    bool fullBlock = false;
    // The comparison is strict, so a last full block stays pending for Aes128MacFinal. Starting
    // empty, 32 bytes encrypt one block and leave 16 pending; 40 bytes encrypt two and leave 8.
    while (t > static_cast<int>(kBlockBytes)) {
        const int need = static_cast<int>(kBlockBytes) - p;
        std::memcpy(ctx->block + p, bytes + taken, static_cast<std::size_t>(need));
        taken += need;
        const int rc = macBlock(ctx);
        if (rc != kTknOk) return rc;
        t -= static_cast<int>(kBlockBytes);  // p pending plus `need` new bytes made the block
        p = 0;
        fullBlock = true;
    }
    if (fullBlock) {
        std::memcpy(ctx->block, bytes + taken, static_cast<std::size_t>(t));
        ctx->pending = t;
    } else {
        // The format's rule: the new bytes start the block and the pending ones are dropped.
        std::memset(ctx->block, 0, kBlockBytes);
        if (length > 0) std::memcpy(ctx->block, bytes, static_cast<std::size_t>(length));
        // The count still includes the dropped bytes: with 4 pending and 6 new, the block is the 6
        // new bytes and ten zeros, and pending is 10.
        ctx->pending = t;
    }
    return kTknOk;
}

int Aes128MacFinal(Aes128Context* ctx, std::uint8_t out[16]) {
    if (ctx == nullptr) return kTknErrArgument;
    if (out == nullptr) return kTknErrNullBytes;
    if (ctx->pending > 0) {
        std::memset(ctx->block + ctx->pending, 0, kBlockBytes - static_cast<std::uint32_t>(ctx->pending));
        const int rc = macBlock(ctx);
        if (rc != kTknOk) return rc;
    }
    // Neither the pending count nor the chaining value is cleared here, so the next MAC on this
    // context must begin with Aes128Reset.
    std::memcpy(out, ctx->chainingValue, kBlockBytes);
    return kTknOk;
}

int Aes128Mac(Aes128Context* ctx, std::uint8_t out[16], const std::uint8_t* bytes, int length,
              const std::uint8_t key[16], const std::uint8_t* iv) {
    if (ctx == nullptr) return kTknErrArgument;
    if (out == nullptr || bytes == nullptr) return kTknErrNullBytes;
    if (key == nullptr) return kTknErrNotKeyed;
    // On a context that is already keyed this keeps the first key, and the key argument has no
    // effect.
    int rc = Aes128SetKey(ctx, key);
    if (rc == kTknOk) rc = Aes128SetIv(ctx, iv);
    if (rc == kTknOk) rc = Aes128Reset(ctx);
    if (rc == kTknOk) rc = Aes128MacUpdate(ctx, bytes, length);
    if (rc != kTknOk) {
        Aes128Free(ctx);
        static_cast<void>(Aes128Init(ctx));
        return rc;
    }
    return Aes128MacFinal(ctx, out);
}

int Aes128Scope::start(const std::uint8_t key[16]) {
    int rc = Aes128Init(get());
    if (rc == kTknOk) rc = Aes128SetKey(get(), key);
    return rc;
}

void Aes128Free(Aes128Context* ctx) {
    if (ctx == nullptr) return;
    Z_DIRECT_CIPHER_free(ctx->cipher);  // wipes the key schedule
    ctx->cipher = nullptr;
    ZEL::secureWipe(ctx->iv, sizeof ctx->iv);
    ctx->keyed = 0;
    ZEL::secureWipe(ctx->block, sizeof ctx->block);
    ZEL::secureWipe(ctx->chainingValue, sizeof ctx->chainingValue);
}
