#pragma once

// The secret-scalar road for a named curve's own base point: a comb over the multiples
// d 32^i G (d = 1 .. 16, every window position i), made once per process at first use and
// kept in affine field form, so that k G is one mixed addition per 5-bit window of k and no
// doubling. The scalar's signed digits pick the entries by masks over every entry of the
// window, as the windowed road does, so the steps do not depend on the scalar.

#include "kernel/ecp/ecp_point.h"

#include <cstdint>

namespace zi::ecp {

struct CombTable;

// Signed 5-bit digits: k = sum of d_i 32^i with -16 <= d_i <= 16, read from bits 5i - 1 ..
// 5i + 4 of k; a scalar below 2^bits has `boothWindows(bits)` of them.
inline constexpr int kBoothBits = 5;
inline constexpr int kBoothEntries = 1 << (kBoothBits - 1);  // |d| = 1 .. 16
constexpr int boothWindows(int bits) { return (bits + 1 + kBoothBits - 1) / kBoothBits; }
// The magnitude of digit i of k (kMaxOrderWords words) and, in `negative`, all ones when the
// digit is below zero; by masks, the same steps for every k.
std::uint64_t boothDigit(const std::uint64_t* k, int i, std::uint64_t* negative);

// The comb table when p is the base point of a NIST curve (P-256, P-384, P-521) and c is that
// curve; null for any other point or curve. The first call for a curve builds its table with
// `mem` for the temporaries of the curve set-up; null too when that set-up failed.
const CombTable* baseComb(Z_MEM* mem, const Curve& c, const JPoint& p);

// r = k G for the table's G and k reduced below the order (kMaxOrderWords words).
void combMulSecret(const Curve& c, const CombTable& table, const std::uint64_t* k, JPoint* r);

// The same k G for a public k (a verifier's): only the entries of the non-zero digits, read
// directly, and the sums' special cases by branches, so its time follows k.
void combMulPublic(const Curve& c, const CombTable& table, const std::uint64_t* k, JPoint* r);

}  // namespace zi::ecp
