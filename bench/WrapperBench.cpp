// The object wrapper's one-call AES-CBC against OpenSSL's EVP doing the same one-shot job
// (context, key, IV, update, final, free) on the same input, and what making wrapper
// objects costs: the first creation of the process builds the built-in library context,
// later ones copy it.

#include "ZEL/Crypto/CryptoFunctions.h"
#include "ZEL/Crypto/Gavro_CryptoFactory.h"
#include "z_global.h"
#include "z_lib_ctx.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <chrono>
#include <cstdint>
#include <vector>

namespace {

using ZEL::Crypto::Bytes;

// Sixteen bytes, the AES-128 key size that EVP_aes_128_cbc expects on the other side.
const Bytes kKey{0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6, 0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};
const Bytes kIv{0x6b, 0x1e, 0x94, 0xd0, 0x3f, 0xa2, 0x7c, 0x58, 0xe9, 0xd0, 0x6a, 0x1f, 0x4c, 0x83, 0xb7, 0x25};

// A repeatable pattern, so both sides encrypt the same data. Values wrap at 256: the first three
// bytes are 7, 138 and 13 (269 - 256).
Bytes input(std::size_t size) {
    Bytes data(size);
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<unsigned char>(i * 131 + 7);
    return data;
}

// The first wrapper object of the process, timed once; registered ahead of the others.
void factoryFirst(benchmark::State& state) {
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        // The temporary factory is destroyed at the end of this statement, so its construction and
        // destruction both fall inside the measured time.
        auto key = ZEL::Crypto::Gavro_CryptoFactory().createSecretKey(ZEL::Crypto::CRYPTO_SECRET_KEY, kKey);
        auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start);
        // Registered with UseManualTime, so this value is what gets reported.
        state.SetIterationTime(elapsed.count());
        benchmark::DoNotOptimize(key.get());
    }
}

// Each round makes and destroys both a factory and a key, so the figure covers their whole
// lifetime.
void factoryLater(benchmark::State& state) {
    for (auto _ : state) {
        auto factory = std::make_shared<ZEL::Crypto::Gavro_CryptoFactory>();
        auto key = factory->createSecretKey(ZEL::Crypto::CRYPTO_SECRET_KEY, kKey);
        benchmark::DoNotOptimize(key.get());
    }
}

// What every object would pay if it built its own library context over the built-in list.
void libraryBuild(benchmark::State& state) {
    bool failed = false;
    for (auto _ : state) {
        const bool initialised = Z_GLOBAL_init() == 0;
        Z_LIB_CTX* ctx = nullptr;
        // When initialisation failed the context is not attempted and ctx stays null. Failures
        // accumulate and are reported once, after the loop.
        failed |= !initialised || Z_LIB_CTX_new(nullptr, 0, &ctx) != 0;
        benchmark::DoNotOptimize(ctx);
        Z_LIB_CTX_free(ctx);
        // Only a successful initialisation is balanced by a cleanup, and only after the context
        // made under it is freed.
        if (initialised) Z_GLOBAL_cleanup();
    }
    if (failed) state.SkipWithError("the library context could not be built");
}

void oursAes(benchmark::State& state) {
    // out is declared outside the loop, so the same buffer object is passed to every call.
    Bytes in = input(static_cast<std::size_t>(state.range(0))), out;
    for (auto _ : state) {
        if (!ZEL::Crypto::aesEncryptBuffer(kIv, kKey, in, out, false)) {
            state.SkipWithError("aesEncryptBuffer failed");
            return;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void opensslAes(benchmark::State& state) {
    Bytes in = input(static_cast<std::size_t>(state.range(0))), out(in.size() + 16);
    for (auto _ : state) {
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        int length = 0, last = 0;
        // With padding off the input must be a multiple of 16 bytes, which the registered sizes 32
        // and 64 are. Final then adds no bytes, and last stays 0.
        if (EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, kKey.data(), kIv.data()) != 1 ||
            EVP_CIPHER_CTX_set_padding(ctx, 0) != 1 ||
            EVP_EncryptUpdate(ctx, out.data(), &length, in.data(), static_cast<int>(in.size())) != 1 ||
            EVP_EncryptFinal_ex(ctx, out.data() + length, &last) != 1) {
            state.SkipWithError("OpenSSL failed");
        }
        EVP_CIPHER_CTX_free(ctx);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

// Returns a value only so that the initialiser of kRegistered can call it, which registers
// everything before main starts.
int registerAll() {
    // Benchmarks run in registration order, so this one must stay first or another would create
    // the first object. One iteration and one repetition keep later, cheaper creations out of the
    // figure.
    benchmark::RegisterBenchmark("wrapper_factory_first", factoryFirst)
        ->UseManualTime()
        ->Iterations(1)
        ->Repetitions(1)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("wrapper_factory_later", factoryLater)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("wrapper_library_build", libraryBuild)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("wrapper_aes128_cbc_oneshot/ours", oursAes)->Arg(32)->Arg(64);
    benchmark::RegisterBenchmark("wrapper_aes128_cbc_oneshot/openssl", opensslAes)->Arg(32)->Arg(64);
    return 0;
}

const int kRegistered = registerAll();

}  // namespace
