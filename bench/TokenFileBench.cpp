// The token files' secret key derivation: 1000 CBC-MACs of five blocks each (5000 AES-128
// blocks) under one key, against the same 5000 blocks through OpenSSL's EVP AES-128-CBC with
// its key set up once and the IV reset for each MAC.

#include "tokenfile/TknContext.h"
#include "tokenfile/TknCrypto.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdint>
#include <cstring>

namespace {

constexpr int kRounds = 1000;
constexpr int kMessageBytes = 80;

void ours(benchmark::State& state) {
    static TknContext ctx;
    if (TknContextInit(&ctx) != 0) {
        state.SkipWithError("cannot initialise the context");
        return;
    }
    std::strcpy(ctx.Name, "BenchmarkBatch");
    std::uint8_t key[16];
    bool failed = false;
    for (auto _ : state) {
        failed |= TknDeriveSecretKey(&ctx, key, "first input", "second input") != 0;
        benchmark::DoNotOptimize(key);
    }
    if (failed) state.SkipWithError("the derivation failed");
    static_cast<void>(TknClose(&ctx));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kRounds * kMessageBytes / 16);
}

void openssl(benchmark::State& state) {
    std::uint8_t key[16] = {'B', 'e', 'n', 'c', 'h', 'm', 'a', 'r', 'k', 'B', 'a', 't', 'c', 'h'};
    const std::uint8_t zeroIv[16] = {};
    std::uint8_t message[kMessageBytes] = {'f', 'i', 'r', 's', 't'};
    std::uint8_t out[kMessageBytes];
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key, zeroIv);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    std::uint8_t sum[16];
    for (auto _ : state) {
        std::memset(sum, 0, sizeof sum);
        for (int i = 0; i < kRounds; ++i) {
            message[79] = static_cast<std::uint8_t>(i);
            message[78] = static_cast<std::uint8_t>(i >> 8);
            int length = 0;
            EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, zeroIv);  // the IV only: no key set-up
            EVP_EncryptUpdate(ctx, out, &length, message, kMessageBytes);
            for (int j = 0; j < 16; ++j) sum[j] ^= out[kMessageBytes - 16 + j];
        }
        benchmark::DoNotOptimize(sum);
    }
    EVP_CIPHER_CTX_free(ctx);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kRounds * kMessageBytes / 16);
}

}  // namespace

BENCHMARK(ours)->Name("tkn_derive_secret_key/ours");
BENCHMARK(openssl)->Name("tkn_derive_secret_key/openssl");
