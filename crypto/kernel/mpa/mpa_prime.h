#pragma once

// Probable primes on library-A numbers for curve generation: modular exponentiation on library
// B's Montgomery code, Miller-Rabin with bases drawn from an MD5 seed generator seeded by the
// candidate (so the answer depends on the candidate alone), the Lucas test, the Jacobi symbol,
// the sieve search for a prime from a seed, and numbers below a bound from a seed generator.

#include "kernel/mpa/cancel.h"
#include "kernel/mpa/mpa_generic.h"

#include <cstdint>

struct Z_SEEDGEN;

inline constexpr ZiStatus ZI_MPA_ST_NO_PRIME_IN_WINDOW{8};  // the caller draws a new seed
inline constexpr ZiStatus ZI_MPA_ST_PRIME_NO_MEMORY{16};
inline constexpr ZiStatus ZI_MPA_ST_EXP_SETUP{518};  // library B refused the modulus
inline constexpr ZiStatus ZI_MPA_ST_EXP_FAILED{524};  // any other library-B failure; no base found
inline constexpr ZiStatus ZI_MPA_ST_ZERO_BOUND{900};

// Random draws that keep being refused give up after this many tries.
inline constexpr int ZI_MPA_MAX_DRAWS = 64;

// Miller-Rabin rounds below and from this size.
inline constexpr int ZI_MPA_LARGE_CANDIDATE_BITS = 1536;
inline constexpr int ZI_MPA_ROUNDS_SMALL = 8;
inline constexpr int ZI_MPA_ROUNDS_LARGE = 6;

// Segment sieve: the 53 odd primes 3 .. 251 and the 512 positions of one segment.
inline constexpr int ZI_PRIME_TABLE_COUNT = 53;
inline constexpr int ZI_PRIME_SEGMENT = 512;

// Prime search input forms.
inline constexpr int ZI_PRIME_SEED_UNITS = 1;  // 16-bit units, see zi_seed_to_mpa_units

namespace zi::mpa {

// A number below p from the seed generator: 4 ceil(ceil(bits / 8) / 4) bytes read as a
// little-endian number, reduced modulo p.
template <class N>
ZiStatus randomBelow(Z_SEEDGEN* random, const N* p, N* out);

}  // namespace zi::mpa

// result = base^exponent mod modulus for an odd modulus.
[[nodiscard]] ZiStatus zi_mpa_mod_exp(const Z_MPA_INT* base, const Z_MPA_INT* exponent, const Z_MPA_INT* modulus,
                                      Z_MPA_INT* result);

// The Miller-Rabin rounds for a candidate of `bits` bits.
int zi_mpa_prime_rounds(int bits);

// Miller-Rabin then the Lucas test: *result 1 for a probable prime, 0 for a composite.
[[nodiscard]] ZiStatus zi_mpa_is_probable_prime(const Z_MPA_INT* candidate, int* result, Z_CANCEL_CB* callback);
[[nodiscard]] ZiStatus zi_mpa_miller_rabin(int rounds, const Z_MPA_INT* candidate, int* result, Z_CANCEL_CB* callback);
[[nodiscard]] ZiStatus zi_mpa_lucas_test(const Z_MPA_INT* candidate, int* result, Z_CANCEL_CB* callback);

// (a / n) for an odd n: 1, -1 or 0. Polls the callback every 32 steps.
[[nodiscard]] ZiStatus zi_mpa_jacobi(int* result, const Z_MPA_INT* a, const Z_MPA_INT* n, const Z_CANCEL_CB* callback);

// *result 1 when a is a perfect square, else 0.
[[nodiscard]] ZiStatus zi_mpa_is_square(const Z_MPA_INT* a, int* result);

// The first probable prime among the 500 odd numbers from the candidate made of the seed (see
// the source); 8 when there is none.
[[nodiscard]] ZiStatus zi_prime_search(int subtractOne, int secondBit, int inputForm, const std::uint8_t* seed,
                                       std::uint32_t seedLength, int bits, const Z_MPA_INT* e, Z_MPA_INT* candidate,
                                       Z_CANCEL_CB* callback);

// Marks in `sieve` the composites of [start, start + 512) (start odd) with the table primes,
// carrying each prime's phase in `state` from one segment to the next.
[[nodiscard]] ZiStatus zi_prime_sieve_segment(int count, std::uint32_t start, std::uint32_t end, std::uint8_t* state,
                                              std::uint8_t* sieve);

// The seed in 16-bit units, least significant unit first, the first byte of a unit its high byte.
[[nodiscard]] ZiStatus zi_seed_to_mpa_units(const std::uint8_t* seed, std::uint32_t seedLength, int bits,
                                            Z_MPA_INT* out);

// out = R mod n for R drawn from the generator; 900 for n = 0.
[[nodiscard]] ZiStatus zi_mpa_random_below(Z_SEEDGEN* generator, Z_MPA_INT* out, const Z_MPA_INT* n);

// A seed generator over MD5 (16-byte output); 1 when the digest cannot be made.
[[nodiscard]] ZiStatus zi_md5_seedgen_init(Z_SEEDGEN** generator, Z_MEM* mem);
void zi_md5_seedgen_free(Z_SEEDGEN* generator);
