#pragma once

// Word-level kernels of the GF(2) polynomial code: bit polynomials as arrays of 64-bit words,
// least significant word first, with the caller owning every buffer and its size. The record
// functions and the irreducibility loop share them.

#include <cstdint>
#include <initializer_list>

namespace zi::gf2 {

inline constexpr int kWordBits = 64;

constexpr int wordsForBits(int bits) { return (bits + kWordBits - 1) / kWordBits; }

// The index of the highest set bit of the first n words, -1 when all are zero.
int topBit(const std::uint64_t* w, int n);

inline bool testBit(const std::uint64_t* w, int bit) { return ((w[bit / kWordBits] >> (bit % kWordBits)) & 1U) != 0; }
inline void flipBit(std::uint64_t* w, int bit) { w[bit / kWordBits] ^= std::uint64_t{1} << (bit % kWordBits); }

// Clears n words, then sets the bit of every exponent (each below 64 n, none twice): the
// words of a sparse polynomial such as x^m + x^k + 1.
void setTerms(std::uint64_t* w, int n, std::initializer_list<int> exponents);

// dst ^= src * x^shift over dst's n words (bits shifted past them are dropped).
void xorShifted(std::uint64_t* dst, int dstWords, const std::uint64_t* src, int srcWords, int shift);

// a = a mod d in place, a of degree aDeg (-1 for zero), d of degree dDeg >= 0; sets the bits of
// the quotient in q when q is not null (q cleared by the caller). Returns the remainder's degree.
int reduce(std::uint64_t* a, int aDeg, const std::uint64_t* d, int dDeg, std::uint64_t* q);

// out (2n words) = a^2: bit i of a lands on bit 2i.
void square(const std::uint64_t* a, int n, std::uint64_t* out);

// out (na + nb words, cleared here) = a * b by shift and XOR.
void multiply(const std::uint64_t* a, int na, const std::uint64_t* b, int nb, std::uint64_t* out);

// Euclid's remainders on two buffers of n words each, both overwritten; degrees -1 for zero.
// Returns the buffer that holds the gcd (a or b) and its degree in *gcdDeg.
std::uint64_t* gcdInPlace(std::uint64_t* a, int aDeg, std::uint64_t* b, int bDeg, int* gcdDeg);

}  // namespace zi::gf2
