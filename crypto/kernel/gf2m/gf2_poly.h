#pragma once

// Polynomials over GF(2) as bit strings, and the reduction polynomials of binary fields: the
// operations on the record of gf2poly.h.
//
// One record carries both: a general polynomial holds every coefficient in its words (bit i
// of the words is the coefficient of x^i); a reduction polynomial read from a curve's field
// information may instead keep only its exponents, as a trinomial x^m + x^k + 1 or a
// pentanomial x^m + x^k1 + x^k2 + x + 1 (k1 > k2). The sparse kinds hold no words.
//
// The packed sparse form of the stored tables is one 16-bit value b = 16*k1 + k2 with
// k2 < 16: x^m + x^k1 + 1 when k2 is 0, else x^m + x^k1 + x^k2 + x + 1.
//
// Arithmetic works on general records; a sparse operand is expanded on the way. Results may
// be any operand. Every word buffer is zero-filled before it goes back to the memory object.

#include "kernel/gf2m/gf2m.h"
#include "kernel/gf2m/gf2poly.h"

#include "base/status.h"

#include <cstdint>

struct Z_MEM;
struct Z_SEEDGEN;

// ---- statuses ----------------------------------------------------------------------------------

inline constexpr ZiStatus ZI_GF2POLY_ST_SPARSE{9};  // a sparse record has no byte form
inline constexpr ZiStatus ZI_GF2POLY_ST_NO_SPLIT{208};
inline constexpr ZiStatus ZI_GF2POLY_ST_NO_MEMORY = ZI_GF2M_ST_NO_MEMORY;
inline constexpr ZiStatus ZI_GF2POLY_ST_BUFFER_TOO_SMALL = ZI_GF2M_ST_BUFFER_TOO_SMALL;
inline constexpr ZiStatus ZI_GF2POLY_ST_BAD_STATE = ZI_GF2M_ST_UNSUPPORTED;  // a descriptor in the wrong state
inline constexpr ZiStatus ZI_GF2POLY_ST_BAD_INPUT = ZI_GF2M_ST_BAD_INPUT;  // zero leading byte; packed value out of range
inline constexpr ZiStatus ZI_GF2POLY_ST_REDUCIBLE{1301};  // also: no irreducible polynomial found
inline constexpr ZiStatus ZI_GF2POLY_ST_DIVIDE_BY_ZERO{1302};

// ---- record (init, free, reserve and the parser are in gf2poly.h) -----------------------------------

// Clears the bits above n and sets the degree to the highest set bit (0 for zero).
void zi_gf2poly_normalize(std::int32_t n, Z_GF2_POLY* p);
// Whether a record is the zero polynomial.
bool zi_gf2poly_is_zero(const Z_GF2_POLY* p);

// ---- byte forms -------------------------------------------------------------------------------

// floor(m/8) + 1 big-endian bytes of a general record; 9 for a sparse one, 1008 when the
// buffer is smaller.
[[nodiscard]] ZiStatus zi_gf2poly_to_bytes(const Z_GF2_POLY* p, std::uint32_t size, std::uint32_t* outLength,
                                           std::uint8_t* buffer);
// The general record of a packed sparse form of degree m; 1010 unless 0 < k2 < k1 < m
// (or k2 = 0 and 0 < k1 < m).
[[nodiscard]] ZiStatus zi_gf2poly_from_packed(std::int32_t m, std::uint32_t packed, Z_GF2_POLY* p);

// ---- arithmetic --------------------------------------------------------------------------------

[[nodiscard]] ZiStatus zi_gf2poly_copy(const Z_GF2_POLY* source, Z_GF2_POLY* target);
[[nodiscard]] ZiStatus zi_gf2poly_add(const Z_GF2_POLY* a, const Z_GF2_POLY* b, Z_GF2_POLY* r);
[[nodiscard]] ZiStatus zi_gf2poly_mul(const Z_GF2_POLY* a, const Z_GF2_POLY* b, Z_GF2_POLY* r);
[[nodiscard]] ZiStatus zi_gf2poly_sqr(const Z_GF2_POLY* a, Z_GF2_POLY* r);
// a = q*d + r with deg r < deg d; q may be null. 1302 when d is zero. q and r are different.
[[nodiscard]] ZiStatus zi_gf2poly_divmod(const Z_GF2_POLY* a, const Z_GF2_POLY* d, Z_GF2_POLY* q, Z_GF2_POLY* r);
// The greatest common divisor (gcd(a, 0) = a).
[[nodiscard]] ZiStatus zi_gf2poly_gcd(const Z_GF2_POLY* a, const Z_GF2_POLY* b, Z_GF2_POLY* r);

// ---- irreducibility, the search and splitting --------------------------------------------------------

// 0 when f is irreducible, 1301 when it is not (constants included).
[[nodiscard]] ZiStatus zi_gf2poly_is_irreducible(const Z_GF2_POLY* f);
// The first irreducible trinomial x^m + x^k + 1 (k rising), else the first pentanomial
// x^m + x^k1 + x^k2 + x + 1 (k2 rising from 2, then k1 rising from k2 + 1), as a general
// record; x + 1 for m = 1; 1301 when there is none.
[[nodiscard]] ZiStatus zi_gf2poly_find_irreducible(std::int32_t m, Z_GF2_POLY* p);
// An irreducible factor of degree t of f, whose irreducible factors all have degree t, by the
// trace map with random polynomials from `random`; 208 after 100 trials without one.
[[nodiscard]] ZiStatus zi_gf2poly_split(const Z_GF2_POLY* f, std::int32_t t, Z_GF2_POLY* factor, Z_SEEDGEN* random);

// ---- field descriptors ----------------------------------------------------------------------------

struct Z_EC_FIELD_DESC;

// Clears the descriptor and gives it the general record of a packed sparse form (state 1); on
// failure the descriptor is left empty (state 3) with 1001, or 1010 for a packed value out of
// range.
[[nodiscard]] ZiStatus zi_ec_field_desc_set_packed(Z_EC_FIELD_DESC* d, std::int32_t m, std::uint32_t packed);
// The field information of a descriptor: state 1 gives field type 2 and the polynomial's
// bytes (zi_gf2poly_to_bytes), state 2 field type 1 and the degree as minimal big-endian bytes
// (1008 when they do not fit); an empty descriptor 1009.
[[nodiscard]] ZiStatus zi_ec_field_desc_to_bytes(const Z_EC_FIELD_DESC* d, std::int32_t* fieldType, std::uint32_t size,
                                                 std::uint32_t* outLength, std::uint8_t* buffer);
