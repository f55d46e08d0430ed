// RSA-2048 through crypto objects against OpenSSL's EVP on the same key (made by OpenSSL once
// per process and read into a toolkit key from its DER): a PKCS #1 v1.5 signature with SHA-256
// of a short message, its verification, and OAEP (SHA-1) encryption and decryption of 32
// bytes. Each iteration initialises the operation with the key and runs it once, on both sides.

#include "z_cr.h"
#include "z_global.h"
#include "z_lib_ctx.h"
#include "z_pkey.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstdint>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::int32_t kSha256Rsa = 130;
constexpr std::int32_t kRsaOaep = 155;
// Each value is a separate bit, passed as the flags of Z_CR_new to say which operation the object
// is made for.
constexpr std::int32_t kSign = 0x2, kVerify = 0x4, kPublicEncrypt = 0x800, kPrivateDecrypt = 0x4000;

// 64 bytes of one value, signed and verified by both sides.
const Bytes kMessage(64, 0x6D);

// One key for the process, both sides.
struct SharedKey {
    // There is no destructor, so these handles stay valid until the process ends and the
    // benchmarks borrow them without freeing.
    EVP_PKEY* openssl = nullptr;
    Z_LIB_CTX* lib = nullptr;
    Z_CR_CTX* ctx = nullptr;
    Z_PKEY_CTX* keys = nullptr;
    Z_PKEY* privateKey = nullptr;
    Z_PKEY* publicKey = nullptr;
    bool ready = false;

    // An early return leaves ready false, and makeObject tests that flag before it touches the
    // contexts.
    SharedKey() {
        openssl = EVP_RSA_gen(2048);
        if (openssl == nullptr) return;
        unsigned char* der = nullptr;
        const int length = i2d_PrivateKey(openssl, &der);  // RSAPrivateKey for an RSA key
        if (length <= 0) return;
        // Both toolkit keys come from the same DER. An RSA private key encoding also carries the
        // modulus and public exponent, which is all the public key needs.
        ready = Z_GLOBAL_init() == 0 && Z_LIB_CTX_new(nullptr, 0, &lib) == 0 && Z_CR_CTX_new(lib, 0, &ctx) == 0 &&
                Z_PKEY_CTX_new(lib, 0, Z_PKEY_RSA, &keys) == 0 &&
                Z_PKEY_from_private_binary(keys, nullptr, 0, Z_PKEY_RSA, static_cast<std::uint32_t>(length), der, nullptr,
                                           &privateKey) == 0 &&
                Z_PKEY_from_binary(keys, 0, Z_PKEY_RSA, static_cast<std::uint32_t>(length), der, nullptr, &publicKey) == 0;
        // The buffer holds the private key in the clear, so it is wiped as it is freed.
        OPENSSL_clear_free(der, static_cast<std::size_t>(length));
    }
};

SharedKey& sharedKey() {
    // Constructed on the first call, so the first caller also pays for the RSA key generation.
    // Later calls just return the reference.
    static SharedKey key;
    return key;
}

// Returns an object that the caller must free, or null after the error has been reported to state.
// Callers can therefore return on null without a message of their own.
Z_CR* makeObject(benchmark::State& state, std::int32_t kind, std::int32_t algorithm, std::int32_t flags) {
    SharedKey& key = sharedKey();
    Z_CR* object = nullptr;
    if (!key.ready || Z_CR_new(key.ctx, kind, algorithm, flags, &object) != 0) {
        state.SkipWithError("cannot set up the key or the object");
        return nullptr;
    }
    return object;
}

// Signs kMessage with our implementation. Both verification benchmarks use it, so OpenSSL's run
// also confirms that it accepts our signatures.
Bytes ourSignature() {
    SharedKey& key = sharedKey();
    Z_CR* signer = nullptr;
    Bytes signature(256);
    // Holds the buffer's capacity on entry and the signature's size on return. A 2048-bit modulus
    // gives 256 bytes.
    std::uint32_t length = 256;
    if (Z_CR_new(key.ctx, Z_CR_KIND_SIGNATURE, kSha256Rsa, kSign, &signer) != 0 || Z_CR_sign_init(signer, key.privateKey) != 0 ||
        Z_CR_sign_update(signer, kMessage.data(), static_cast<std::uint32_t>(kMessage.size())) != 0 ||
        Z_CR_sign_final(signer, signature.data(), &length) != 0) {
        signature.clear();
    }
    signature.resize(length);
    Z_CR_free(signer);
    return signature;
}

void rsa2048SignOurs(benchmark::State& state) {
    Z_CR* signer = makeObject(state, Z_CR_KIND_SIGNATURE, kSha256Rsa, kSign);
    if (signer == nullptr) return;
    Bytes signature(256);
    // The key is set once, ahead of the loop, and each pass is then one update and one final. If
    // this fails, the reported error keeps the loop from running and control falls through to the
    // free.
    if (Z_CR_sign_init(signer, sharedKey().privateKey) != 0) state.SkipWithError("init failed");
    for (auto _ : state) {
        // Set again on every pass because the final call writes the actual length into it.
        std::uint32_t length = 256;
        if (Z_CR_sign_update(signer, kMessage.data(), static_cast<std::uint32_t>(kMessage.size())) != 0 ||
            Z_CR_sign_final(signer, signature.data(), &length) != 0) {
            state.SkipWithError("signing failed");
            break;
        }
        benchmark::DoNotOptimize(signature.data());
    }
    Z_CR_free(signer);
}

void rsa2048SignOpenssl(benchmark::State& state) {
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    Bytes signature(256);
    for (auto _ : state) {
        // Must be the buffer's capacity at the call, since EVP_DigestSign replaces it with the
        // signature's length.
        std::size_t length = signature.size();
        // The same digest context is initialised afresh each time, so key setup is part of what is
        // measured here.
        if (EVP_DigestSignInit(md, nullptr, EVP_sha256(), nullptr, sharedKey().openssl) <= 0 ||
            EVP_DigestSign(md, signature.data(), &length, kMessage.data(), kMessage.size()) <= 0) {
            state.SkipWithError("signing failed");
            break;
        }
        benchmark::DoNotOptimize(signature.data());
    }
    EVP_MD_CTX_free(md);
}

void rsa2048VerifyOurs(benchmark::State& state) {
    // Made before the loop, so signing adds nothing to the verification time.
    const Bytes signature = ourSignature();
    Z_CR* verifier = makeObject(state, Z_CR_KIND_SIGNATURE, kSha256Rsa, kVerify);
    if (verifier == nullptr) return;
    for (auto _ : state) {
        // The verdict is separate from the return code: a call can succeed and still report a bad
        // signature. Only 0 means a match, and starting from -1 makes a verdict that was never
        // written count as a failure.
        std::int32_t result = -1;
        if (Z_CR_verify_init(verifier, sharedKey().publicKey) != 0 ||
            Z_CR_verify_update(verifier, kMessage.data(), static_cast<std::uint32_t>(kMessage.size())) != 0 ||
            Z_CR_verify_final(verifier, signature.data(), static_cast<std::uint32_t>(signature.size()), &result) != 0 ||
            result != 0) {
            state.SkipWithError("verification failed");
            break;
        }
    }
    Z_CR_free(verifier);
}

void rsa2048VerifyOpenssl(benchmark::State& state) {
    const Bytes signature = ourSignature();
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    for (auto _ : state) {
        // The private EVP_PKEY also contains the public half, so it serves for verification.
        // EVP_DigestVerify returns 1 only for a valid signature, while 0 means a mismatch, which
        // is why the test is against 1.
        if (EVP_DigestVerifyInit(md, nullptr, EVP_sha256(), nullptr, sharedKey().openssl) <= 0 ||
            EVP_DigestVerify(md, signature.data(), signature.size(), kMessage.data(), kMessage.size()) != 1) {
            state.SkipWithError("verification failed");
            break;
        }
    }
    EVP_MD_CTX_free(md);
}

// Well within the OAEP limit for this key with SHA-1: 256 - 2 * 20 - 2 = 214 bytes.
const Bytes kSecret(32, 0x53);

void rsa2048OaepEncryptOurs(benchmark::State& state) {
    Z_CR* cipher = makeObject(state, Z_CR_KIND_ASYM, kRsaOaep, kPublicEncrypt);
    if (cipher == nullptr) return;
    Bytes out(256);
    for (auto _ : state) {
        // Capacity on entry, ciphertext size on return, so it is restored for each pass.
        std::uint32_t length = 256;
        // The key is set within the loop, matching the OpenSSL side, which builds a new context
        // per pass. OAEP is randomised, so the output differs each time and is not compared with
        // anything.
        if (Z_CR_asym_encrypt_init(cipher, sharedKey().publicKey) != 0 ||
            Z_CR_asym_encrypt(cipher, kSecret.data(), 32, out.data(), &length) != 0) {
            state.SkipWithError("encryption failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    Z_CR_free(cipher);
}

// Returns a context ready for one direction, which the caller frees, or null on failure. The
// padding can be chosen only after the operation is initialised. No digest is set, so OpenSSL uses
// its OAEP default, SHA-1, the same as our side.
EVP_PKEY_CTX* oaepContext(bool encrypt) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(sharedKey().openssl, nullptr);
    if (ctx == nullptr || (encrypt ? EVP_PKEY_encrypt_init(ctx) : EVP_PKEY_decrypt_init(ctx)) <= 0 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_OAEP_PADDING) <= 0) {
        EVP_PKEY_CTX_free(ctx);
        return nullptr;
    }
    return ctx;
}

void rsa2048OaepEncryptOpenssl(benchmark::State& state) {
    Bytes out(256);
    for (auto _ : state) {
        EVP_PKEY_CTX* ctx = oaepContext(true);
        std::size_t length = out.size();
        if (ctx == nullptr || EVP_PKEY_encrypt(ctx, out.data(), &length, kSecret.data(), kSecret.size()) <= 0) {
            // The context may be null here, which EVP_PKEY_CTX_free accepts.
            EVP_PKEY_CTX_free(ctx);
            state.SkipWithError("encryption failed");
            break;
        }
        EVP_PKEY_CTX_free(ctx);
        benchmark::DoNotOptimize(out.data());
    }
}

// Supplies the input of both decryption benchmarks, so our side has to open a ciphertext that
// OpenSSL made. The result is empty if encryption failed. Each call gives different bytes, but
// always the same length and plaintext.
Bytes opensslOaepCiphertext() {
    Bytes out(256);
    EVP_PKEY_CTX* ctx = oaepContext(true);
    std::size_t length = out.size();
    if (ctx == nullptr || EVP_PKEY_encrypt(ctx, out.data(), &length, kSecret.data(), kSecret.size()) <= 0) out.clear();
    EVP_PKEY_CTX_free(ctx);
    return out;
}

void rsa2048OaepDecryptOurs(benchmark::State& state) {
    const Bytes ciphertext = opensslOaepCiphertext();
    Z_CR* cipher = makeObject(state, Z_CR_KIND_ASYM, kRsaOaep, kPrivateDecrypt);
    if (cipher == nullptr) return;
    Bytes out(256);
    for (auto _ : state) {
        // Goes in as 256 and must come back as 32, the size of kSecret. A different length ends
        // the run as a failure.
        std::uint32_t length = 256;
        if (Z_CR_asym_decrypt_init(cipher, sharedKey().privateKey) != 0 ||
            Z_CR_asym_decrypt(cipher, ciphertext.data(), static_cast<std::uint32_t>(ciphertext.size()), out.data(), &length) != 0 ||
            length != 32) {
            state.SkipWithError("decryption failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    Z_CR_free(cipher);
}

void rsa2048OaepDecryptOpenssl(benchmark::State& state) {
    const Bytes ciphertext = opensslOaepCiphertext();
    Bytes out(256);
    for (auto _ : state) {
        EVP_PKEY_CTX* ctx = oaepContext(false);
        // The full 256 bytes are offered although the plaintext takes only 32, because OpenSSL
        // expects room for a whole modulus when decrypting.
        std::size_t length = out.size();
        if (ctx == nullptr || EVP_PKEY_decrypt(ctx, out.data(), &length, ciphertext.data(), ciphertext.size()) <= 0) {
            EVP_PKEY_CTX_free(ctx);
            state.SkipWithError("decryption failed");
            break;
        }
        EVP_PKEY_CTX_free(ctx);
        benchmark::DoNotOptimize(out.data());
    }
}

}  // namespace

// The two sides of an operation share the name before the slash, so filtering on that part runs
// them together.
BENCHMARK(rsa2048SignOurs)->Name("rsa2048_sign_pkcs1_sha256/ours");
BENCHMARK(rsa2048SignOpenssl)->Name("rsa2048_sign_pkcs1_sha256/openssl");
BENCHMARK(rsa2048VerifyOurs)->Name("rsa2048_verify_pkcs1_sha256/ours");
BENCHMARK(rsa2048VerifyOpenssl)->Name("rsa2048_verify_pkcs1_sha256/openssl");
BENCHMARK(rsa2048OaepEncryptOurs)->Name("rsa2048_oaep_encrypt/ours");
BENCHMARK(rsa2048OaepEncryptOpenssl)->Name("rsa2048_oaep_encrypt/openssl");
BENCHMARK(rsa2048OaepDecryptOurs)->Name("rsa2048_oaep_decrypt/ours");
BENCHMARK(rsa2048OaepDecryptOpenssl)->Name("rsa2048_oaep_decrypt/openssl");
