// Key derivation and random generation against OpenSSL on the same inputs:
// - PBKDF2-HMAC-SHA-256 with 10,000 iterations and a 32-byte key, ours through a
//   key-derivation object of the built-in provider, OpenSSL's through PKCS5_PBKDF2_HMAC;
// - HMAC_DRBG (SHA-256) answering 32-byte requests, ours as the provider stacks it (generator
//   over the provider's SHA-256 record, block buffer passing requests through, lock layer),
//   OpenSSL's EVP_RAND HMAC-DRBG.
// bench/compare also reruns them with OpenSSL's SHA instructions masked.

#include "base/mem.h"
#include "z_cr.h"
#include "z_data.h"
#include "z_global.h"
#include "z_lib_ctx.h"
#include "kernel/digest.h"
#include "kernel/mac/mac.h"
#include "kernel/rand/rand_ids.h"
#include "kernel/rand/rand_methods.h"
#include "kernel/sha/sha_methods.h"
#include "provider/kdf/kdf_objects.h"
#include "kernel/rand/rand_ctx.h"

#include <benchmark/benchmark.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>

#include <cstdint>
#include <vector>

namespace {

// Both sides take the count, lengths, password and salt from these constants, so a change here
// keeps the comparison even.
constexpr std::int32_t kIterations = 10000;
// Equal to one SHA-256 output, so PBKDF2 computes a single block: 10,000 HMAC iterations per key.
// A length of 33 would need a second block and double the work.
constexpr std::uint32_t kKeyLength = 32;
constexpr std::uint32_t kRequest = 32;
const std::vector<std::uint8_t> kPassword = {'c', 'o', 'r', 'r', 'e', 'c', 't', ' ', 'h', 'o', 'r', 's', 'e'};
const std::vector<std::uint8_t> kSalt(16, 0xA7);
constexpr std::int32_t kPbkdf2HmacSha256 = 60006;

void pbkdf2Ours(benchmark::State& state) {
    Z_LIB_CTX* lib = nullptr;
    Z_CR_CTX* crypto = nullptr;
    Z_CR* kdf = nullptr;
    // Z_DATA holds a mutable pointer, hence the const_cast. It refers to the vector's own storage,
    // which lasts for the whole process.
    Z_DATA password{static_cast<std::uint32_t>(kPassword.size()), const_cast<std::uint8_t*>(kPassword.data())};
    Z_DATA salt{static_cast<std::uint32_t>(kSalt.size()), const_cast<std::uint8_t*>(kSalt.data())};
    // The setter takes the address of the value, so the constant is copied into a variable.
    std::int32_t count = kIterations;
    // Contexts come first, then the object, then its three inputs. The inputs are set once, so
    // each pass of the loop only derives, relying on the object keeping them between calls.
    if (Z_GLOBAL_init() != 0 || Z_LIB_CTX_new(nullptr, 0, &lib) != 0 || Z_CR_CTX_new(lib, 0, &crypto) != 0 ||
        Z_CR_new(crypto, Z_CR_KIND_KDF, kPbkdf2HmacSha256, 0, &kdf) != 0 ||
        Z_CR_set_info(kdf, ZI_KDF_SET_PASSWORD, &password) != 0 || Z_CR_set_info(kdf, ZI_KDF_SET_SALT, &salt) != 0 ||
        Z_CR_set_info(kdf, ZI_KDF_SET_ITERATIONS, &count) != 0) {
        state.SkipWithError("cannot set up the key-derivation object");
    } else {
        std::uint8_t key[kKeyLength];
        bool failed = false;
        for (auto _ : state) {
            // The comparison binds tighter than the assignment, so any nonzero return makes the
            // flag true and it stays true. The loop runs on, and the failure is reported once
            // after it.
            failed |= Z_CR_derive_key_len(kdf, kKeyLength, key) != 0;
            benchmark::DoNotOptimize(key);
        }
        if (failed) state.SkipWithError("a derivation failed");
        state.SetItemsProcessed(state.iterations());
    }
    // Reached from both branches, so a failed setup is also cleaned up. The order is the reverse
    // of creation.
    Z_CR_free(kdf);
    Z_CR_CTX_free(crypto);
    Z_LIB_CTX_free(lib);
    Z_GLOBAL_cleanup();
}

void pbkdf2Openssl(benchmark::State& state) {
    std::uint8_t key[kKeyLength];
    for (auto _ : state) {
        // The password, salt and count are handed over on every call, so taking them in is part of
        // each measured pass.
        PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(kPassword.data()), static_cast<int>(kPassword.size()),
                          kSalt.data(), static_cast<int>(kSalt.size()), kIterations, EVP_sha256(), kKeyLength, key);
        benchmark::DoNotOptimize(key);
    }
    state.SetItemsProcessed(state.iterations());
}

// The provider's HMAC stack over a one-time pad that holds the instantiation entropy.
struct DrbgStack {
    // The pad is kept outside the linked stack: the generator only refers to it as its entropy
    // source. It therefore needs its own release, and top leads to all the other layers.
    Z_MEM* mem = nullptr;
    Z_RAND_CTX* pad = nullptr;
    Z_RAND_CTX* top = nullptr;

    // Puts a new layer above the current top and makes it the top. The first layer is linked to
    // null and so ends the chain. If linking fails, only the new layer is freed and top is
    // unchanged, leaving the earlier layers to the destructor.
    bool push(const Z_RAND_METHOD* method) {
        Z_RAND_CTX* made = nullptr;
        if (zi_rand_ctx_new(&made, method, mem) != 0) return false;
        if (zi_rand_ctx_set_next(made, top) != ZI_ST_OK) {
            zi_release_done(zi_rand_ctx_free(made));
            return false;
        }
        top = made;
        return true;
    }
    bool build() {
        if (zi_mem_new_default(&mem) != 0 || zi_rand_ctx_new(&pad, zi_rand_otp_method(), mem) != 0) return false;
        std::uint8_t entropy[48];
        // A fixed pattern, cut to a byte: index 0 gives 1, index 1 gives 38, and index 7 gives
        // 260, stored as 4. Every run therefore instantiates the generator from the same entropy.
        for (int i = 0; i < 48; ++i) entropy[i] = static_cast<std::uint8_t>(i * 37 + 1);
        std::uint32_t strength = 256;
        // The order is essential because each control call goes to whatever layer is top at that
        // moment. The HMAC method, strength, digest and entropy source must reach the generator
        // before it is instantiated, and all that before the buffer is pushed. The mode is then
        // set on the buffer, before the lock layer covers it.
        return zi_rand_ctx_seed(pad, entropy, sizeof entropy) == 0 && push(zi_rand_hmac_drbg_method()) &&
               zi_rand_ctx_set_info(top, ZI_RAND_CTRL_HMAC, ZI_RAND_SUB_HMAC_METHOD,
                                    const_cast<Z_DIGEST_METHOD*>(zi_method_hmac())) == 0 &&
               zi_rand_ctx_set_info(top, ZI_RAND_CTRL_HMAC, ZI_RAND_SUB_STRENGTH, &strength) == 0 &&
               zi_rand_ctx_set_info(top, ZI_RAND_CTRL_HMAC, ZI_RAND_SUB_DIGEST,
                                    const_cast<Z_DIGEST_METHOD*>(zi_method_sha256_c_small())) == 0 &&
               zi_rand_ctx_ctrl(top, ZI_RAND_CTRL_SET_ENTROPY, 0, pad) == 0 &&
               zi_rand_ctx_ctrl(top, ZI_RAND_CTRL_INSTANTIATE, 0, nullptr) == 0 && push(zi_rand_buffer_method()) &&
               zi_rand_ctx_ctrl(top, ZI_RAND_CTRL_SET_MODE, 1, nullptr) == 0 && push(zi_rand_lock_method());
    }
    ~DrbgStack() {
        // The stack goes before the pad its generator draws on, and the memory object that all the
        // layers were created with goes last. This also runs after a build that stopped halfway.
        zi_rand_ctx_free_stack(top);
        zi_release_done(zi_rand_ctx_free(pad));
        zi_mem_destroy(mem);
    }
};

void drbgOurs(benchmark::State& state) {
    DrbgStack stack;
    if (!stack.build()) {
        state.SkipWithError("cannot build the generator stack");
        return;
    }
    std::uint8_t out[kRequest];
    bool failed = false;
    for (auto _ : state) {
        std::uint32_t got = 0;
        // The request enters at the lock layer and passes down through the buffer to the
        // generator.
        failed |= zi_rand_ctx_generate(stack.top, out, &got, kRequest) != 0;
        benchmark::DoNotOptimize(out);
    }
    if (failed) state.SkipWithError("a request failed");
    // Reported as throughput: 1,000 iterations count as 32,000 bytes.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kRequest);
}

void drbgOpenssl(benchmark::State& state) {
    EVP_RAND* rand = EVP_RAND_fetch(nullptr, "HMAC-DRBG", nullptr);
    // With no parent, this generator takes its entropy from the operating system, unlike the fixed
    // pad on our side. That happens at instantiation, before the loop.
    EVP_RAND_CTX* ctx = EVP_RAND_CTX_new(rand, nullptr);
    // The context holds its own reference to the algorithm, so the fetched one can be dropped at
    // once.
    EVP_RAND_free(rand);
    // A size of 0 lets OpenSSL measure the string. The MAC and digest have to be set before
    // instantiation, because HMAC-DRBG cannot start without them.
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_DRBG_PARAM_MAC, const_cast<char*>("HMAC"), 0),
                           OSSL_PARAM_construct_utf8_string(OSSL_DRBG_PARAM_DIGEST, const_cast<char*>("SHA256"), 0),
                           OSSL_PARAM_END};
    // A failed fetch also ends here, since a context cannot be created from a null algorithm.
    if (ctx == nullptr || EVP_RAND_CTX_set_params(ctx, params) != 1 ||
        EVP_RAND_instantiate(ctx, 256, 0, nullptr, 0, nullptr) != 1) {
        state.SkipWithError("OpenSSL HMAC-DRBG unavailable");
        EVP_RAND_CTX_free(ctx);
        return;
    }
    std::uint8_t out[kRequest];
    for (auto _ : state) {
        // Asks for 256-bit strength without prediction resistance or additional input.
        EVP_RAND_generate(ctx, out, kRequest, 256, 0, nullptr, 0);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kRequest);
    EVP_RAND_CTX_free(ctx);
}

// A derivation runs 10,000 iterations and is shown in milliseconds. The 32-byte requests below
// keep the default unit.
BENCHMARK(pbkdf2Ours)->Name("pbkdf2_sha256_10000/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(pbkdf2Openssl)->Name("pbkdf2_sha256_10000/openssl")->Unit(benchmark::kMillisecond);
BENCHMARK(drbgOurs)->Name("hmac_drbg_sha256_32/ours");
BENCHMARK(drbgOpenssl)->Name("hmac_drbg_sha256_32/openssl");

}  // namespace
