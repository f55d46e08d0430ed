// AES-128-CBC with PKCS #5 padding through a crypto object, the whole road of one message per
// iteration: create the object over the built-in list, key it with its IV, process the
// message, final, free. OpenSSL's EVP does the same (new context, init with key and IV,
// update, final, free). At 64 bytes the ratio shows what the object layer costs; at 16 KiB
// the cipher itself dominates. The provider's AES-CBC item runs the portable record.

#include "z_cr.h"
#include "z_data.h"
#include "z_global.h"
#include "z_lib_ctx.h"
#include "z_pkey.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdint>
#include <vector>

namespace {

constexpr std::int32_t kAes128Cbc = 142;
std::uint8_t kKey[16] = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6, 0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};
std::uint8_t kIv[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

std::vector<std::uint8_t> input(std::size_t size) {
    std::vector<std::uint8_t> data(size);
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(i * 131 + 7);
    return data;
}

void objectOurs(benchmark::State& state) {
    Z_LIB_CTX* lib = nullptr;
    Z_CR_CTX* ctx = nullptr;
    Z_SKEY* key = nullptr;
    Z_DATA keyData{sizeof kKey, kKey};
    if (Z_GLOBAL_init() != 0 || Z_LIB_CTX_new(nullptr, 0, &lib) != 0 || Z_CR_CTX_new(lib, 0, &ctx) != 0 ||
        Z_SKEY_new(lib, 0, &keyData, &key) != 0) {
        state.SkipWithError("cannot set up the contexts");
        return;
    }
    const auto size = static_cast<std::size_t>(state.range(0));
    std::vector<std::uint8_t> in = input(size), out(size + 16);
    Z_DATA iv{sizeof kIv, kIv};
    for (auto _ : state) {
        Z_CR* cipher = nullptr;
        std::uint32_t length = static_cast<std::uint32_t>(out.size());
        std::uint32_t tail = 0;
        if (Z_CR_new(ctx, Z_CR_KIND_CIPHER, kAes128Cbc, 0, &cipher) != 0 ||
            Z_CR_cipher_encrypt_init(cipher, key, &iv) != 0 ||
            Z_CR_cipher_process(cipher, in.data(), static_cast<std::uint32_t>(size), out.data(), &length) != 0 ||
            (tail = static_cast<std::uint32_t>(out.size()) - length,
             Z_CR_cipher_final(cipher, out.data() + length, &tail) != 0)) {
            state.SkipWithError("the cipher object failed");
            Z_CR_free(cipher);
            break;
        }
        Z_CR_free(cipher);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
    Z_SKEY_free(key);
    Z_CR_CTX_free(ctx);
    Z_LIB_CTX_free(lib);
    Z_GLOBAL_cleanup();
}

void objectOpenssl(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    std::vector<std::uint8_t> in = input(size), out(size + 16);
    for (auto _ : state) {
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        int length = 0, tail = 0;
        if (ctx == nullptr || EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, kKey, kIv) != 1 ||
            EVP_EncryptUpdate(ctx, out.data(), &length, in.data(), static_cast<int>(size)) != 1 ||
            EVP_EncryptFinal_ex(ctx, out.data() + length, &tail) != 1) {
            state.SkipWithError("EVP failed");
            EVP_CIPHER_CTX_free(ctx);
            break;
        }
        EVP_CIPHER_CTX_free(ctx);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

}  // namespace

BENCHMARK(objectOurs)->Name("aes128_cbc_object/ours")->Arg(64)->Arg(16384);
BENCHMARK(objectOpenssl)->Name("aes128_cbc_object/openssl")->Arg(64)->Arg(16384);
