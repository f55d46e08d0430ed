// EC parameter generation: a 163-bit binary curve from the stored table (field set-up, a random
// Galois conjugate of a stored curve, the random-point order check and the encoded output), a
// 256-bit prime-field curve and a 163-bit binary curve by complex multiplication (a new prime or
// discriminant search, class polynomial, root and order check each time). OpenSSL generates no
// curves, so there is no pair: the figures (median of 5) are reported on their own.

#include "base/mem.h"
#include "ecc/ec_paramgen.h"
#include "kernel/mpa/mpa_prime.h"
#include "kernel/rand/seedgen.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using Init = int (*)(Z_EC_PARAMGEN_CTX*, Z_MEM*, const Z_EC_PARAMGEN_REQUEST*);
using Run = int (*)(Z_EC_PARAMGEN_CTX*, Z_EC_CURVE_RECORD**, Z_SEEDGEN*, const Z_CANCEL_CB*);

// One generation per iteration from a seed generator that runs on across iterations, so that
// each draws a new field prime or curve.
void generateEach(benchmark::State& state, const Z_EC_PARAMGEN_REQUEST& request, Init init, Run run) {
    Z_MEM* mem = nullptr;
    Z_SEEDGEN* random = nullptr;
    if (zi_mem_new_default(&mem) != 0 || zi_md5_seedgen_init(&random, mem)) {
        state.SkipWithError("set-up");
        return;
    }
    const std::string seed = "curve generation bench";
    static_cast<void>(zi_seedgen_seed(random, reinterpret_cast<const std::uint8_t*>(seed.data()),
                                      static_cast<std::uint32_t>(seed.size())));
    Z_EC_PARAMGEN_CTX ctx{};
    for (auto _ : state) {
        Z_EC_CURVE_RECORD* out = nullptr;
        if (init(&ctx, mem, &request) != 0 || run(&ctx, &out, random, nullptr) != 0) {
            state.SkipWithError("generation failed");
            break;
        }
        benchmark::DoNotOptimize(out);
        zi_ec_paramgen_free(&ctx);
    }
    zi_md5_seedgen_free(random);
    zi_mem_destroy(mem);
}

void BM_EcParamgenStoredBinary163(benchmark::State& state) {
    generateEach(state, {1, 2, 163, 156, 255, 1}, zi_ec_paramgen_binary_init, zi_ec_paramgen_binary_run2);
}
BENCHMARK(BM_EcParamgenStoredBinary163)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_EcParamgenPrime256(benchmark::State& state) {
    generateEach(state, {1, 0, 256, 249, 255, 0}, zi_ec_paramgen_prime_init, zi_ec_paramgen_prime_run);
}
BENCHMARK(BM_EcParamgenPrime256)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_EcParamgenSearchedBinary163(benchmark::State& state) {
    generateEach(state, {1, 2, 163, 156, 255, 0}, zi_ec_paramgen_binary_init, zi_ec_paramgen_binary_run);
}
BENCHMARK(BM_EcParamgenSearchedBinary163)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace
