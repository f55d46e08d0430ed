// Raw RSA-2048 of math library B's nodes against OpenSSL's EVP with RSA_NO_PADDING on the same
// key and input: the private side through the blinding node and the Chinese-remainder core
// (OpenSSL blinds as well), the public side through the public core, both with the word
// methods the size table chooses, as the provider's selector gives them. The key is made once
// by OpenSSL; the block is below the modulus.

#include "base/mem.h"
#include "kernel/mpb/word_method.h"
#include "kernel/pk/rsa_nodes.h"
#include "kernel/rand/rand_ctx.h"
#include "kernel/rand/rand_ids.h"
#include "kernel/rand/rand_methods.h"
#include "provider/ops/pk/pk_chain.h"

#include <benchmark/benchmark.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

// Makes the 2048-bit key once per process, inside the initialiser of a static, so both sides and
// both directions work on the same numbers. A failed generation is kept as null and not tried
// again, so callers test for null. The key is never freed and lives until the process ends.
EVP_PKEY* sharedKey() {
    static EVP_PKEY* key = [] {
        EVP_PKEY* made = nullptr;
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr);
        if (ctx != nullptr && EVP_PKEY_keygen_init(ctx) == 1 && EVP_PKEY_CTX_set_rsa_keygen_bits(ctx, 2048) == 1) {
            if (EVP_PKEY_keygen(ctx, &made) != 1) made = nullptr;
        }
        EVP_PKEY_CTX_free(ctx);
        return made;
    }();
    return key;
}

// Gives the same 256 bytes on each call, because the generator starts from a fixed seed. Raw RSA
// needs an input below the modulus: with the top byte zero the value is under 2^2040, while a
// 2048-bit modulus is at least 2^2047.
std::vector<std::uint8_t> block() {
    std::mt19937_64 rng(2048);
    std::vector<std::uint8_t> b(256);
    for (std::uint8_t& v : b) v = static_cast<std::uint8_t>(rng());
    b[0] = 0;
    return b;
}

// Reads one key number as big-endian bytes without leading zeros, so the exponent 65537 comes out
// as the three bytes 01 00 01. OpenSSL allocates the BIGNUM because bn starts null, and this
// function owns it. On failure the result is empty, which give() treats as an error. BN_clear_free
// accepts null and wipes the number, which may be a private one.
std::vector<std::uint8_t> bytesOf(const char* name) {
    BIGNUM* bn = nullptr;
    std::vector<std::uint8_t> out;
    if (EVP_PKEY_get_bn_param(sharedKey(), name, &bn) == 1) {
        out.resize(static_cast<std::size_t>(BN_num_bytes(bn)));
        BN_bn2bin(bn, out.data());
    }
    BN_clear_free(bn);
    return out;
}

// Random callback for our side: the argument is the mt19937_64 that the callback record points to,
// and each output byte is the low byte of one 64-bit draw. A fixed seed therefore gives the same
// stream in every run.
ZiStatus seeded(void* argument, std::uint8_t* out, std::uint32_t* outLength, std::uint32_t wanted) {
    auto* rng = static_cast<std::mt19937_64*>(argument);
    for (std::uint32_t i = 0; i < wanted; ++i) out[i] = static_cast<std::uint8_t>((*rng)());
    *outLength = wanted;
    return ZI_ST_OK;
}

// Copies one OpenSSL key number into the chain under the given item id. The Z_DATA only points
// into the local vector, so the vector has to stay alive across the call. An empty vector means
// bytesOf failed, and the chain is then not touched.
bool give(Z_PK_CHAIN* chain, std::int32_t id, const char* name) {
    std::vector<std::uint8_t> bytes = bytesOf(name);
    Z_DATA value{static_cast<std::uint32_t>(bytes.size()), bytes.data()};
    return !bytes.empty() && zi_pk_chain_set_info(chain, ZI_PK_CLASS_RSA_KEY, id, &value) == 0;
}

// Set-up, timing and clean-up of one run of our side. Each set-up step runs only if those before
// it succeeded, and the pointers start null because the clean-up at the end runs wherever set-up
// stopped.
void ours(benchmark::State& state, bool privateKey) {
    std::mt19937_64 rng(7);
    // The record holds the address of rng, so rng must outlive every use of the random context.
    ZI_RAND_CALLBACK record{&rng, seeded, nullptr};
    Z_MEM* mem = nullptr;
    Z_RAND_CTX* random = nullptr;
    Z_PK_CHAIN* chain = nullptr;
    Z_MPB_CTX* ctx = nullptr;
    Z_MPB_INT *in = nullptr, *out = nullptr;
    Z_WORD_SELECTOR* selector = nullptr;
    // A null entry ends each list. Only the private list has the blinding node, placed before the
    // core.
    const ZI_PK_METHOD_FN privateChain[] = {zi_pk_rsa_blinding_method, zi_pk_rsa_core_private_method, nullptr};
    const ZI_PK_METHOD_FN publicChain[] = {zi_pk_rsa_core_public_method, nullptr};
    const std::vector<std::uint8_t> input = block();
    // The first prime is OpenSSL's q, so that its coefficient q^-1 mod p is OpenSSL's iqmp.
    bool ok = sharedKey() != nullptr && zi_mem_new_default(&mem) == 0 &&
              zi_rand_ctx_new(&random, zi_rand_callback_method(), mem) == 0 &&
              zi_rand_ctx_set_info(random, ZI_RAND_SET_CALLBACK, 1, &record) == 0 &&
              zi_pk_chain_build(&chain, privateKey ? privateChain : publicChain, mem) == 0 &&
              zi_pk_chain_set_info(chain, ZI_PK_CLASS_ATTACH, ZI_PK_ATTACH_RANDOM, random) == 0 &&
              zi_word_selector_new(&selector, mem) == 0 && zi_word_selector_set(selector, zi_word_method_choose) == 0 &&
              zi_pk_chain_set_info(chain, ZI_PK_CLASS_ATTACH, ZI_PK_ATTACH_SELECTOR, selector) == 0 &&
              give(chain, ZI_RSA_ITEM_MODULUS, OSSL_PKEY_PARAM_RSA_N) &&
              give(chain, ZI_RSA_ITEM_PUBLIC_EXPONENT, OSSL_PKEY_PARAM_RSA_E) && zi_mpb_ctx_new(&ctx, mem) == 0 &&
              zi_mpb_new(&in, mem) == 0 && zi_mpb_new(&out, mem) == 0 &&
              zi_mpb_from_bytes(in, input.data(), static_cast<std::uint32_t>(input.size()), ctx) == 0;
    // Prime, exponent and coefficient must agree on their index. Index 0 takes q with d mod (q-1),
    // index 1 takes p with d mod (p-1), and the coefficient q^-1 mod p goes to index 1. Swapping
    // the primes alone would pair each with the wrong exponent and spoil the recombination.
    if (ok && privateKey) {
        ok = give(chain, ZI_RSA_ITEM_PRIVATE_EXPONENT, OSSL_PKEY_PARAM_RSA_D) &&
             give(chain, zi_rsa_item_prime(0), OSSL_PKEY_PARAM_RSA_FACTOR2) &&
             give(chain, zi_rsa_item_exponent(0), OSSL_PKEY_PARAM_RSA_EXPONENT2) &&
             give(chain, zi_rsa_item_prime(1), OSSL_PKEY_PARAM_RSA_FACTOR1) &&
             give(chain, zi_rsa_item_exponent(1), OSSL_PKEY_PARAM_RSA_EXPONENT1) &&
             give(chain, zi_rsa_item_coefficient(1), OSSL_PKEY_PARAM_RSA_COEFFICIENT1);
    }
    ZI_PK_RAW_ARGS args{ctx, in, out, 0};
    const std::uint32_t operation = privateKey ? ZI_PK_OP_RAW_PRIVATE : ZI_PK_OP_RAW_PUBLIC;
    for (auto _ : state) {
        // Once ok is false, whether from set-up or an earlier pass, operate is no longer called;
        // the error is reported after the loop.
        ok = ok && chain->method->operate(chain, &args, operation) == 0;
        benchmark::DoNotOptimize(out->words);
    }
    if (!ok) state.SkipWithError("raw RSA failed");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    // Clean-up goes from users to what they use: the chain before the selector and random context
    // attached to it, and the memory object last because all the others were made with it.
    zi_mpb_free(in, ZI_MPB_WIPE);
    zi_mpb_free(out, ZI_MPB_WIPE);
    zi_mpb_ctx_free(ctx, ZI_MPB_WIPE);
    zi_pk_chain_free(chain);
    zi_word_selector_free(selector);
    static_cast<void>(zi_rand_ctx_free(random));
    zi_mem_destroy(mem);
}

// The same raw operation through EVP: without padding, decrypt is the bare private exponentiation
// and encrypt the bare public one. Context creation and padding stay outside the timed loop.
void openssl(benchmark::State& state, bool privateKey) {
    const std::vector<std::uint8_t> input = block();
    std::vector<std::uint8_t> output(256);
    EVP_PKEY_CTX* ctx = sharedKey() != nullptr ? EVP_PKEY_CTX_new(sharedKey(), nullptr) : nullptr;
    // The padding can only be set after the init call, which fixes the operation the setting
    // belongs to.
    bool ok = ctx != nullptr && (privateKey ? EVP_PKEY_decrypt_init(ctx) : EVP_PKEY_encrypt_init(ctx)) == 1 &&
              EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_NO_PADDING) == 1;
    for (auto _ : state) {
        // The length goes in as the buffer's capacity and comes back as the bytes written, so it
        // is set again on each pass.
        std::size_t length = output.size();
        ok = ok && (privateKey ? EVP_PKEY_decrypt(ctx, output.data(), &length, input.data(), input.size())
                               : EVP_PKEY_encrypt(ctx, output.data(), &length, input.data(), input.size())) == 1;
        benchmark::DoNotOptimize(output.data());
    }
    if (!ok) state.SkipWithError("OpenSSL failed");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    EVP_PKEY_CTX_free(ctx);
}

}  // namespace

// The words private and public are only turned into text by the macro, which is why keywords can
// stand there; the bool picks the operation.
BENCHMARK_CAPTURE(ours, private, true)->Name("rsa2048_raw_private/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(openssl, private, true)->Name("rsa2048_raw_private/openssl")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ours, public, false)->Name("rsa2048_raw_public/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(openssl, public, false)->Name("rsa2048_raw_public/openssl")->Unit(benchmark::kMicrosecond);
