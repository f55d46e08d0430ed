// Digests: the fastest record of each digest against OpenSSL's EVP digests on the same
// input, one whole message (init, update, final) per iteration. bench/compare also reruns
// these with OpenSSL's SHA instructions masked. The "provider_" pairs measure the portable
// records the software provider serves; bench/compare runs them only with OpenSSL's SHA
// instructions masked, since the portable code uses none.

#include "base/mem.h"
#include "kernel/digest.h"
#include "kernel/md/md_methods.h"
#include "kernel/sha/sha_methods.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdint>
#include <vector>

namespace {

template <const Z_DIGEST_METHOD* (*Method)()>
void ours(benchmark::State& state) {
    Z_MEM* mem = nullptr;
    Z_DIGEST_CTX* ctx = nullptr;
    if (zi_mem_new_default(&mem) != 0 || zi_digest_ctx_new(&ctx, Method(), mem) != 0) {
        state.SkipWithError("no digest context");
        zi_mem_destroy(mem);
        return;
    }
    const std::vector<std::uint8_t> message(static_cast<std::size_t>(state.range(0)), 0x5A);
    std::uint8_t out[64];
    bool failed = false;
    for (auto _ : state) {
        failed |= zi_digest_init(ctx) != 0;
        failed |= zi_digest_update(ctx, message.data(), static_cast<std::uint32_t>(message.size())) != 0;
        failed |= zi_digest_final(ctx, out) != 0;
        benchmark::DoNotOptimize(out);
    }
    if (failed) state.SkipWithError("a digest call failed");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
    zi_release_done(zi_digest_ctx_free(ctx));
    zi_mem_destroy(mem);
}

void openssl(benchmark::State& state, const char* name) {
    EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (md == nullptr || ctx == nullptr) {
        state.SkipWithError("OpenSSL digest unavailable");
        EVP_MD_CTX_free(ctx);
        EVP_MD_free(md);
        return;
    }
    const std::vector<std::uint8_t> message(static_cast<std::size_t>(state.range(0)), 0x5A);
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    for (auto _ : state) {
        EVP_DigestInit_ex2(ctx, md, nullptr);
        EVP_DigestUpdate(ctx, message.data(), message.size());
        EVP_DigestFinal_ex(ctx, out, &length);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
    EVP_MD_CTX_free(ctx);
    EVP_MD_free(md);
}

BENCHMARK(ours<zi_digest_sha1_cpu_method>)->Name("sha1/ours")->Arg(64)->Arg(16384);
BENCHMARK_CAPTURE(openssl, sha1, "SHA1")->Name("sha1/openssl")->Arg(64)->Arg(16384);
// The unrolled SHA-1 record, which processors without the SHA instructions get.
BENCHMARK(ours<zi_method_sha1_k8_64>)->Name("sha1_unrolled/ours")->Arg(64)->Arg(16384);
BENCHMARK_CAPTURE(openssl, sha1, "SHA1")->Name("sha1_unrolled/openssl")->Arg(64)->Arg(16384);
BENCHMARK(ours<zi_digest_sha256_cpu_method>)->Name("sha256/ours")->Arg(64)->Arg(16384);
BENCHMARK_CAPTURE(openssl, sha256, "SHA256")->Name("sha256/openssl")->Arg(64)->Arg(16384);
// The unrolled SHA-256 record, which processors without the SHA instructions get.
BENCHMARK(ours<zi_method_sha256_k8_64_fast>)->Name("sha256_unrolled/ours")->Arg(64)->Arg(16384);
BENCHMARK_CAPTURE(openssl, sha256, "SHA256")->Name("sha256_unrolled/openssl")->Arg(64)->Arg(16384);
BENCHMARK(ours<zi_method_sha512_c_small>)->Name("sha512/ours")->Arg(64)->Arg(16384);
BENCHMARK_CAPTURE(openssl, sha512, "SHA512")->Name("sha512/openssl")->Arg(64)->Arg(16384);
BENCHMARK(ours<zi_method_md5_k8_64>)->Name("md5/ours")->Arg(64)->Arg(16384);
BENCHMARK_CAPTURE(openssl, md5, "MD5")->Name("md5/openssl")->Arg(64)->Arg(16384);

BENCHMARK(ours<zi_method_sha1_c_small32>)->Name("provider_sha1/ours")->Arg(64)->Arg(16384);
BENCHMARK_CAPTURE(openssl, sha1, "SHA1")->Name("provider_sha1/openssl")->Arg(64)->Arg(16384);
BENCHMARK(ours<zi_method_sha256_c_small>)->Name("provider_sha256/ours")->Arg(64)->Arg(16384);
BENCHMARK_CAPTURE(openssl, sha256, "SHA256")->Name("provider_sha256/openssl")->Arg(64)->Arg(16384);
BENCHMARK(ours<zi_method_sha512_c_small>)->Name("provider_sha512/ours")->Arg(64)->Arg(16384);
BENCHMARK_CAPTURE(openssl, sha512, "SHA512")->Name("provider_sha512/openssl")->Arg(64)->Arg(16384);

}  // namespace
