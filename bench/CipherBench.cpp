// The other ciphers against OpenSSL's EVP on the same input: AES-128-GCM encryption of whole
// messages (IV, data, tag) with the record the provider chooses for this processor, and
// triple-DES and Camellia-128 CBC encryption.

#include "base/mem.h"
#include "z_data.h"
#include "kernel/camellia/camellia.h"
#include "kernel/des/des.h"
#include "kernel/gcm/gcm.h"
#include "kernel/modes/combined_ids.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdint>
#include <vector>

namespace {

// The 24 bytes are the full triple-DES key; AES-128 and Camellia-128 use the first 16.
const std::uint8_t kKey[24] = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6, 0xab, 0xf7, 0x15, 0x88,
                               0x09, 0xcf, 0x4f, 0x3c, 0x10, 0x32, 0x54, 0x76, 0x98, 0xba, 0xdc, 0xfe};
// Each cipher takes as much as it needs from the front: 12 bytes for GCM, 8 for triple-DES and 16
// for Camellia.
const std::uint8_t kIv[16] = {0xca, 0xfe, 0xba, 0xbe, 0xfa, 0xce, 0xdb, 0xad, 0xde, 0xca, 0xf8, 0x88, 1, 2, 3, 4};

// The pattern is reproducible, so both libraries encrypt equal data: it starts 7, 138, 13 (2 * 131
// + 7 = 269, less 256) and repeats every 256 bytes.
std::vector<std::uint8_t> input(std::size_t size) {
    std::vector<std::uint8_t> data(size);
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(i * 131 + 7);
    return data;
}

// Wraps a length and a pointer in the item the control call expects. A control without data passes
// 0 and null; reading the tag passes 16 and the buffer to fill.
ZiStatus control(Z_CIPHER_CTX* ctx, std::int32_t id, std::uint32_t value, std::uint8_t* data) {
    Z_DATA item{value, data};
    return zi_cipher_ctx_ctrl(ctx, id, &item, nullptr);
}

// ---- AES-128-GCM: one whole message per iteration -----------------------------------

void gcmOurs(benchmark::State& state) {
    Z_MEM* mem = nullptr;
    Z_CIPHER_CTX* ctx = nullptr;
    // The memory object comes first because the context is made from it. The key is set here,
    // once, so its setup is not timed.
    if (zi_mem_new_default(&mem) != 0 || zi_cipher_ctx_new(&ctx, zi_gcm_method_select(), mem) != 0 ||
        zi_cipher_ctx_set_key(ctx, kKey, 16, 1, 0) != 0) {
        state.SkipWithError("cannot set up the GCM context");
        return;
    }
    auto size = static_cast<std::size_t>(state.range(0));
    std::vector<std::uint8_t> in = input(size), out(size);
    std::uint8_t tag[16];
    bool failed = false;
    for (auto _ : state) {
        // One iteration is a whole message in fixed order: IV, end of the additional data, data,
        // tag. The same IV and input return each time, so every iteration does the same work. The
        // |= operator always evaluates its right side, so a failed step does not skip the later
        // ones, and the error is reported once after the loop.
        failed |= zi_cipher_ctx_set_iv(ctx, kIv, 12, 0) != 0;
        // No additional data is fed, but its end is still announced before the first data.
        failed |= control(ctx, ZI_CIPHER_CTRL_END_AAD, 0, nullptr) != 0;
        failed |= zi_cipher_ctx_update(ctx, out.data(), in.data(), static_cast<std::uint32_t>(size)) != 0;
        failed |= control(ctx, ZI_CIPHER_CTRL_TAG, 16, tag) != 0;
        benchmark::DoNotOptimize(tag);
        benchmark::ClobberMemory();
    }
    if (failed) state.SkipWithError("a GCM call failed");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
    // The context goes before the memory object it was made from.
    zi_release_done(zi_cipher_ctx_free(ctx));
    zi_mem_destroy(mem);
}

void gcmOpenssl(benchmark::State& state) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    if (EVP_EncryptInit_ex(ctx, EVP_aes_128_gcm(), nullptr, kKey, nullptr) != 1) {
        state.SkipWithError("cannot set up the OpenSSL cipher");
        return;
    }
    auto size = static_cast<std::size_t>(state.range(0));
    std::vector<std::uint8_t> in = input(size), out(size);
    std::uint8_t tag[16];
    int length = 0;
    for (auto _ : state) {
        // Null cipher and key keep those set before the loop and only the IV is renewed, so key
        // expansion stays outside the timing as it does for ours.
        EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, kIv);
        EVP_EncryptUpdate(ctx, out.data(), &length, in.data(), static_cast<int>(size));
        // For GCM this step writes no data; it completes the tag, which can only be read
        // afterwards.
        EVP_EncryptFinal_ex(ctx, out.data() + length, &length);
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, tag);
        benchmark::DoNotOptimize(tag);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
    EVP_CIPHER_CTX_free(ctx);
}

// ---- CBC encryption of a running stream ------------------------------------------------

void cbcOurs(benchmark::State& state, const Z_CIPHER_METHOD* (*record)(), std::uint32_t keyLength,
             std::uint32_t ivLength) {
    Z_MEM* mem = nullptr;
    Z_CIPHER_CTX* ctx = nullptr;
    // The IV is set only here. Each update carries on the chain from the last block of the
    // iteration before, so the output changes although the input does not.
    if (zi_mem_new_default(&mem) != 0 || zi_cipher_ctx_new(&ctx, record(), mem) != 0 ||
        zi_cipher_ctx_set_key(ctx, kKey, keyLength, 1, 0) != 0 || zi_cipher_ctx_set_iv(ctx, kIv, ivLength, 0) != 0) {
        state.SkipWithError("cannot set up the cipher context");
        return;
    }
    auto size = static_cast<std::size_t>(state.range(0));
    std::vector<std::uint8_t> in = input(size), out(size);
    bool failed = false;
    for (auto _ : state) {
        // There is no final step, so the size has to be a whole number of blocks: 16384 bytes are
        // 2048 triple-DES blocks or 1024 Camellia blocks.
        failed |= zi_cipher_ctx_update(ctx, out.data(), in.data(), static_cast<std::uint32_t>(size)) != 0;
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    if (failed) state.SkipWithError("a cipher call failed");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
    zi_release_done(zi_cipher_ctx_free(ctx));
    zi_mem_destroy(mem);
}

void cbcOpenssl(benchmark::State& state, const EVP_CIPHER* (*cipher)()) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // With padding off and whole blocks, each update writes exactly as many bytes as it reads,
    // matching ours.
    if (EVP_EncryptInit_ex(ctx, cipher(), nullptr, kKey, kIv) != 1 || EVP_CIPHER_CTX_set_padding(ctx, 0) != 1) {
        state.SkipWithError("cannot set up the OpenSSL cipher");
        return;
    }
    auto size = static_cast<std::size_t>(state.range(0));
    std::vector<std::uint8_t> in = input(size), out(size);
    int length = 0;
    for (auto _ : state) {
        EVP_EncryptUpdate(ctx, out.data(), &length, in.data(), static_cast<int>(size));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
    EVP_CIPHER_CTX_free(ctx);
}

BENCHMARK(gcmOurs)->Name("gcm_aes128_encrypt/ours")->Arg(1024)->Arg(16384);
BENCHMARK(gcmOpenssl)->Name("gcm_aes128_encrypt/openssl")->Arg(1024)->Arg(16384);
// The key and IV lengths are passed for ours only, since an EVP cipher brings its own; they must
// match it, here 24 and 8.
BENCHMARK_CAPTURE(cbcOurs, des3, zi_method_des3_cbc_c_small, 24, 8)->Name("des3_cbc_encrypt/ours")->Arg(16384);
BENCHMARK_CAPTURE(cbcOpenssl, des3, EVP_des_ede3_cbc)->Name("des3_cbc_encrypt/openssl")->Arg(16384);
BENCHMARK_CAPTURE(cbcOurs, camellia, zi_method_cam_cbc_c_tiny, 16, 16)->Name("camellia128_cbc_encrypt/ours")->Arg(16384);
BENCHMARK_CAPTURE(cbcOpenssl, camellia, EVP_camellia_128_cbc)->Name("camellia128_cbc_encrypt/openssl")->Arg(16384);

}  // namespace
