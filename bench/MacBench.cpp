// HMAC-SHA-256: one keyed context, one whole MAC per iteration, against OpenSSL's HMAC with
// its key set once. bench/compare also reruns it with SHA masked. "hmac_sha256" runs over the
// x64 SHA-256 record, "provider_hmac_sha256" over the portable record the software provider
// uses (bench/compare runs the latter only with OpenSSL's SHA instructions masked).

#include "base/mem.h"
#include "kernel/digest.h"
#include "kernel/mac/mac.h"
#include "kernel/sha/sha_methods.h"

#include <benchmark/benchmark.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>

#include <cstdint>
#include <vector>

namespace {

// Measures HMAC-SHA-256 throughput with a key that is set once before the timed loop. Each
// iteration then runs a whole init, update and final sequence over a constant message whose length
// is the benchmark argument. The library side is a template over the SHA-256 record, while the
// OpenSSL side is one function registered under both benchmark names, so each library result has a
// partner of the same size.
const std::vector<std::uint8_t> kKey(32, 0x0B);

template <const Z_DIGEST_METHOD* (*Inner)()>
void ours(benchmark::State& state) {
    Z_MEM* mem = nullptr;
    Z_DIGEST_CTX* ctx = nullptr;
    // The control call takes the address of a plain void pointer, so the const record is cast and
    // held in a local variable.
    void* inner = const_cast<Z_DIGEST_METHOD*>(Inner());
    // The digest is chosen before the key is set, because HMAC fits the key to the digest's block
    // size.
    if (zi_mem_new_default(&mem) != 0 || zi_digest_ctx_new(&ctx, zi_method_hmac(), mem) != ZI_ST_OK ||
        zi_digest_ctx_ctrl(ctx, ZI_MAC_SET_DIGEST, nullptr, &inner) != ZI_ST_OK ||
        zi_digest_ctx_set_key(ctx, kKey.data(), static_cast<std::uint32_t>(kKey.size())) != ZI_ST_OK) {
        state.SkipWithError("cannot set up the HMAC context");
        zi_release_done(zi_digest_ctx_free(ctx));
        zi_mem_destroy(mem);
        return;
    }
    const std::vector<std::uint8_t> message(static_cast<std::size_t>(state.range(0)), 0x5A);
    std::uint8_t out[32];
    bool failed = false;
    for (auto _ : state) {
        // Init gets no key and starts a new message under the one already set. Failures are
        // gathered in a flag and reported after the loop, which keeps error handling out of the
        // timed path.
        failed |= zi_digest_init(ctx) != 0;
        failed |= zi_digest_update(ctx, message.data(), static_cast<std::uint32_t>(message.size())) != 0;
        failed |= zi_digest_final(ctx, out) != 0;
        benchmark::DoNotOptimize(out);
    }
    if (failed) state.SkipWithError("an HMAC call failed");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
    zi_release_done(zi_digest_ctx_free(ctx));
    zi_mem_destroy(mem);
}

void openssl(benchmark::State& state) {
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
    // A size of 0 makes OpenSSL take the length of the digest name from its NUL; the end marker
    // closes the list.
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, const_cast<char*>("SHA256"), 0),
        OSSL_PARAM_END};
    EVP_MAC_init(ctx, kKey.data(), kKey.size(), params);
    const std::vector<std::uint8_t> message(static_cast<std::size_t>(state.range(0)), 0x5A);
    unsigned char out[32];
    std::size_t length = 0;
    for (auto _ : state) {
        EVP_MAC_init(ctx, nullptr, 0, nullptr);  // same key: restart the message
        EVP_MAC_update(ctx, message.data(), message.size());
        EVP_MAC_final(ctx, out, &length, sizeof out);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
    EVP_MAC_CTX_free(ctx);
    EVP_MAC_free(mac);
}

BENCHMARK(ours<zi_method_sha256_k8_64_fast>)->Name("hmac_sha256/ours")->Arg(64);
BENCHMARK(openssl)->Name("hmac_sha256/openssl")->Arg(64);
// 64 bytes fill one SHA-256 block, so padding and the outer hash weigh heavily; 16384 bytes fill
// 256 blocks, so compressing the message dominates.
BENCHMARK(ours<zi_method_sha256_c_small>)->Name("provider_hmac_sha256/ours")->Arg(64)->Arg(16384);
BENCHMARK(openssl)->Name("provider_hmac_sha256/openssl")->Arg(64)->Arg(16384);

}  // namespace
