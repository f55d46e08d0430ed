#pragma once

// Complex multiplication, first half: for a field of size q (a prime p, or 2^m) find a
// discriminant D for which q has the representation the method needs, and accept it only when
// one of the curve orders it allows is a small cofactor times a large prime and passes the MOV
// condition. The class polynomial and the curve for the accepted D come later.
//
// Search parameters: X bounds every prime factor of the cofactor (1 to 255); Y is the least
// acceptable prime factor r of the order; T is the MOV bound; the callback stops a search.

#include "kernel/ecgen/cm_status.h"
#include "kernel/mpa/cancel.h"
#include "kernel/mpa/mpa.h"

#include <cstdint>

// Prime fields try discriminants up to this; binary fields below the second bound.
inline constexpr std::uint32_t ZI_CM_PRIME_D_LIMIT = 3000;
inline constexpr std::uint32_t ZI_CM_BINARY_D_LIMIT = 9000000;

// The MOV bound T for a field of `bits` bits.
std::uint32_t zi_cm_mov_bound(std::int32_t bits);

// The smallest k in 1 .. 3 with k Y in the Hasse interval of p and (k + 1) Y above it; 4 otherwise.
[[nodiscard]] ZiStatus zi_cm_max_cofactor(const Z_MPA_INT* p, const Z_MPA_INT* Y, std::int32_t* k);

// The admissible discriminant after `current` (0: the first) for the cofactor class k and p mod 8.
[[nodiscard]] ZiStatus zi_cm_next_discriminant(std::int32_t k, std::uint32_t current, const Z_MPA_INT* p,
                                               std::uint32_t* next);

// 1 when no square of a prime divides D, else 0.
int zi_cm_is_squarefree(std::uint32_t D);

// 0 when p is a square modulo every odd prime factor of D, 101 otherwise.
[[nodiscard]] ZiStatus zi_cm_check_prime_factors(std::uint32_t D, const Z_MPA_INT* p);

// Reduces the form (A, B, C) = (q, x, (x^2 + D)/q), x a square root of -D modulo q, to the
// principal form: (U, V) is the transformation, w the reduced first coefficient, B the reduced
// middle one. m = 0 for the prime p (w 1 or 4), else q = 2^(m + 2) (w 1); 203 otherwise.
[[nodiscard]] ZiStatus zi_cm_represent(std::uint32_t D, std::int32_t m, const Z_MPA_INT* p, Z_MPA_SIGNED* U,
                                       Z_MPA_SIGNED* V, std::int32_t* w, Z_MPA_SIGNED* B);

// n = h r with every prime factor of h at most X, r >= Y prime and r at most `upper`; else 204.
[[nodiscard]] ZiStatus zi_cm_near_prime(const Z_MPA_INT* n, std::uint32_t X, const Z_MPA_INT* upper,
                                        const Z_MPA_INT* Y, Z_MPA_INT* h, Z_MPA_INT* r);

// 210 when q^i = 1 mod r for some i in 1 .. T, else 0.
[[nodiscard]] ZiStatus zi_cm_mov_check(std::uint32_t T, const Z_MPA_INT* q, const Z_MPA_INT* r);

// Tries the orders p + 1 - t (not for t = 1) and p + 1 + t.
[[nodiscard]] ZiStatus zi_cm_try_trace(const Z_MPA_INT* pPlusOne, const Z_MPA_INT* t, std::uint32_t X,
                                       const Z_MPA_INT* twoP, const Z_MPA_INT* Y, std::uint32_t T, Z_MPA_INT* h,
                                       Z_MPA_INT* r);

// The representation of a prime-field search step.
struct Z_CM_REPRESENTATION {
    const Z_MPA_SIGNED* U;
    const Z_MPA_SIGNED* V;
    std::int32_t w;
    const Z_MPA_SIGNED* B;
};

// The traces the representation allows, tried in order until one gives an acceptable order.
[[nodiscard]] ZiStatus zi_cm_try_orders(std::uint32_t D, const Z_MPA_INT* p, const Z_CM_REPRESENTATION* rep,
                                        std::uint32_t X, const Z_MPA_INT* twoP, const Z_MPA_INT* Y, std::uint32_t T,
                                        Z_MPA_INT* h, Z_MPA_INT* r);

// The prime-field search from the discriminant *D (0 for the first): the next D that gives an
// order h r, with its w. 200 past the last discriminant.
[[nodiscard]] ZiStatus zi_cm_search_prime(const Z_MPA_INT* p, std::uint32_t X, const Z_MPA_INT* twoP,
                                          const Z_MPA_INT* Y, std::uint32_t T, std::uint32_t* D, std::int32_t* w,
                                          Z_MPA_INT* h, Z_MPA_INT* r, const Z_CANCEL_CB* callback);

// The class number of -4D for the binary search: reduced forms (A, 2i, C), the unpaired once.
std::uint32_t zi_cm_class_number(std::uint32_t D);

// The class numbers of D = first + 8k for k = 0 .. count - 1 into counts[k], each equal to
// zi_cm_class_number(first + 8k), found together by sieving each (A, i) over the D it divides.
void zi_cm_class_numbers_step8(std::uint32_t first, std::uint32_t count, std::uint32_t* counts);

// The first D of the binary search for GF(2^m): the value 7 mod 8 in the block of 8 that
// holds floor(3 m^2 / 4).
std::uint32_t zi_cm_binary_first_discriminant(std::int32_t m);

// The binary-field search for GF(2^m) (q = 2^m given as a number).
[[nodiscard]] ZiStatus zi_cm_search_binary(std::int32_t m, std::uint32_t X, const Z_MPA_INT* q, const Z_MPA_INT* Y,
                                           std::uint32_t T, std::uint32_t* D, Z_MPA_INT* h, Z_MPA_INT* r,
                                           const Z_CANCEL_CB* callback);

// gcd(a, b, c) by Euclid; gcd(0, b, c) = gcd(b, c).
std::uint64_t zi_gcd3(std::uint64_t a, std::uint64_t b, std::uint64_t c);

// 1 when the number is prime: trial division below 9000000, the probable-prime test above.
[[nodiscard]] ZiStatus zi_cm_is_prime(const Z_MPA_INT* n, int* result, const Z_CANCEL_CB* callback);
