// Modular exponentiation of math library B against OpenSSL's BN_mod_exp_mont on the same
// numbers: 1024- and 2048-bit moduli, a full-size exponent (argument 0) and 65537 (argument 1),
// through the modular context with the provider's "Word" method ("modexp_word") and with the
// method the size table chooses ("modexp_sized"). Montgomery set-up is outside the loops.

#include "base/mem.h"
#include "kernel/mpb/word_method.h"

#include <benchmark/benchmark.h>
#include <openssl/bn.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

// Compares modular exponentiation in math library B with OpenSSL on operands derived from the
// modulus size alone. One generator builds the modulus, base and exponent as big-endian bytes, and
// each side loads them into its own number type. Both sides then prepare their modular context
// before the loop and time only the exponentiation. The library side runs in two variants, with or
// without a selector that chooses the word method, while the OpenSSL function is registered once
// for each.
struct Operands {
    std::vector<std::uint8_t> modulus, base, exponent;
};

// Seeded, so both sides and every run see the same numbers: an odd modulus with its top bit
// set, a base below it and the exponent.
Operands operands(int bits, bool fixedExponent) {
    // The seed is the bit size, and the exponent is drawn last, so the short and the full-size
    // exponent are timed with the same modulus and base.
    std::mt19937_64 rng(static_cast<std::uint64_t>(bits));
    const auto bytes = static_cast<std::size_t>(bits / 8);
    Operands o{std::vector<std::uint8_t>(bytes), std::vector<std::uint8_t>(bytes), {}};
    for (std::size_t i = 0; i < bytes; ++i) {
        o.modulus[i] = static_cast<std::uint8_t>(rng());
        o.base[i] = static_cast<std::uint8_t>(rng());
    }
    // The top bit gives the modulus its full length, and the low bit makes it odd, which
    // Montgomery arithmetic requires. Clearing the base's top bit keeps it below the modulus: at
    // most 0x7f against at least 0x80 in the first byte.
    o.modulus[0] |= 0x80;
    o.modulus[bytes - 1] |= 1;
    o.base[0] &= 0x7f;
    if (fixedExponent) {
        // These bytes are 65537, as 1 * 65536 + 0 * 256 + 1.
        o.exponent = {0x01, 0x00, 0x01};
    } else {
        o.exponent.resize(bytes);
        for (std::uint8_t& b : o.exponent) b = static_cast<std::uint8_t>(rng());
        // The top bit is set so that the exponent is as long as the modulus.
        o.exponent[0] |= 0x80;
    }
    return o;
}

void ours(benchmark::State& state, bool sized) {
    const Operands o = operands(static_cast<int>(state.range(0)), state.range(1) != 0);
    Z_MEM* mem = nullptr;
    Z_MPB_CTX* ctx = nullptr;
    Z_MOD_CTX* mod = nullptr;
    Z_WORD_SELECTOR* selector = nullptr;
    Z_MPB_INT *m = nullptr, *base = nullptr, *exponent = nullptr, *result = nullptr;
    bool ok = zi_mem_new_default(&mem) == 0 && zi_mpb_ctx_new(&ctx, mem) == 0 && zi_modulus_new(&mod, mem) == 0 &&
              zi_word_selector_new(&selector, mem) == 0 && zi_mpb_new(&m, mem) == 0 && zi_mpb_new(&base, mem) == 0 &&
              zi_mpb_new(&exponent, mem) == 0 && zi_mpb_new(&result, mem) == 0;
    // The selector is attached to the context before that context is used to set the modulus
    // below.
    if (ok && sized) ok = zi_word_selector_set(selector, zi_word_method_choose) == 0 &&
                          zi_mpb_ctx_set_word_method(ctx, selector) == 0;
    ok = ok && zi_mpb_from_bytes(m, o.modulus.data(), static_cast<std::uint32_t>(o.modulus.size()), ctx) == 0 &&
         zi_mpb_from_bytes(base, o.base.data(), static_cast<std::uint32_t>(o.base.size()), ctx) == 0 &&
         zi_mpb_from_bytes(exponent, o.exponent.data(), static_cast<std::uint32_t>(o.exponent.size()), ctx) == 0 &&
         zi_mod_ctx_op(mod, ZI_MOD_CTRL_SET_MODULUS, m, nullptr, 0, ctx) == 0;
    if (ok) {
        // Read after the modulus is set, so the report names the method in use for this size.
        state.SetLabel(mod->method->name);
        for (auto _ : state) {
            ok &= zi_mpb_mod_exp(mod, result, base, exponent, 0, ctx) == 0;
            benchmark::DoNotOptimize(result->words);
        }
    }
    if (!ok) state.SkipWithError("library B failed");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    // From here on the order is the reverse of the dependencies: the memory object that everything
    // was created on is destroyed last.
    for (Z_MPB_INT* a : {m, base, exponent, result}) zi_mpb_free(a, ZI_MPB_WIPE);
    zi_pk_obj_free(mod);
    zi_word_selector_free(selector);
    zi_mpb_ctx_free(ctx, ZI_MPB_WIPE);
    zi_mem_destroy(mem);
}

void openssl(benchmark::State& state) {
    const Operands o = operands(static_cast<int>(state.range(0)), state.range(1) != 0);
    BN_CTX* ctx = BN_CTX_new();
    BN_MONT_CTX* mont = BN_MONT_CTX_new();
    BIGNUM* m = BN_bin2bn(o.modulus.data(), static_cast<int>(o.modulus.size()), nullptr);
    BIGNUM* base = BN_bin2bn(o.base.data(), static_cast<int>(o.base.size()), nullptr);
    BIGNUM* exponent = BN_bin2bn(o.exponent.data(), static_cast<int>(o.exponent.size()), nullptr);
    BIGNUM* result = BN_new();
    bool ok = ctx != nullptr && mont != nullptr && result != nullptr && BN_MONT_CTX_set(mont, m, ctx) == 1;
    if (ok) {
        for (auto _ : state) {
            // Passing the prepared Montgomery context keeps OpenSSL from building a new one in
            // every call.
            ok &= BN_mod_exp_mont(result, base, exponent, m, ctx, mont) == 1;
            benchmark::DoNotOptimize(result);
        }
    }
    if (!ok) state.SkipWithError("OpenSSL failed");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    BN_free(result);
    BN_free(exponent);
    BN_free(base);
    BN_free(m);
    BN_MONT_CTX_free(mont);
    BN_CTX_free(ctx);
}

// Registers four argument pairs: 1024 and 2048 bits, each with 0 for a full-size exponent and 1
// for 65537.
void sizes(benchmark::internal::Benchmark* b) {
    for (int bits : {1024, 2048}) {
        for (int fixed : {0, 1}) b->Args({bits, fixed});
    }
}

}  // namespace

BENCHMARK_CAPTURE(ours, word, false)->Name("modexp_word/ours")->Apply(sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(openssl)->Name("modexp_word/openssl")->Apply(sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ours, sized, true)->Name("modexp_sized/ours")->Apply(sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(openssl)->Name("modexp_sized/openssl")->Apply(sizes)->Unit(benchmark::kMicrosecond);
