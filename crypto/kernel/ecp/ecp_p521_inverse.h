#pragma once

// The inverse modulo P-521's prime p = 2^521 - 1 by a fixed number of Bernstein-Yang divsteps
// (the constant-time greatest common divisor of "Fast constant-time gcd computation and modular
// inversion", 2019): the same steps and memory accesses for every value, as the inverse of a
// point's secret Z needs, and a small part of the cost of the 524 squarings of a^(p - 2).

#include <cstdint>

namespace zi::ecp::p521 {

inline constexpr int kInverseWords = 9;

// r = a^-1 mod p for nine words a below p (0 gives 0); r may alias a.
void inverseWords(const std::uint64_t* a, std::uint64_t* r);

}  // namespace zi::ecp::p521
