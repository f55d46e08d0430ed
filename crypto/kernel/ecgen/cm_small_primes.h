#pragma once

// The primes below 3000 (430 of them, 2 first) that the discriminant searches divide by: trial
// division with them decides primality below 3000^2.

#include <cstdint>
#include <span>

namespace zi::cm {

inline constexpr std::uint32_t kSmallPrimeBound = 3000;
inline constexpr int kSmallPrimeCount = 430;

std::span<const std::uint32_t> smallPrimes();

}  // namespace zi::cm
