#pragma once

// Binary floating-point numbers of any precision on library-A integers, complex numbers of two
// of them and arrays of complex numbers, for evaluating class polynomials numerically.
// Value = (-1)^sign x mantissa x 2^(-64 x exponent). Precision p counts 64-bit words after the
// binary point and is given to every operation that rounds: a result with more words after the
// point is cut to p, adding one when the highest dropped bit was set. There is no infinity and
// no not-a-number; the same value may carry several exponents, and zero either sign.

#include "kernel/mpa/mpa.h"

#include <cstdint>

struct Z_MEM;

struct Z_MPA_FLOAT {
    std::int32_t sign;      // 0 non-negative, 1 negative
    std::int32_t exponent;  // mantissa words after the binary point (may be negative)
    Z_MPA_INT mantissa;
};

struct Z_MPA_COMPLEX {
    Z_MPA_FLOAT re;
    Z_MPA_FLOAT im;
};

struct Z_MPA_COMPLEX_ARRAY {
    std::uint32_t count;  // elements allocated
    std::int32_t degree;  // index of the highest element in use, kept by the callers
    Z_MPA_COMPLEX* items;
    Z_MEM* memory;
};

inline constexpr ZiStatus ZI_MPF_ST_NEGATIVE_ROOT{400};

void zi_mpf_init(Z_MEM* memory, Z_MPA_FLOAT* f);
void zi_mpf_free(Z_MPA_FLOAT* f);
ZEL_VALUE_INIT(Z_MPA_FLOAT, zi_mpf_init);
ZEL_VALUE_RELEASE(Z_MPA_FLOAT, zi_mpf_free);
[[nodiscard]] ZiStatus zi_mpf_set_word(std::uint64_t word, Z_MPA_FLOAT* f);
[[nodiscard]] ZiStatus zi_mpf_copy(const Z_MPA_FLOAT* source, Z_MPA_FLOAT* target);
// out = f rounded to an integer, halves away from zero.
[[nodiscard]] ZiStatus zi_mpf_to_int(const Z_MPA_FLOAT* f, Z_MPA_SIGNED* out);
// r different from x and y.
[[nodiscard]] ZiStatus zi_mpf_add(const Z_MPA_FLOAT* x, const Z_MPA_FLOAT* y, std::int32_t p, Z_MPA_FLOAT* r);
[[nodiscard]] ZiStatus zi_mpf_sub(const Z_MPA_FLOAT* x, const Z_MPA_FLOAT* y, std::int32_t p, Z_MPA_FLOAT* r);
// x y rounded to p, the sign the exclusive or of the signs; r different from x and y.
[[nodiscard]] ZiStatus zi_mpf_mul(const Z_MPA_FLOAT* x, const Z_MPA_FLOAT* y, std::int32_t p, Z_MPA_FLOAT* r);
// |x| / |y| at precision p into r's mantissa and exponent; r's sign untouched. 262 for y = 0.
[[nodiscard]] ZiStatus zi_mpf_div_mag(const Z_MPA_FLOAT* x, const Z_MPA_FLOAT* y, std::int32_t p, Z_MPA_FLOAT* r);
[[nodiscard]] ZiStatus zi_mpf_div(const Z_MPA_FLOAT* x, const Z_MPA_FLOAT* y, std::int32_t p, Z_MPA_FLOAT* r);
bool zi_mpf_is_zero(const Z_MPA_FLOAT* f);

void zi_mpc_init(Z_MEM* memory, Z_MPA_COMPLEX* c);
void zi_mpc_free(Z_MPA_COMPLEX* c);
ZEL_VALUE_INIT(Z_MPA_COMPLEX, zi_mpc_init);
ZEL_VALUE_RELEASE(Z_MPA_COMPLEX, zi_mpc_free);
[[nodiscard]] ZiStatus zi_mpc_copy(const Z_MPA_COMPLEX* source, Z_MPA_COMPLEX* target);
[[nodiscard]] ZiStatus zi_mpc_set_word(std::uint64_t word, Z_MPA_COMPLEX* c);
[[nodiscard]] ZiStatus zi_mpc_add(const Z_MPA_COMPLEX* u, const Z_MPA_COMPLEX* v, std::int32_t p, Z_MPA_COMPLEX* r);
[[nodiscard]] ZiStatus zi_mpc_sub(const Z_MPA_COMPLEX* u, const Z_MPA_COMPLEX* v, std::int32_t p, Z_MPA_COMPLEX* r);
[[nodiscard]] ZiStatus zi_mpc_scale(const Z_MPA_FLOAT* x, const Z_MPA_COMPLEX* c, std::int32_t p, Z_MPA_COMPLEX* r);
// r different from u and v.
[[nodiscard]] ZiStatus zi_mpc_mul(const Z_MPA_COMPLEX* u, const Z_MPA_COMPLEX* v, std::int32_t p, Z_MPA_COMPLEX* r);
[[nodiscard]] ZiStatus zi_mpc_norm(const Z_MPA_COMPLEX* c, std::int32_t p, Z_MPA_FLOAT* f);
// 262 when v's norm is zero.
[[nodiscard]] ZiStatus zi_mpc_div(const Z_MPA_COMPLEX* u, const Z_MPA_COMPLEX* v, std::int32_t p, Z_MPA_COMPLEX* r);

void zi_mpc_array_init(Z_MEM* memory, Z_MPA_COMPLEX_ARRAY* a);
void zi_mpc_array_free(Z_MPA_COMPLEX_ARRAY* a);
// Makes room for elements 0 .. n (fresh, zero-headed) unless the array already holds more than n.
[[nodiscard]] ZiStatus zi_mpc_array_alloc(std::uint32_t n, Z_MPA_COMPLEX_ARRAY* a);

// Functions; r is a different record from the argument.
[[nodiscard]] ZiStatus zi_mpf_sqrt(const Z_MPA_FLOAT* x, std::int32_t p, Z_MPA_FLOAT* r);
[[nodiscard]] ZiStatus zi_mpf_cbrt(const Z_MPA_FLOAT* x, std::int32_t p, Z_MPA_FLOAT* r);
[[nodiscard]] ZiStatus zi_mpf_pow_int(const Z_MPA_FLOAT* x, const Z_MPA_INT* n, std::int32_t p, Z_MPA_FLOAT* r);
[[nodiscard]] ZiStatus zi_mpf_exp(const Z_MPA_FLOAT* x, std::int32_t p, Z_MPA_FLOAT* r);
[[nodiscard]] ZiStatus zi_mpc_pow_int(const Z_MPA_COMPLEX* c, const Z_MPA_INT* n, std::int32_t p, Z_MPA_COMPLEX* r);
// r = cos x + i sin x.
[[nodiscard]] ZiStatus zi_mpc_expi(const Z_MPA_FLOAT* x, std::int32_t p, Z_MPA_COMPLEX* r);
