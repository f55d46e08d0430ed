#pragma once

// Library B's primality tests and prime searches: three Miller-Rabin variants (the general
// one with a progress callback, the FIPS 186-3 one, the FIPS 186-2 one with its 50 rounds),
// the FIPS 186-3 Lucas test, the round counts by size, the small-prime table and the sieving
// searches for RSA primes and for the auxiliary primes of X9.31 and FIPS 186-3 key generation.
// Every operation follows the context discipline of mpb.h.

#include "kernel/mpb/mpb.h"

#include <cstdint>

struct Z_MPB_PRIME_GEN {
    Z_MEM* mem;
    std::uint16_t* primes;    // the first `count` primes, 2 first
    std::uint16_t* residues;  // per small prime, the current candidate's remainder
    std::int32_t count;
    std::int32_t rounds;      // Miller-Rabin rounds of zi_mpb_generate_prime
    Z_PROGRESS_CB* progress;  // may be null
    Z_RAND_CTX* random;       // the one given at set-up, else the context's default random
    std::uint32_t owned;      // bit 0: the record is heap-allocated
};

// Progress phases.
enum : std::int32_t {
    ZI_PROGRESS_CANDIDATES = 0,
    ZI_PROGRESS_MR_ROUNDS = 1,
    ZI_PROGRESS_PRIME_FOUND = 3,
    ZI_PROGRESS_GENERATOR_TRIES = 4,
};

inline constexpr int ZI_MPB_PRIME_TABLE_MIN = 256;   // a request below 4 gets this many
inline constexpr int ZI_MPB_PRIME_TABLE_MAX = 6144;
inline constexpr int ZI_MPB_PRIME_GEN_ROUNDS = 5;

void zi_mpb_prime_gen_init(Z_MPB_PRIME_GEN* gen, Z_MEM* mem);
// Frees old tables, takes the context's callback and the random (else the context's), and
// fills a table of `count` primes (made 6144 above 6144 and 256 below 4).
[[nodiscard]] ZiStatus zi_mpb_prime_gen_setup(Z_MPB_PRIME_GEN* gen, Z_RAND_CTX* random, int count, Z_MPB_CTX* ctx);
void zi_mpb_prime_gen_free(Z_MPB_PRIME_GEN* gen);

// General Miller-Rabin: *flag 1 when every round passes. 2 is prime; 0, 1 and even numbers
// are not (status 0). Calls the progress callback (phase 1, round index) after each round.
[[nodiscard]] ZiStatus zi_mpb_is_probable_prime(int* flag, Z_MPB_PRIME_GEN* gen, const Z_MPB_INT* n, int rounds,
                                                Z_MPB_CTX* ctx);
// FIPS 186-3 Miller-Rabin with the generator's random (ZI_MPB_ST_NO_RANDOM without one).
[[nodiscard]] ZiStatus zi_mpb_mr_test(Z_MPB_PRIME_GEN* gen, const Z_MPB_INT* n, int rounds, Z_MPB_CTX* ctx,
                                      int* flag);
// FIPS 186-2 Miller-Rabin, 50 rounds on n - 1 = 2^a m; an even n leaves the flag untouched.
[[nodiscard]] ZiStatus zi_mpb_mr_test_186_2(int* flag, const Z_MPB_INT* n, Z_MPB_PRIME_GEN* gen, Z_MPB_CTX* ctx);
inline constexpr int ZI_MPB_MR_186_2_ROUNDS = 50;
// FIPS 186-3 Lucas probable-prime test; even numbers, zero and perfect squares are not prime.
[[nodiscard]] ZiStatus zi_mpb_lucas_test(Z_MPB_PRIME_GEN* gen, const Z_MPB_INT* n, int ignored, Z_MPB_CTX* ctx,
                                         int* flag);
// The first D of 5, -7, 9, -11, ... with (D / n) = -1, as a residue modulo n (a negative D is
// n - |D|). *found 0 when a D shares a factor with n below n (n is then composite).
[[nodiscard]] ZiStatus zi_mpb_lucas_find_d(Z_MPB_INT* d, const Z_MPB_INT* n, Z_MPB_CTX* ctx, int* found);

int zi_mpb_mr_rounds_rsa(int bits);  // 3 from 1536 bits, 7 below 1024, else 4
int zi_mpb_mr_rounds_aux(int bits);  // 27 from 170 bits, 38 below 140, else 32

// A random odd candidate of `bits` bits (the two top bits set) moved up by the first even
// offset at which neither it nor it minus one has an odd table prime as a factor.
[[nodiscard]] ZiStatus zi_mpb_sieve_candidate(Z_MPB_PRIME_GEN* gen, Z_MPB_INT* r, int bits, Z_MPB_CTX* ctx);
// Sieved candidates through the general test with the generator's rounds until one passes;
// calls the progress callback (phase 0, candidates so far) for each.
[[nodiscard]] ZiStatus zi_mpb_generate_prime(Z_MPB_PRIME_GEN* gen, Z_MPB_INT* r, int bits, Z_MPB_CTX* ctx);
// The first probable prime from a random start of exactly `bits` bits (ceil(bits/8) random
// bytes, bit bits-1 and the low bit set), by an incremental bit sieve.
[[nodiscard]] ZiStatus zi_mpb_generate_aux_prime(Z_MPB_PRIME_GEN* gen, Z_MPB_INT* r, int bits, Z_MPB_CTX* ctx);

// Small-prime residues of a number into gen->residues (the entry of 2 included).
[[nodiscard]] ZiStatus zi_mpb_prime_residues(Z_MPB_PRIME_GEN* gen, const Z_MPB_INT* n, Z_MPB_CTX* ctx);
// Whether a random generator draws exactly `length` bytes: ZI_MPB_ST_OVERFLOW (sticky) when it
// gives fewer, the generator's status when it fails.
[[nodiscard]] ZiStatus zi_mpb_random_bytes(Z_RAND_CTX* random, std::uint8_t* out, std::uint32_t length,
                                           Z_MPB_CTX* ctx);
