#pragma once

// The carry-less product of two word strings on the processor's carry-less multiply
// instruction; only for processors that have it (the caller checks the feature word).

#include <cstdint>

// product[0 .. 2n - 1] = a x b over GF(2)[z], for n words each.
void zi_gf2m_clmul_product(const std::uint64_t* a, const std::uint64_t* b, std::int32_t n, std::uint64_t* product);
