// AES-128 throughput: our records against OpenSSL's EVP on the same input. The "aesni_"
// pairs set our AES-instruction records against OpenSSL as it runs on this processor; the
// "portable_" pairs set the table records ("C tiny", "core2 64") against OpenSSL with its AES
// instructions masked, which bench/compare arranges by running them in a second process with
// OPENSSL_ia32cap set.

#include "base/mem.h"
#include "kernel/aes/aes.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace {

// Only CBC has two directions here, because its encryption chains each block to the one before
// while its decryption can work on several blocks at once.
enum class Op { Ecb, CbcEncrypt, CbcDecrypt, Ctr };

const std::uint8_t kKey[16] = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6,
                               0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};
// Serves as the first counter block in CTR. OpenSSL counts it up as one big-endian number, so the
// last two bytes, fe00, overflow after 512 blocks and carry into the byte before; a 16384-byte
// call has 1024 blocks and crosses that point.
const std::uint8_t kIv[16] = {0xf0, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7,
                              0xf8, 0xf9, 0xfa, 0xfb, 0xfc, 0xfd, 0xfe, 0x00};

// ECB is measured encrypting, and CTR applies the same key stream in both directions, so CBC
// decryption alone needs the decrypting set-up.
bool encrypts(Op op) { return op != Op::CbcDecrypt; }

std::vector<std::uint8_t> input(std::size_t size) {
    std::vector<std::uint8_t> data(size);
    // Gives a fixed pattern, so both sides read identical bytes: 7, 138, then 269 cut to 13. As
    // 131 is odd, the pattern repeats only after 256 bytes.
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(i * 131 + 7);
    return data;
}

// Key and IV are set once, outside the timed loop, so the figure covers the update call alone. The
// context is not reset between iterations.
void ours(benchmark::State& state, const Z_CIPHER_METHOD* (*record)(), Op op) {
    Z_MEM* mem = nullptr;
    Z_CIPHER_CTX* ctx = nullptr;
    if (zi_mem_new_default(&mem) != 0 || zi_cipher_ctx_new(&ctx, record(), mem) != 0 ||
        zi_cipher_ctx_set_key(ctx, kKey, 16, encrypts(op) ? 1 : 0, 0) != 0 ||
        zi_cipher_ctx_set_iv(ctx, kIv, op == Op::Ecb ? 0 : 16, 0) != 0) {
        state.SkipWithError("cannot set up the cipher context");
        return;
    }
    auto size = static_cast<std::size_t>(state.range(0));
    std::vector<std::uint8_t> in = input(size), out(size);
    bool failed = false;
    for (auto _ : state) {
        // Failures are gathered here and reported after the loop, which keeps error handling out
        // of the timed path.
        failed |= zi_cipher_ctx_update(ctx, out.data(), in.data(), static_cast<std::uint32_t>(size)) != 0;
        // The two calls make the output count as used, so the compiler cannot drop the writes to
        // it.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    if (failed) state.SkipWithError("a cipher call failed");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
    // The context was made with `mem`, so it is freed before `mem` is destroyed.
    zi_release_done(zi_cipher_ctx_free(ctx));
    zi_mem_destroy(mem);
}

void openssl(benchmark::State& state, Op op) {
    // Both CBC operations share one cipher object; the last argument of EVP_CipherInit_ex sets the
    // direction.
    const EVP_CIPHER* cipher = op == Op::Ecb ? EVP_aes_128_ecb() : op == Op::Ctr ? EVP_aes_128_ctr() : EVP_aes_128_cbc();
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    if (EVP_CipherInit_ex(ctx, cipher, nullptr, kKey, op == Op::Ecb ? nullptr : kIv, encrypts(op) ? 1 : 0) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx, 0) != 1) {
        state.SkipWithError("cannot set up the OpenSSL cipher");
        return;
    }
    auto size = static_cast<std::size_t>(state.range(0));
    std::vector<std::uint8_t> in = input(size), out(size);
    int length = 0;
    for (auto _ : state) {
        EVP_CipherUpdate(ctx, out.data(), &length, in.data(), static_cast<int>(size));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
    EVP_CIPHER_CTX_free(ctx);
}

// These are 1, 64 and 1024 AES blocks, so no call leaves a partial block.
void sizes(benchmark::internal::Benchmark* b) { b->Arg(16)->Arg(1024)->Arg(16384); }

struct Pair {
    const char* name;
    const Z_CIPHER_METHOD* (*record)();
    Op op;
};

// A CBC record appears in two rows, as the operation sets its direction.
const Pair kPairs[] = {
    {"aesni_ecb", zi_method_aes_ecb_x86_intel, Op::Ecb},
    {"aesni_cbc_encrypt", zi_method_aes_cbc_x86_intel, Op::CbcEncrypt},
    {"aesni_cbc_decrypt", zi_method_aes_cbc_x86_intel, Op::CbcDecrypt},
    {"aesni_ctr", zi_method_aes_ctr_x86_intel, Op::Ctr},
    {"aesni_ctr_len", zi_method_aes_ctr_x86_intel_len, Op::Ctr},
    {"portable_tiny_ecb", zi_method_aes_ecb_c_tiny, Op::Ecb},
    {"portable_tiny_cbc_encrypt", zi_method_aes_cbc_c_tiny, Op::CbcEncrypt},
    {"portable_tiny_cbc_decrypt", zi_method_aes_cbc_c_tiny, Op::CbcDecrypt},
    {"portable_tiny_ctr", zi_method_aes_ctr_c_tiny, Op::Ctr},
    {"portable_core2_ecb", zi_method_aes_ecb_core2_64, Op::Ecb},
    {"portable_core2_cbc_encrypt", zi_method_aes_cbc_core2_64, Op::CbcEncrypt},
    {"portable_core2_cbc_decrypt", zi_method_aes_cbc_core2_64, Op::CbcDecrypt},
    {"portable_core2_ctr", zi_method_aes_ctr_core2_64, Op::Ctr},
};

// Registers at run time because names and arguments come from the table. Its 13 rows, two sides
// and three sizes make 78 benchmarks, with names such as "aesni_ecb/ours/16".
int registerAll() {
    for (const Pair& p : kPairs) {
        std::string name = p.name;
        benchmark::RegisterBenchmark((name + "/ours").c_str(), ours, p.record, p.op)->Apply(sizes);
        benchmark::RegisterBenchmark((name + "/openssl").c_str(), openssl, p.op)->Apply(sizes);
    }
    return 0;
}

// Initialising this constant runs the registration before main starts.
const int kRegistered = registerAll();

}  // namespace
