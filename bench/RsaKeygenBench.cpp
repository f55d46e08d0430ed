// RSA key generation of math library B's multi-prime node (two primes, e = 65537) against
// OpenSSL's EVP_PKEY_keygen, at 1024 and 2048 bits. One key per repetition and twenty
// repetitions: the comparison takes the median key. Our side draws from a seeded stream, one
// seed per repetition, so every run generates the same twenty keys.

#include "base/mem.h"
#include "kernel/pk/rsa_nodes.h"
#include "kernel/rand/rand_ctx.h"
#include "kernel/rand/rand_ids.h"
#include "kernel/rand/rand_methods.h"
#include "provider/ops/pk/pk_chain.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <cstdint>
#include <random>

namespace {

// Used as the repetition count; with one iteration per repetition it is also the number of keys
// per size.
constexpr int kKeys = 20;

// Fills the whole request from the generator behind the argument, one draw per byte, so the
// candidates the key search sees depend only on the seed.
ZiStatus seeded(void* argument, std::uint8_t* out, std::uint32_t* outLength, std::uint32_t wanted) {
    auto* rng = static_cast<std::mt19937_64*>(argument);
    for (std::uint32_t i = 0; i < wanted; ++i) out[i] = static_cast<std::uint8_t>((*rng)());
    *outLength = wanted;
    return ZI_ST_OK;
}

void ours(benchmark::State& state) {
    // The counter lives across repetitions and is shared by both sizes. Run in the registered
    // order, 1024 bits uses seeds 1 to 20 and 2048 bits 21 to 40; with 2048 bits run alone, it
    // starts from 1.
    static std::uint64_t seed = 0;
    const auto bits = static_cast<std::int32_t>(state.range(0));
    std::mt19937_64 rng(++seed);
    Z_MEM* mem = nullptr;
    Z_RAND_CTX* random = nullptr;
    Z_PK_CHAIN* chain = nullptr;
    const ZI_PK_METHOD_FN accessors[] = {zi_pk_rsa_keygen_method, nullptr};
    ZI_RAND_CALLBACK record{&rng, seeded, nullptr};
    std::int32_t primes = 2;
    std::int32_t size = bits;
    // The random context is attached before any key is asked for, since the prime search draws
    // from it. No public exponent is set here, so the node's own default applies.
    bool ok = zi_mem_new_default(&mem) == 0 && zi_rand_ctx_new(&random, zi_rand_callback_method(), mem) == 0 &&
              zi_rand_ctx_set_info(random, ZI_RAND_SET_CALLBACK, 1, &record) == 0 &&
              zi_pk_chain_build(&chain, accessors, mem) == 0 &&
              zi_pk_chain_set_info(chain, ZI_PK_CLASS_ATTACH, ZI_PK_ATTACH_RANDOM, random) == 0 &&
              zi_pk_chain_set_info(chain, ZI_PK_CLASS_RSA_KEYGEN, ZI_RSA_KEYGEN_PRIMES, &primes) == 0 &&
              zi_pk_chain_set_info(chain, ZI_PK_CLASS_RSA_KEYGEN, ZI_RSA_KEYGEN_BITS, &size) == 0;
    // Only the generation is timed; building the chain is not.
    for (auto _ : state) ok = ok && zi_pk_chain_generate_key(chain) == 0;
    if (!ok) state.SkipWithError("key generation failed");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    zi_pk_chain_free(chain);
    static_cast<void>(zi_rand_ctx_free(random));
    zi_mem_destroy(mem);
}

void openssl(benchmark::State& state) {
    const auto bits = static_cast<int>(state.range(0));
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr);
    bool ok = ctx != nullptr && EVP_PKEY_keygen_init(ctx) == 1 && EVP_PKEY_CTX_set_rsa_keygen_bits(ctx, bits) == 1;
    for (auto _ : state) {
        // Starting from null makes OpenSSL allocate a new key on each pass. Its release falls
        // inside the timed loop, and EVP_PKEY_free accepts the null left by a failure.
        EVP_PKEY* key = nullptr;
        ok = ok && EVP_PKEY_keygen(ctx, &key) == 1;
        EVP_PKEY_free(key);
    }
    if (!ok) state.SkipWithError("OpenSSL failed");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    EVP_PKEY_CTX_free(ctx);
}

// The time of one key varies widely with the luck of the prime search. One iteration per
// repetition keeps each key's time separate, so a median can be taken; more iterations would
// average them.
void sizes(benchmark::internal::Benchmark* b) {
    for (int bits : {1024, 2048}) b->Arg(bits);
    b->Iterations(1)->Repetitions(kKeys)->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(ours)->Name("rsa_keygen/ours")->Apply(sizes);
BENCHMARK(openssl)->Name("rsa_keygen/openssl")->Apply(sizes);
