#pragma once

// Library B's division and modular arithmetic: division with remainder, modular product,
// inverse, gcd and Jacobi symbol; the Montgomery modulus record with its product and a
// self-contained exponentiation; the exponent code every exponentiation runs; and Barrett
// reduction with the even-modulus exponentiation. Every operation follows the context
// discipline of mpb.h (sticky status, temporaries stack).

#include "kernel/mpb/mpb.h"

#include <cstdint>

// ---- division and modular operations -------------------------------------------------------

// Truncated division: q = a / m with sign(a) xor sign(m), the remainder with a's sign (0 when
// zero). Either output may be null. ZI_MPB_ST_DIVISION_BY_ZERO for m = 0, outputs untouched.
[[nodiscard]] ZiStatus zi_mpb_div(Z_MPB_INT* q, Z_MPB_INT* r, const Z_MPB_INT* a, const Z_MPB_INT* m, Z_MPB_CTX* ctx);
[[nodiscard]] ZiStatus zi_mpb_mod(Z_MPB_INT* r, const Z_MPB_INT* a, const Z_MPB_INT* m, Z_MPB_CTX* ctx);
// a as a residue in [0, |m|): copied when it is already one, else reduced (m minus the
// remainder's magnitude for a negative a). r may not be m.
[[nodiscard]] ZiStatus zi_mpb_residue(Z_MPB_INT* r, const Z_MPB_INT* a, const Z_MPB_INT* m, Z_MPB_CTX* ctx);
// Grows a to `words` words keeping its value, with the words above the used ones zeroed.
[[nodiscard]] ZiStatus zi_mpb_widen(Z_MPB_INT* a, int words, Z_MPB_CTX* ctx);
[[nodiscard]] ZiStatus zi_mpb_mod_mul(Z_MPB_INT* r, const Z_MPB_INT* a, const Z_MPB_INT* b, const Z_MPB_INT* m,
                                      Z_MPB_CTX* ctx);
// ZI_MPB_ST_NO_INVERSE when gcd(a, m) != 1.
[[nodiscard]] ZiStatus zi_mpb_mod_inverse(Z_MPB_INT* r, const Z_MPB_INT* a, const Z_MPB_INT* m, Z_MPB_CTX* ctx);
// Of non-negative numbers; ZI_MPB_ST_BAD_VALUE for a negative one.
[[nodiscard]] ZiStatus zi_mpb_gcd(Z_MPB_INT* r, const Z_MPB_INT* a, const Z_MPB_INT* b, Z_MPB_CTX* ctx);
// (a / n) for odd positive n: 1, -1 or 0.
[[nodiscard]] ZiStatus zi_mpb_jacobi(const Z_MPB_INT* a, const Z_MPB_INT* n, Z_MPB_CTX* ctx, int* out);

// ---- the Montgomery modulus record ---------------------------------------------------------------

struct Z_MPB_MODULUS {
    Z_MEM* mem;
    std::int32_t set;    // 1 once a modulus has been set
    std::int32_t words;  // n = ceil(bits(m) / 64)
    Z_MPB_INT rSquared;  // R^2 mod m, R = 2^(64n), zero-extended to n words
    Z_MPB_INT modulus;
    Z_MPB_INT spare;
    ZiWord inverse;      // -m^-1 mod 2^64
    std::int32_t owned;  // bit 0: heap-allocated
    // Only in the record a word method creates: the cached code of the exponent attached last,
    // and the bytes its buffer holds (reused when a later code fits).
    std::uint8_t* code;
    std::uint32_t codeCapacity;
};

void zi_mpb_modulus_init(Z_MPB_MODULUS* record, Z_MEM* mem);
[[nodiscard]] ZiStatus zi_mpb_modulus_new(Z_MPB_MODULUS** out, Z_MEM* mem);
// Frees the three numbers (wiped), the cached code (wiped) and the record when owned.
void zi_mpb_modulus_free(Z_MPB_MODULUS* record);
ZEL_VALUE_INIT(Z_MPB_MODULUS, zi_mpb_modulus_init);
ZEL_VALUE_RELEASE(Z_MPB_MODULUS, zi_mpb_modulus_free);
// Copies m, sets n, the inverse word and R^2 mod m; ZI_MPB_ST_DIVISION_BY_ZERO for m = 0,
// ZI_MPB_ST_BAD_VALUE for an even m.
[[nodiscard]] ZiStatus zi_mpb_modulus_set(Z_MPB_MODULUS* record, const Z_MPB_INT* m, Z_MPB_CTX* ctx);
// R^2 mod m for R = 2^(64 words), into r (zero-extended to `words` words).
[[nodiscard]] ZiStatus zi_mpb_r_squared(Z_MPB_INT* r, const Z_MPB_INT* m, int words, Z_MPB_CTX* ctx);
// a x b x R^-1 mod m for operands of at most n words.
[[nodiscard]] ZiStatus zi_mpb_mont_mul(Z_MPB_INT* r, const Z_MPB_INT* a, const Z_MPB_INT* b, Z_MPB_MODULUS* record,
                                       Z_MPB_CTX* ctx);
// base^exponent mod m for odd m; ZI_MPB_ST_BAD_VALUE for an even m; ZI_MPB_ST_CANCELLED on the
// context's cancel request.
[[nodiscard]] ZiStatus zi_mpb_mont_exp(Z_MPB_INT* r, const Z_MPB_INT* base, const Z_MPB_INT* exponent,
                                       Z_MPB_MODULUS* record, Z_MPB_CTX* ctx);
// base^exponent mod m for any m: Montgomery for odd m, Barrett for even m.
[[nodiscard]] ZiStatus zi_mpb_mod_exp_any(Z_MPB_INT* r, const Z_MPB_INT* base, const Z_MPB_INT* exponent,
                                          const Z_MPB_INT* m, Z_MPB_CTX* ctx);

// ---- exponent codes -------------------------------------------------------------------------------

// Header bytes 0-1 the length (big-endian), 2 the window width, 3 the table entries, 4-5 zero;
// then (multiplier, squarings) pairs. The first pair's multiplier picks the entry that starts
// the accumulator; each later pair with squarings multiplies by its entry (none for 0) and
// squares that often; the first pair with 0 squarings ends the list and its multiplier is
// the last multiplication. The entry of an odd multiplier v is v / 2.
inline constexpr int ZI_EXP_CODE_HEADER = 6;

// The bytes the code of an exponent of `bits` bits can take.
std::uint32_t zi_mpb_exp_code_size(int bits);
// Writes the code of a non-zero exponent into a buffer of at least zi_mpb_exp_code_size bytes.
void zi_mpb_exp_code_write(const Z_MPB_INT* exponent, std::uint8_t* code);
// Allocates and writes the code; no code (null) for a zero exponent.
[[nodiscard]] ZiStatus zi_mpb_exp_code(const Z_MPB_INT* exponent, Z_MEM* mem, std::uint8_t** code, Z_MPB_CTX* ctx);
// The joint code of two exponents, two bits of each per digit (16 entries).
[[nodiscard]] ZiStatus zi_mpb_exp_code_joint(const Z_MPB_INT* e1, const Z_MPB_INT* e2, std::uint8_t** code, Z_MEM* mem,
                                             std::uintptr_t ignored, Z_MPB_CTX* ctx);
std::uint32_t zi_mpb_exp_code_joint_size(const Z_MPB_INT* e1, const Z_MPB_INT* e2);
void zi_mpb_exp_code_joint_write(const Z_MPB_INT* e1, const Z_MPB_INT* e2, std::uint8_t* code);
// Frees a code of `size` bytes (the size it was made with), wiped: it tells the exponent.
void zi_mpb_exp_code_free(std::uint8_t* code, std::uint32_t size, Z_MEM* mem);

// ---- Barrett reduction ----------------------------------------------------------------------------

struct Z_MPB_BARRETT {
    Z_MEM* mem;
    Z_MPB_INT modulus;
    Z_MPB_INT reciprocal;        // floor(2^a / m) for the last length a
    std::int32_t reciprocalBits; // a; 0 = none
    std::int32_t modulusBits;    // k
    std::uint32_t flags;         // bit 0: heap-allocated
};

void zi_mpb_barrett_init(Z_MPB_BARRETT* record, Z_MEM* mem);
[[nodiscard]] ZiStatus zi_mpb_barrett_set(Z_MPB_BARRETT* record, const Z_MPB_INT* m, Z_MPB_CTX* ctx);
void zi_mpb_barrett_free(Z_MPB_BARRETT* record, std::uint32_t flags);
[[nodiscard]] ZiStatus zi_mpb_barrett_mu(Z_MPB_INT* reciprocal, const Z_MPB_INT* m, int a, Z_MPB_CTX* ctx);
// ZI_MPB_ST_OVERFLOW when the estimate is off by more than 3.
[[nodiscard]] ZiStatus zi_mpb_barrett_reduce(Z_MPB_INT* q, Z_MPB_INT* r, const Z_MPB_INT* x, Z_MPB_BARRETT* record,
                                             Z_MPB_CTX* ctx);
// a x b mod m (a^2 when b is a; a mod m when b is null).
[[nodiscard]] ZiStatus zi_mpb_barrett_mod_mul(Z_MPB_INT* r, const Z_MPB_INT* a, const Z_MPB_INT* b, Z_MPB_BARRETT* record,
                                              Z_MPB_CTX* ctx);
[[nodiscard]] ZiStatus zi_mpb_barrett_exp(Z_MPB_INT* r, const Z_MPB_INT* base, const Z_MPB_INT* exponent,
                                          Z_MPB_BARRETT* record, Z_MPB_CTX* ctx);
