// Wiping secrets: our non-elidable zeroing against OPENSSL_cleanse.

#include "base/secure_mem.h"

#include <benchmark/benchmark.h>
#include <openssl/crypto.h>

#include <vector>

namespace {

// Measures how fast a buffer is zeroed by the wipe function given as template argument; the
// compiler barriers after each call keep the stores from being dropped, and the byte count turns
// time into throughput.
template <void (*Wipe)(void*, std::size_t)>
void wipe(benchmark::State& state) {
    std::vector<unsigned char> buffer(static_cast<std::size_t>(state.range(0)), 0xA5);
    for (auto _ : state) {
        Wipe(buffer.data(), buffer.size());
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// These wrappers give both functions the exact signature the template parameter demands.
void oursWipe(void* p, std::size_t n) { zi_mem_wipe(p, n); }
void opensslWipe(void* p, std::size_t n) { OPENSSL_cleanse(p, n); }

BENCHMARK(wipe<oursWipe>)->Name("wipe_4KiB/ours")->Arg(4096);
BENCHMARK(wipe<opensslWipe>)->Name("wipe_4KiB/openssl")->Arg(4096);

}  // namespace
