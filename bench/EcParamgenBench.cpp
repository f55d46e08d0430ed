// EC parameter generation: a 163-bit binary curve from the stored table (field set-up, a random
// Galois conjugate of a stored curve, the random-point order check and the encoded output).
// OpenSSL generates no curves, so there is no pair: the figure is reported on its own.

#include "base/mem.h"
#include "ecc/ec_paramgen.h"
#include "kernel/mpa/mpa_prime.h"
#include "kernel/rand/seedgen.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

void BM_EcParamgenStoredBinary163(benchmark::State& state) {
    Z_MEM* mem = nullptr;
    Z_SEEDGEN* random = nullptr;
    if (zi_mem_new_default(&mem) != 0 || zi_md5_seedgen_init(&random, mem)) {
        state.SkipWithError("set-up");
        return;
    }
    const std::string seed = "bench";
    static_cast<void>(zi_seedgen_seed(random, reinterpret_cast<const std::uint8_t*>(seed.data()),
                                      static_cast<std::uint32_t>(seed.size())));
    const Z_EC_PARAMGEN_REQUEST request{1, 2, 163, 156, 255, 1};
    Z_EC_PARAMGEN_CTX ctx{};
    for (auto _ : state) {
        Z_EC_CURVE_RECORD* out = nullptr;
        if (zi_ec_paramgen_binary_init(&ctx, mem, &request) != 0 ||
            zi_ec_paramgen_binary_run2(&ctx, &out, random, nullptr) != 0) {
            state.SkipWithError("generation failed");
            break;
        }
        benchmark::DoNotOptimize(out);
        zi_ec_paramgen_free(&ctx);
    }
    zi_md5_seedgen_free(random);
    zi_mem_destroy(mem);
}
BENCHMARK(BM_EcParamgenStoredBinary163)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
