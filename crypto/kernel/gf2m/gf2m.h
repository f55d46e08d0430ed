#pragma once

// Elements of a binary field GF(2^m) and the field descriptor of a binary curve.
//
// An element is a bit string of m bits in 64-bit words, word 0 holding bits 0 to 63; in a
// polynomial basis bit i is the coefficient of z^i. Element buffers may hold secrets: they
// are wiped before they go back to their memory object. Two elements meet in one operation
// only when they have the same bit size (a curve allocates all of its elements with m bits).
//
// The field descriptor turns the field information of a curve (the reduction polynomial's
// bytes, or the degree of a normal basis) into the field-arithmetic object (gf2m_arith.h),
// which it makes on first request and keeps. Nothing here locks: one descriptor, with its
// arithmetic object, belongs to one operation at a time.

#include "base/status.h"
#include "ZEL/Scoped.h"

#include <cstdint>

struct Z_MEM;
struct Z_GF2M_ARITH;
struct Z_GF2_POLY;

struct Z_GF2M_ELEM {
    std::int32_t bits;     // bit size; 0 while no buffer is held
    std::uint64_t* words;  // ceil(bits / 64) words
    Z_MEM* mem;
};

// The descriptor's states.
inline constexpr std::int32_t ZI_EC_FIELD_POLY = 1;    // holds a reduction-polynomial record
inline constexpr std::int32_t ZI_EC_FIELD_NORMAL = 2;  // holds the degree of a normal basis
inline constexpr std::int32_t ZI_EC_FIELD_EMPTY = 3;

// The field kinds of a curve's field-type item, as zi_ec_field_desc_set takes them.
inline constexpr std::int32_t ZI_EC_FIELD_TYPE_NORMAL = 1;
inline constexpr std::int32_t ZI_EC_FIELD_TYPE_POLY = 2;

struct Z_EC_FIELD_DESC {
    std::int32_t state;
    union {
        Z_GF2_POLY* poly;     // state 1
        std::int32_t degree;  // state 2
    } value;
    Z_GF2M_ARITH* arith;  // made on first request, owned here
    Z_MEM* mem;
};

// ---- statuses ------------------------------------------------------------------------------

inline constexpr ZiStatus ZI_GF2M_ST_NO_MEMORY{1001};
inline constexpr ZiStatus ZI_GF2M_ST_SIZE_MISMATCH{1002};  // bit sizes or word counts differ
inline constexpr ZiStatus ZI_GF2M_ST_DIFFERENT{1003};      // comparison: the elements differ
inline constexpr ZiStatus ZI_GF2M_ST_NOT_ZERO{1004};       // zero test: some bit is set
inline constexpr ZiStatus ZI_GF2M_ST_BUFFER_TOO_SMALL{1008};
inline constexpr ZiStatus ZI_GF2M_ST_UNSUPPORTED{1009};  // field kind, or an empty descriptor
inline constexpr ZiStatus ZI_GF2M_ST_BAD_INPUT{1010};    // bytes too short, degree too long, zero lead byte

// ---- elements ------------------------------------------------------------------------------

constexpr std::int32_t zi_gf2m_words_for_bits(std::int32_t bits) { return bits <= 0 ? 0 : (bits + 63) / 64; }
constexpr std::int32_t zi_gf2m_bytes_for_bits(std::int32_t bits) { return bits <= 0 ? 0 : (bits + 7) / 8; }

void zi_gf2m_elem_init(Z_MEM* mem, Z_GF2M_ELEM* e);
void zi_gf2m_elem_free(Z_GF2M_ELEM* e);  // wipes; may be called on an empty element
ZEL_VALUE_INIT(Z_GF2M_ELEM, zi_gf2m_elem_init);
ZEL_VALUE_RELEASE(Z_GF2M_ELEM, zi_gf2m_elem_free);
// Allocates ceil(n/64) words for an empty element and zeroes only the top one.
[[nodiscard]] ZiStatus zi_gf2m_elem_alloc(std::int32_t n, Z_GF2M_ELEM* e);
[[nodiscard]] ZiStatus zi_gf2m_elem_copy(const Z_GF2M_ELEM* source, Z_GF2M_ELEM* target);
// r = a XOR b over a's words; r may be a or b. No size check.
ZiStatus zi_gf2m_elem_add(const Z_GF2M_ELEM* a, const Z_GF2M_ELEM* b, Z_GF2M_ELEM* r);
// 0 equal, 1003 some word differs, 1002 the word counts differ.
ZiStatus zi_gf2m_elem_cmp(const Z_GF2M_ELEM* a, const Z_GF2M_ELEM* b);
// 0 when the element is one in a polynomial basis, else 1.
int zi_gf2m_elem_cmp_one(const Z_GF2M_ELEM* e);
// Clears the bits above the bit size, then the zero test: 0 zero, 1004 otherwise.
ZiStatus zi_bits_trim_to_length(Z_GF2M_ELEM* e);
// Exactly ceil(bits/8) bytes, most significant first.
[[nodiscard]] ZiStatus zi_gf2m_elem_to_bytes(Z_GF2M_ELEM* e, std::uint32_t size, std::uint32_t* outLength,
                                             std::uint8_t* buffer);
// Reads the last 8 x ceil(bits/64) bytes of at least ceil(bits/8) into an allocated element.
[[nodiscard]] ZiStatus zi_gf2m_elem_from_bytes(const std::uint8_t* data, std::uint32_t length, Z_GF2M_ELEM* e);

// Word-string shifts by s = 0..63 bits over count words (the destination may be the source);
// each returns the bits shifted out: shl in the low bits of the result, shr at its top.
std::uint64_t zi_words_shl(const std::uint64_t* source, std::int32_t count, int s, std::uint64_t* target);
std::uint64_t zi_words_shr(const std::uint64_t* source, std::int32_t count, int s, std::uint64_t* target);

// The bit length of a big-endian unsigned byte string (0 for all zeros); 1 for a null
// argument or an empty string, else 0.
int zi_bytes_bit_length(const std::uint8_t* data, std::uint32_t length, std::int32_t* bits);

// ---- the field descriptor ------------------------------------------------------------------

void zi_ec_field_desc_init(Z_MEM* mem, Z_EC_FIELD_DESC* d);
void zi_ec_field_desc_clear(Z_EC_FIELD_DESC* d);
// Kind 2: the reduction polynomial's big-endian bytes; kind 1: the normal basis's degree as
// at most four big-endian bytes. On failure the descriptor is left empty.
[[nodiscard]] ZiStatus zi_ec_field_desc_set(Z_EC_FIELD_DESC* d, std::int32_t kind, const std::uint8_t* data,
                                            std::uint32_t length, std::int32_t* degree);
// The descriptor's arithmetic object, made on the first request.
[[nodiscard]] ZiStatus zi_ec_field_desc_get_arith(Z_EC_FIELD_DESC* d, Z_GF2M_ARITH** out);
