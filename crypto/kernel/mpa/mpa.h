#pragma once

// Math library A: non-negative integers of any size in a small record, least significant word
// first, each bound to the memory object its words come from. The library keeps no state and
// takes no locks. Operations take sources first and the target last; a target may alias an
// operand only where its line says so. Every value an operation produces is normalised:
// length at least 1 and a non-zero top word, except zero, which is one word of value 0.
//
// Every word buffer is overwritten with zeros over its whole capacity before it goes back to
// the memory object, whether the number is freed, grown or replaced, so no earlier and longer
// value survives in spare words.
//
// The records and operations of the 32-bit build (32-bit words, the same codes and byte
// formats) are the same templates instantiated on Z_MPA_INT32 (mpa_generic.h); the entry
// points below are the 64-bit build's.

#include "base/status.h"
#include "ZEL/Scoped.h"

#include <cstdint>

struct Z_MEM;

struct Z_MPA_INT {
    std::int32_t capacity;  // words allocated
    std::int32_t length;    // words in use
    std::uint64_t* words;   // null while nothing is allocated
    Z_MEM* memory;
};

// The 32-bit build's number: the same record over 32-bit words.
struct Z_MPA_INT32 {
    std::int32_t capacity;
    std::int32_t length;
    std::uint32_t* words;
    Z_MEM* memory;
};

// A signed number: sign 0 non-negative, 1 negative; zero may carry either sign.
struct Z_MPA_SIGNED {
    std::int32_t sign;
    Z_MPA_INT magnitude;
};
struct Z_MPA_SIGNED32 {
    std::int32_t sign;
    Z_MPA_INT32 magnitude;
};

// ---- statuses ------------------------------------------------------------------------------

inline constexpr ZiStatus ZI_MPA_ST_CANCELLED{1};           // the cancel callback asked to stop
inline constexpr ZiStatus ZI_MPA_ST_LUCAS_DEGENERATE{100};  // P^2 - 4Q = 0 mod p
inline constexpr ZiStatus ZI_MPA_ST_NOT_A_SQUARE{101};
inline constexpr ZiStatus ZI_MPA_ST_NO_SPLIT{208};  // no factor within the trials
inline constexpr ZiStatus ZI_MPA_ST_NO_MEMORY{256};
inline constexpr ZiStatus ZI_MPA_ST_EMPTY_INPUT{258};   // conversion from no bytes
inline constexpr ZiStatus ZI_MPA_ST_OUT_OF_RANGE{260};  // negative exponent; zero top word
inline constexpr ZiStatus ZI_MPA_ST_BUFFER_TOO_SMALL{261};
inline constexpr ZiStatus ZI_MPA_ST_DIVIDE_BY_ZERO{262};
inline constexpr ZiStatus ZI_MPA_ST_BAD_MODULUS{263};  // zero word divisor; even Montgomery modulus
inline constexpr ZiStatus ZI_MPA_ST_NOT_BELOW_MODULUS{264};
inline constexpr ZiStatus ZI_MPA_ST_NEGATIVE{265};  // an unsigned difference below zero
inline constexpr ZiStatus ZI_MPA_ST_GCD_OF_ZEROS{266};
inline constexpr ZiStatus ZI_MPA_ST_NO_INVERSE{267};
inline constexpr ZiStatus ZI_MPA_ST_TOO_WIDE{268};  // does not fit the fixed width
inline constexpr ZiStatus ZI_MPA_ST_INVERSE_OF_MODULUS{270};

// ---- record, memory and basic operations ---------------------------------------------------

void zi_mpa_init(Z_MEM* memory, Z_MPA_INT* a);
void zi_mpa_free(Z_MPA_INT* a);
ZEL_VALUE_INIT(Z_MPA_INT, zi_mpa_init);
ZEL_VALUE_RELEASE(Z_MPA_INT, zi_mpa_free);
[[nodiscard]] ZiStatus zi_mpa_ensure_words(std::int32_t n, Z_MPA_INT* a);  // keeps the value
[[nodiscard]] ZiStatus zi_mpa_grow(std::int32_t n, Z_MPA_INT* a);          // drops it on a new buffer
ZiStatus zi_mpa_normalize(std::int32_t top, Z_MPA_INT* a);
[[nodiscard]] ZiStatus zi_mpa_copy(const Z_MPA_INT* source, Z_MPA_INT* target);
int zi_mpa_cmp(const Z_MPA_INT* a, const Z_MPA_INT* b);
int zi_mpa_num_bits(const Z_MPA_INT* a);
ZiStatus zi_mpa_test_bit(std::int32_t bit, const Z_MPA_INT* a, int* out);
[[nodiscard]] ZiStatus zi_mpa_set_bit(std::int32_t bit, Z_MPA_INT* a);
ZiStatus zi_mpa_clear_bit(std::int32_t bit, Z_MPA_INT* a);
[[nodiscard]] ZiStatus zi_mpa_set_word(std::uint64_t word, Z_MPA_INT* a);
[[nodiscard]] ZiStatus zi_mpa_set_pow2(std::int32_t exponent, Z_MPA_INT* a);
[[nodiscard]] ZiStatus zi_mpa_from_bytes(const std::uint8_t* bytes, std::uint32_t count, Z_MPA_INT* a);
[[nodiscard]] ZiStatus zi_mpa_to_bytes(const Z_MPA_INT* a, std::uint32_t size, std::uint32_t* outLength,
                                       std::uint8_t* buffer);
[[nodiscard]] ZiStatus zi_mpa_to_bytes_fixed(const Z_MPA_INT* a, std::uint32_t width, std::uint32_t size,
                                             std::uint32_t* outLength, std::uint8_t* buffer);

// ---- addition, subtraction and shifts --------------------------------------------------------

// r may be a or b only when its capacity already holds the result (n + 1 words for the sum,
// a's length for the difference).
[[nodiscard]] ZiStatus zi_mpa_add(const Z_MPA_INT* a, const Z_MPA_INT* b, Z_MPA_INT* r);
[[nodiscard]] ZiStatus zi_mpa_add_to(const Z_MPA_INT* a, Z_MPA_INT* r);
[[nodiscard]] ZiStatus zi_mpa_add_word(std::uint64_t word, Z_MPA_INT* r);
[[nodiscard]] ZiStatus zi_mpa_sub(const Z_MPA_INT* a, const Z_MPA_INT* b, Z_MPA_INT* r);
[[nodiscard]] ZiStatus zi_mpa_sub_from(const Z_MPA_INT* a, Z_MPA_INT* r);
[[nodiscard]] ZiStatus zi_mpa_sub_word(std::uint64_t word, Z_MPA_INT* r);
[[nodiscard]] ZiStatus zi_mpa_lshift_words(std::int32_t k, Z_MPA_INT* a);
[[nodiscard]] ZiStatus zi_mpa_lshift(std::int32_t bits, Z_MPA_INT* a);
ZiStatus zi_mpa_rshift_words(std::int32_t k, Z_MPA_INT* a);
ZiStatus zi_mpa_rshift(std::int32_t bits, Z_MPA_INT* a);
[[nodiscard]] ZiStatus zi_mpa_shr1_into(const Z_MPA_INT* source, Z_MPA_INT* target);  // may be the same

// ---- multiplication ------------------------------------------------------------------------------

// The target is a different number from the operands.
[[nodiscard]] ZiStatus zi_mpa_mul(const Z_MPA_INT* a, const Z_MPA_INT* b, Z_MPA_INT* r);
[[nodiscard]] ZiStatus zi_mpa_square(const Z_MPA_INT* a, Z_MPA_INT* r);
// r[offset ..] += w x a[first .. first + count - 1], the carry rippled up; r is sized by the caller.
void zi_mpa_mul_word_add_at(std::uint64_t w, const Z_MPA_INT* a, std::int32_t first, std::int32_t count, Z_MPA_INT* r,
                            std::int32_t offset);

// ---- division and modular arithmetic -------------------------------------------------------------

// q and r different, q not a; r may be a or d.
[[nodiscard]] ZiStatus zi_mpa_divmod(const Z_MPA_INT* a, const Z_MPA_INT* d, Z_MPA_INT* q, Z_MPA_INT* r);
[[nodiscard]] ZiStatus zi_mpa_mod(const Z_MPA_INT* a, const Z_MPA_INT* m, Z_MPA_INT* r);  // r may be any operand
[[nodiscard]] ZiStatus zi_mpa_mod_add(const Z_MPA_INT* a, const Z_MPA_INT* b, const Z_MPA_INT* m, Z_MPA_INT* r);
[[nodiscard]] ZiStatus zi_mpa_mod_sub(const Z_MPA_INT* a, const Z_MPA_INT* b, const Z_MPA_INT* m, Z_MPA_INT* r);
[[nodiscard]] ZiStatus zi_mpa_mod_mul(const Z_MPA_INT* a, const Z_MPA_INT* b, const Z_MPA_INT* m, Z_MPA_INT* r);
[[nodiscard]] ZiStatus zi_mpa_mod_word(const Z_MPA_INT* a, std::uint64_t w, std::uint64_t* out);
[[nodiscard]] ZiStatus zi_mpa_gcd(const Z_MPA_INT* a, const Z_MPA_INT* b, Z_MPA_INT* g);  // g may be a or b
// floor((high x 2^64 + low) / d) for d with its top bit set and high <= d.
std::uint64_t zi_mpa_div_2by1(std::uint64_t high, std::uint64_t low, std::uint64_t d);

// ---- Montgomery form (R = 2^(64 s) for a modulus of s words) -----------------------------------------

[[nodiscard]] ZiStatus zi_mpa_mont_neg_inv(const Z_MPA_INT* n, std::uint64_t* out);
[[nodiscard]] ZiStatus zi_mpa_to_mont(const Z_MPA_INT* x, const Z_MPA_INT* n, Z_MPA_INT* r);
[[nodiscard]] ZiStatus zi_mpa_from_mont(const Z_MPA_INT* x, const Z_MPA_INT* n, std::uint64_t nInv, Z_MPA_INT* r);
// r is a different number from the operands.
[[nodiscard]] ZiStatus zi_mpa_mont_mul(const Z_MPA_INT* a, const Z_MPA_INT* b, const Z_MPA_INT* n, std::uint64_t nInv,
                                       Z_MPA_INT* r);
[[nodiscard]] ZiStatus zi_mpa_mont_sqr(const Z_MPA_INT* a, const Z_MPA_INT* n, std::uint64_t nInv, Z_MPA_INT* r);
[[nodiscard]] ZiStatus zi_mpa_add_squares(const Z_MPA_INT* a, Z_MPA_INT* r);

// The names the curve method tables use for the same operations.
[[nodiscard]] inline ZiStatus zi_mpa_mont_setup(const Z_MPA_INT* prime, std::uint64_t* out) {
    return zi_mpa_mont_neg_inv(prime, out);
}
[[nodiscard]] inline ZiStatus zi_mpa_mont_reduce(const Z_MPA_INT* x, const Z_MPA_INT* n, std::uint64_t nInv,
                                                 Z_MPA_INT* r) {
    return zi_mpa_from_mont(x, n, nInv, r);
}

// ---- signed numbers and the modular inverse ------------------------------------------------------

void zi_mpa_signed_init(Z_MEM* memory, Z_MPA_SIGNED* s);
void zi_mpa_signed_free(Z_MPA_SIGNED* s);
ZEL_VALUE_INIT(Z_MPA_SIGNED, zi_mpa_signed_init);
ZEL_VALUE_RELEASE(Z_MPA_SIGNED, zi_mpa_signed_free);
[[nodiscard]] ZiStatus zi_mpa_signed_copy(const Z_MPA_SIGNED* source, Z_MPA_SIGNED* target);
int zi_mpa_signed_cmp(const Z_MPA_SIGNED* a, const Z_MPA_SIGNED* b);
[[nodiscard]] ZiStatus zi_mpa_signed_add(const Z_MPA_SIGNED* a, const Z_MPA_SIGNED* b, Z_MPA_SIGNED* r);
[[nodiscard]] ZiStatus zi_mpa_signed_sub(const Z_MPA_SIGNED* a, const Z_MPA_SIGNED* b, Z_MPA_SIGNED* r);
[[nodiscard]] ZiStatus zi_mpa_signed_mul(const Z_MPA_SIGNED* a, const Z_MPA_SIGNED* b, Z_MPA_SIGNED* r);
[[nodiscard]] ZiStatus zi_mpa_signed_divmod(const Z_MPA_SIGNED* a, const Z_MPA_SIGNED* b, Z_MPA_SIGNED* q,
                                            Z_MPA_SIGNED* r);

// r = a^-1 mod m: 267 when a and m are both even or not coprime, 270 when a equals m.
[[nodiscard]] ZiStatus zi_mpa_mod_inv(const Z_MPA_INT* a, const Z_MPA_INT* m, Z_MPA_INT* r);
// The same steps with every temporary sized once for the field of one NIST prime; only for
// moduli of that field.
[[nodiscard]] ZiStatus zi_mpa_mod_inv_p192(const Z_MPA_INT* a, const Z_MPA_INT* m, Z_MPA_INT* r);
[[nodiscard]] ZiStatus zi_mpa_mod_inv_p256(const Z_MPA_INT* a, const Z_MPA_INT* m, Z_MPA_INT* r);
[[nodiscard]] ZiStatus zi_mpa_mod_inv_p384(const Z_MPA_INT* a, const Z_MPA_INT* m, Z_MPA_INT* r);
[[nodiscard]] ZiStatus zi_mpa_mod_inv_p521(const Z_MPA_INT* a, const Z_MPA_INT* m, Z_MPA_INT* r);

// The names the curve method tables use for the inverses (slot 20).
[[nodiscard]] inline ZiStatus zi_mpa_inverse(const Z_MPA_INT* a, const Z_MPA_INT* m, Z_MPA_INT* r) {
    return zi_mpa_mod_inv(a, m, r);
}
[[nodiscard]] inline ZiStatus zi_mpa_inverse_p192(const Z_MPA_INT* a, const Z_MPA_INT* m, Z_MPA_INT* r) {
    return zi_mpa_mod_inv_p192(a, m, r);
}
[[nodiscard]] inline ZiStatus zi_mpa_inverse_p256(const Z_MPA_INT* a, const Z_MPA_INT* m, Z_MPA_INT* r) {
    return zi_mpa_mod_inv_p256(a, m, r);
}
[[nodiscard]] inline ZiStatus zi_mpa_inverse_p384(const Z_MPA_INT* a, const Z_MPA_INT* m, Z_MPA_INT* r) {
    return zi_mpa_mod_inv_p384(a, m, r);
}
[[nodiscard]] inline ZiStatus zi_mpa_inverse_p521(const Z_MPA_INT* a, const Z_MPA_INT* m, Z_MPA_INT* r) {
    return zi_mpa_mod_inv_p521(a, m, r);
}
