// Key encodings against OpenSSL on the same bytes: an RSA-2048 SubjectPublicKeyInfo read into
// a key object (d2i_PUBKEY), and an RSA-2048 private key in traditional PEM under AES-256-CBC
// read from a file, decrypted and decoded (PEM_read_bio_PrivateKey). Each iteration makes
// and frees one key on both sides.

#include "streams/z_bio.h"
#include "codec/pem.h"
#include "keys/pem_internal.h"
#include "z_global.h"
#include "z_lib_ctx.h"
#include "z_pkey.h"

#include <benchmark/benchmark.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Times the reading of one RSA key from two encodings, by the library under test and by OpenSSL,
// on identical input. A shared fixture, built on first use, makes the key with OpenSSL, keeps its
// public DER in memory and writes the encrypted PEM to a temporary file. Each benchmark checks the
// fixture's ready flag before its loop, then creates and frees one key per iteration. The two
// passphrase callbacks hand out the same constant, one in the library's calling convention and one
// in OpenSSL's.
constexpr char kPassphrase[] = "bench passphrase";

// Returns 0 on success and 1 when the buffer is too small. The terminating NUL is copied too, so
// the 16 characters need 17 bytes.
int passphraseCallback(char* buffer, std::int32_t size, const char*, std::int32_t) {
    if (static_cast<std::size_t>(size) < sizeof kPassphrase) return 1;
    std::memcpy(buffer, kPassphrase, sizeof kPassphrase);
    return 0;
}

// Used both to write the file and to read it back. The result is the length without the NUL, here
// 16, although the size check asks for 17.
int opensslPassphrase(char* buffer, int size, int, void*) {
    if (static_cast<std::size_t>(size) < sizeof kPassphrase) return 0;
    std::memcpy(buffer, kPassphrase, sizeof kPassphrase);
    return static_cast<int>(sizeof kPassphrase - 1);
}

struct Fixture {
    Z_LIB_CTX* lib = nullptr;
    Z_PKEY_CTX* keys = nullptr;
    Z_PEM_CTX* pem = nullptr;
    Bytes spki;
    std::string pemPath;
    bool ready = false;

    Fixture() {
        EVP_PKEY* key = EVP_RSA_gen(2048);
        if (key == nullptr) return;
        unsigned char* der = nullptr;
        // With der null, i2d_PUBKEY allocates the buffer itself, so it is released with
        // OPENSSL_free once copied into spki.
        const int length = i2d_PUBKEY(key, &der);
        if (length > 0) spki.assign(der, der + length);
        OPENSSL_free(der);
        pemPath = "/tmp/zel_bench_key_" + std::to_string(::getpid()) + ".pem";
        BIO* out = BIO_new_file(pemPath.c_str(), "w");
        // The traditional writer labels the block RSA PRIVATE KEY, the name key_pem_aes256_ours
        // asks for; a PKCS#8 file would carry another label.
        const bool written = out != nullptr && PEM_write_bio_PrivateKey_traditional(out, key, EVP_aes_256_cbc(), nullptr, 0,
                                                                                   opensslPassphrase, nullptr) == 1;
        BIO_free(out);
        EVP_PKEY_free(key);
        // The chain stops at the first failure, and its order matters: the key and PEM contexts
        // are made from the library context.
        ready = written && !spki.empty() && Z_GLOBAL_init() == 0 && Z_LIB_CTX_new(nullptr, 0, &lib) == 0 &&
                Z_PKEY_CTX_new(lib, 0, Z_PKEY_RSA, &keys) == 0 && Z_PEM_CTX_new(lib, nullptr, 0, &pem) == 0;
        Z_PASSPHRASE* passphrase = nullptr;
        ready = ready && zi_passphrase_new(lib, nullptr, &passphrase) == 0 &&
                passphrase->method->setInfo(passphrase, ZI_PASSPHRASE_INFO_CB_B, reinterpret_cast<void*>(passphraseCallback)) == 0 &&
                pem->method->setInfo(pem, ZI_PEM_INFO_PASSPHRASE, passphrase) == 0;
        if (passphrase != nullptr) static_cast<void>(zi_passphrase_free(passphrase));
    }
    ~Fixture() {
        // The path is still empty when key generation failed, as the constructor returned before
        // naming a file.
        if (!pemPath.empty()) ::unlink(pemPath.c_str());
    }
};

Fixture& fixture() {
    // Built once, on the first call, which each benchmark makes before its loop, so key generation
    // is not timed. Destruction at program exit removes the file.
    static Fixture f;
    return f;
}

void key_spki_decode_ours(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.ready) return state.SkipWithError("no key");
    for (auto _ : state) {
        Z_PKEY* key = nullptr;
        if (Z_PKEY_from_binary(f.keys, 0, Z_PKEY_RSA, static_cast<std::uint32_t>(f.spki.size()), f.spki.data(), nullptr,
                               &key) != 0) {
            return state.SkipWithError("decode failed");
        }
        static_cast<void>(Z_PKEY_free(key));
    }
}
BENCHMARK(key_spki_decode_ours)->Name("key_spki_decode/ours");

void key_spki_decode_openssl(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.ready) return state.SkipWithError("no key");
    for (auto _ : state) {
        // d2i_PUBKEY advances the pointer it is given, so each iteration starts from a fresh copy.
        const unsigned char* p = f.spki.data();
        EVP_PKEY* key = d2i_PUBKEY(nullptr, &p, static_cast<long>(f.spki.size()));
        if (key == nullptr) return state.SkipWithError("decode failed");
        EVP_PKEY_free(key);
    }
}
BENCHMARK(key_spki_decode_openssl)->Name("key_spki_decode/openssl");

void key_pem_aes256_ours(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.ready) return state.SkipWithError("no key");
    Z_MEM* mem = nullptr;
    // Fetched once, outside the loop: the decoded block is later released through the PEM
    // context's own memory object.
    if (f.pem->method->getInfo(f.pem, ZI_PEM_INFO_MEM, &mem) != 0) return state.SkipWithError("no memory");
    for (auto _ : state) {
        Z_BIO* in = Z_BIO_new_file(nullptr, f.pemPath.c_str(), "rb");
        std::uint8_t* der = nullptr;
        std::int32_t length = 0;
        Z_PKEY* key = nullptr;
        // Opening, decrypting and decoding run in sequence and stop at the first failure. The
        // outputs start as null and zero, so the cleanup below can tell what was produced.
        const bool ok = in != nullptr && zi_pem_read_block(f.pem, in, "RSA PRIVATE KEY", &der, &length) == 0 &&
                        Z_PKEY_from_private_binary(f.keys, nullptr, 0, Z_PKEY_RSA, static_cast<std::uint32_t>(length), der,
                                                   nullptr, &key) == 0;
        Z_BIO_free(in);
        if (der != nullptr) zi_mem_free_wipe(mem, der, static_cast<std::size_t>(length));
        static_cast<void>(Z_PKEY_free(key));
        // Checked only after the cleanup, so a failed read does not leave the stream or the DER
        // buffer behind.
        if (!ok) return state.SkipWithError("read failed");
    }
}
BENCHMARK(key_pem_aes256_ours)->Name("key_pem_aes256/ours");

void key_pem_aes256_openssl(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.ready) return state.SkipWithError("no key");
    for (auto _ : state) {
        BIO* in = BIO_new_file(f.pemPath.c_str(), "r");
        EVP_PKEY* key = in != nullptr ? PEM_read_bio_PrivateKey(in, nullptr, opensslPassphrase, nullptr) : nullptr;
        BIO_free(in);
        if (key == nullptr) return state.SkipWithError("read failed");
        EVP_PKEY_free(key);
    }
}
BENCHMARK(key_pem_aes256_openssl)->Name("key_pem_aes256/openssl");

}  // namespace
