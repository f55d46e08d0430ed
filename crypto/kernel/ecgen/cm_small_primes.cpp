// The table of primes below 3000, sieved once on first use.

#include "kernel/ecgen/cm_small_primes.h"

#include <array>

namespace zi::cm {
namespace {

// The compiler runs this sieve, so callers read a finished constant array; crossing out starts at
// i * i, whose largest value, 2999^2 = 8994001, still fits 32 bits.
constexpr std::array<std::uint32_t, kSmallPrimeCount> sieve() {
    std::array<bool, kSmallPrimeBound> composite{};
    std::array<std::uint32_t, kSmallPrimeCount> primes{};
    int count = 0;
    for (std::uint32_t i = 2; i < kSmallPrimeBound; ++i) {
        if (composite[i]) continue;
        primes[count++] = i;
        for (std::uint32_t j = i * i; j < kSmallPrimeBound; j += i) composite[j] = true;
    }
    return primes;
}

constexpr std::array<std::uint32_t, kSmallPrimeCount> kPrimes = sieve();
// A count set too high would leave zeros at the end and fail here.
static_assert(kPrimes[kSmallPrimeCount - 1] == 2999);

}  // namespace

std::span<const std::uint32_t> smallPrimes() { return kPrimes; }

}  // namespace zi::cm
