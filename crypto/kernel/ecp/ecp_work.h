#pragma once

// The point slots of the curve method tables (24 to 26, 33 to 35, 38 to 40): the curve work
// record and its accumulator, on the field slots of the record's own table, so that one piece
// of point code serves the NIST tables and the generic one. Points handed in and out are
// affine, in field form.

#include "kernel/ecp/ecp_method.h"

// 24: a zeroed record with its numbers initialised; 2 when *out already holds one, 16 when
// the record cannot be allocated.
[[nodiscard]] ZiStatus zi_ecp_work_new(Z_MEM* memory, const Z_EC_METHOD_TABLE* table, Z_ECP_WORK_RECORD** out);
// 25: every number, then the record; null is ignored.
void zi_ecp_work_free(Z_ECP_WORK_RECORD* work);
// 26: the field, the base point (0x04, x, y in 2n + 1 bytes; 502 otherwise or when a
// coordinate is not below p) and its negation, a and its doubling term; 1 when a second
// point is given and is not the base point.
[[nodiscard]] ZiStatus zi_ecp_work_setup(Z_ECP_WORK_RECORD* work, const std::uint8_t* p, std::uint32_t pLength,
                                         std::uint32_t bits, const std::uint8_t* a, std::uint32_t aLength,
                                         const std::uint8_t* base, std::uint32_t baseLength, const std::uint8_t* second,
                                         std::uint32_t secondLength);
// 33: the accumulator doubled.
[[nodiscard]] ZiStatus zi_ecp_work_double(Z_ECP_WORK_RECORD* work);
// 34: the accumulator plus (x, y, z); `affine` when z is one.
[[nodiscard]] ZiStatus zi_ecp_work_add(Z_ECP_WORK_RECORD* work, const Z_MPA_INT* x, const Z_MPA_INT* y,
                                       const Z_MPA_INT* z, int affine);
// 35: r = a + b on affine points; r may be neither a nor b.
[[nodiscard]] ZiStatus zi_ecp_work_add_affine(Z_ECP_WORK_RECORD* work, const Z_ECP_POINT* a, const Z_ECP_POINT* b,
                                              Z_ECP_POINT* r);
// 38: the accumulator as an affine point (the flag set at infinity).
[[nodiscard]] ZiStatus zi_ecp_work_to_affine(Z_ECP_WORK_RECORD* work, Z_ECP_POINT* out);
// 39: the accumulator becomes (x, y, one), or infinity for a point with its flag set.
[[nodiscard]] ZiStatus zi_ecp_work_load_affine(Z_ECP_WORK_RECORD* work, const Z_ECP_POINT* in);
// 40: 2 for a field type other than prime (0), 12 for a size below 64 or above 521 bits.
[[nodiscard]] ZiStatus zi_ecp_curve_check(std::int32_t fieldType, std::int32_t bits);
