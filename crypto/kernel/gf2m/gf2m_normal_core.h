#pragma once

// Normal bases of GF(2^m) at the word level: which degrees have a basis, its multiplication
// table, the bit-parallel product and the rotation square.
//
// Element order: the m-bit element read from its top bit down is a_0 a_1 ... a_(m-1), a_i
// the coefficient of beta^(2^i). So bit m-1-i of the words holds a_i, the element one is all
// ones and squaring rotates the string a_0 .. a_(m-1) one place to the right.
//
// Multiplication table: one entry for row 0, then T entries for each row i = 1 .. m-1. Row i
// lists, in rising order, the positions j with lambda(i, j) = 1 in
//     c_k = sum over i, j of lambda(i, j) a_(i+k) b_(j+k)      (indices mod m);
// row 0 has a single term (position 1 for the even types, m/2 for type 1). A row's first
// entry is always a term; later zeros pad it.

#include "base/status.h"

#include <cstdint>
#include <vector>

struct Z_MEM;

namespace zi::nb {

inline constexpr int kOnbTypeIILast = 593;  // the stored lists reach these degrees
inline constexpr int kOnbTypeILast = 586;

// Optimal normal bases: type II when 2m + 1 is prime and 2 is a primitive root modulo it, or
// 2m + 1 = 3 mod 4 and 2 has order m; type I when m + 1 is prime and 2 a primitive root.
bool hasOnbTypeII(int m);
bool hasOnbTypeI(int m);
// The Gaussian normal bases kept for the standard curve degrees: their type T, or 0.
int storedGnbType(int m);

// Entries of a table with T terms per row.
constexpr int tableEntries(int m, int t) { return 1 + (m - 1) * t; }
// Terms per table row of the Gaussian normal basis of type t: t, but two for type 1 (whose
// products of two distinct basis elements have two terms).
constexpr int tableWidth(int t) { return t == 1 ? 2 : t; }

// The table (tableWidth(t) terms per row) of the Gaussian normal basis of type t of degree m
// (p = t*m + 1 prime, 2 and the subgroup of order t generating the units modulo p), computed
// from the Gauss period. Fails with 1009 when no such basis exists, 2002 when the capacity is
// below the entries.
[[nodiscard]] ZiStatus gaussianTable(int m, int t, std::int32_t* table, int capacity);

// The table from the products of the basis: product[j][s] is the coefficient of beta_s in
// beta_0 * beta_j (j, s = 0 .. m-1). 1009 when a row has more than `width` terms or row 0 not
// exactly one, 2002 when the capacity is below the entries.
[[nodiscard]] ZiStatus tableFromProducts(int m, int width, const std::vector<std::vector<char>>& product,
                                         std::int32_t* table, int capacity);

// The windows work buffer of one multiplication, in words.
constexpr int workWords(int m) { return 4 * m + (2 * m + 2 * 64) / 64 + 2; }

// Neither the product nor the square branches on or looks up by a coefficient's value: the
// constant-time ladder of secret scalars runs on them.
// c = a * b with a table of t terms per row; each ceil(m/64) words (c may be a or b), work of workWords(m) words.
void multiply(int m, int t, const std::int32_t* table, const std::uint64_t* a, const std::uint64_t* b,
              std::uint64_t* c, std::uint64_t* work);
// c = a^2, the rotation; also clears a's bits above m in c (c may be a).
void square(int m, const std::uint64_t* a, std::uint64_t* c);

}  // namespace zi::nb
