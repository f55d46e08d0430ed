// The batch signature check over the toolkit's public interface: a library context, a crypto
// context, a key context, the public key and one SHA-1 RSA verification object, owned together
// by the context while a check is attached.

#include "tokenfile/TknContext.h"
#include "tokenfile/TknBase64.h"
#include "tokenfile/TknCrypto.h"
#include "tokenfile/TknStatus.h"
#include "tokenfile/TknXmlTree.h"
#include "ZEL/SecretMemory.h"

#include "z_alg.h"
#include "z_cr.h"
#include "z_global.h"
#include "z_lib_ctx.h"
#include "z_pkey.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

namespace {

// A signature object made for verification only.
constexpr std::int32_t kVerifyOnlyFlags = 4;
// The largest signature the trailer can carry (512 base64 characters).
constexpr int kSignatureBytesLimit = 256;

}  // namespace

// Each member is released in the reverse order of its making; a partly built set releases
// what it holds. The library and crypto contexts are made here, with the key, rather than on
// demand for the whole token file context: the signature check is their only user (each AES
// operation makes its own), so they are made when a check is attached and go when it goes.
struct TknVerification {
    bool globalHeld = false;
    Z_LIB_CTX* library = nullptr;
    Z_CR_CTX* crypto = nullptr;
    Z_PKEY_CTX* keyContext = nullptr;
    Z_PKEY* key = nullptr;
    Z_CR* verifier = nullptr;

    TknVerification() = default;
    TknVerification(const TknVerification&) = delete;
    TknVerification& operator=(const TknVerification&) = delete;
    ~TknVerification() {
        static_cast<void>(Z_CR_free(verifier));
        if (key != nullptr) static_cast<void>(Z_PKEY_free(key));
        if (keyContext != nullptr) static_cast<void>(Z_PKEY_CTX_free(keyContext));
        static_cast<void>(Z_CR_CTX_free(crypto));
        if (library != nullptr) static_cast<void>(Z_LIB_CTX_free(library));
        if (globalHeld) Z_GLOBAL_cleanup();
    }

    // Every step of the set-up; false on the first toolkit failure.
    bool build(const std::uint8_t* publicKey, std::uint32_t length) {
        if (Z_GLOBAL_init() != 0) return false;
        globalHeld = true;
        if (Z_LIB_CTX_new(nullptr, 0, &library) != 0) return false;
        if (Z_CR_CTX_new(library, 0, &crypto) != 0) return false;
        if (Z_PKEY_CTX_new(library, 0, Z_PKEY_RSA, &keyContext) != 0) return false;
        if (Z_PKEY_from_binary(keyContext, 0, Z_PKEY_RSA, length, publicKey, nullptr, &key) != 0) return false;
        if (Z_CR_new(crypto, Z_CR_KIND_SIGNATURE, Z_ALG_SHA1_RSA, kVerifyOnlyFlags, &verifier) != 0) return false;
        return Z_CR_verify_init(verifier, key) == 0;
    }
};

int TknVerifyInit(TknContext* ctx, const std::uint8_t* publicKey, int length) {
    if (ctx == nullptr) return kTknErrArgument;
    if (publicKey == nullptr || length <= 0) return kTknErrVerifySetup;
    std::unique_ptr<TknVerification> made(new (std::nothrow) TknVerification);
    if (!made || !made->build(publicKey, static_cast<std::uint32_t>(length))) return kTknErrVerifySetup;
    TknVerifyRelease(ctx);
    ctx->Verification = made.release();
    return kTknOk;
}

int TknSignatureUpdate(const TknXmlTree* tree, TknContext* ctx) {
    if (ctx == nullptr || ctx->Verification == nullptr) return kTknOk;
    if (tree == nullptr) return kTknErrTokenMac;
    std::unique_ptr<char[]> line(new (std::nothrow) char[kTknElementLineRoom]);
    if (!line) return kTknErrTokenMac;
    int rc = kTknOk;
    for (int i = 0; i < tree->count && rc == kTknOk; ++i) {
        const int n = TknElementLine(tree, i, line.get());
        if (n == 0) continue;
        if (Z_CR_verify_update(ctx->Verification->verifier, reinterpret_cast<const std::uint8_t*>(line.get()),
                               static_cast<std::uint32_t>(n)) != 0) {
            rc = kTknErrTokenMac;
        }
    }
    // The lines carry deciphered-looking values and MAC texts; they do not outlive the call.
    ZEL::secureWipe(line.get(), kTknElementLineRoom);
    return rc;
}

int TknVerifyRestart(TknContext* ctx) {
    if (ctx == nullptr) return kTknErrArgument;
    if (ctx->Verification == nullptr) return kTknErrNoKey;
    return Z_CR_verify_init(ctx->Verification->verifier, ctx->Verification->key) == 0 ? kTknOk : kTknErrVerifySetup;
}

int TknVerifyFinal(TknContext* ctx) {
    if (ctx == nullptr) return kTknErrArgument;
    if (ctx->Verification == nullptr) return kTknErrNoKey;
    std::uint8_t signature[kSignatureBytesLimit];
    const int textLength = static_cast<int>(strnlen(ctx->BatchSignature, sizeof ctx->BatchSignature));
    const int n = TknBase64Decode(signature, kSignatureBytesLimit, ctx->BatchSignature, textLength);
    std::int32_t outcome = -1;
    const int rc = Z_CR_verify_final(ctx->Verification->verifier, signature, static_cast<std::uint32_t>(n), &outcome);
    ZEL::secureWipe(signature, sizeof signature);
    if (rc != 0) return kTknErrVerifySetup;
    return outcome == 0 ? kTknOk : kTknErrSignature;
}

void TknVerifyRelease(TknContext* ctx) {
    if (ctx == nullptr) return;
    delete ctx->Verification;
    ctx->Verification = nullptr;
}
