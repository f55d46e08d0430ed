#pragma once

// Fixed-base scalar multiplication of prime curves from a precomputed table of the point's
// multiples (the shared format of kernel/ectable), the table builder on prime curves, and the
// top-level k P on point records with or without a table.
//
// Like the public signed-digit road, the table road branches on the scalar's digits: it is for
// public scalars. Secret scalars take scalarMulSecret.

#include "kernel/ecp/ecp_octets.h"
#include "kernel/ectable/ectable.h"

#include <cstddef>
#include <cstdint>

// Builds the table of an encoded point (any of the three forms, checked like every outside
// point) for the header 4, 16, 32 or 64: the ectable builder over the curve's points.
[[nodiscard]] ZiStatus zi_ecp_precomp_build(Z_MEM* mem, const zi::ecp::Curve& c, const std::uint8_t* point,
                                            std::size_t pointLength, std::uint32_t header, std::uint8_t* out,
                                            std::size_t capacity, std::size_t* outLength);

// Checks a whole table once (at its header byte, `tableLength` bytes): a header that is one of
// the four and the table's length for this curve (else ZI_EC_ST_BAD_TABLE), and every stored
// point's coordinates below p and on the curve (else ZI_ECP_ST_INVALID_POINT). A table that
// passed, or that zi_ecp_precomp_build made, may go to zi_ecp_mul_fixed_base_checked.
[[nodiscard]] ZiStatus zi_ecp_precomp_check(const zi::ecp::Curve& c, const std::uint8_t* table,
                                            std::size_t tableLength);

// Q = k P for the table's point P (table at its header byte, `tableLength` bytes). The scalar
// (big-endian, any length) is taken modulo the order. The stored coordinates are read into
// field form (Montgomery form for a generic prime) and checked: below p and on the curve.
// ZI_EC_ST_BAD_TABLE for a header that is none of the four or a length that is not the
// table's for this curve; ZI_ECP_ST_INVALID_POINT for a stored point that fails its check;
// ZI_EC_ST_NO_MEMORY when the recoding cannot be allocated. For a table used once; one used
// again and again is checked once (zi_ecp_precomp_check) and goes to the call below.
[[nodiscard]] ZiStatus zi_ecp_mul_fixed_base(Z_MEM* mem, const zi::ecp::Curve& c, const std::uint8_t* k,
                                             std::size_t kLength, const std::uint8_t* table, std::size_t tableLength,
                                             zi::ecp::JPoint* q);
// The same for a table already checked whole: the stored points it reads are taken as they
// are. Header and length are still checked (ZI_EC_ST_BAD_TABLE).
[[nodiscard]] ZiStatus zi_ecp_mul_fixed_base_checked(Z_MEM* mem, const zi::ecp::Curve& c, const std::uint8_t* k,
                                                     std::size_t kLength, const std::uint8_t* table,
                                                     std::size_t tableLength, zi::ecp::JPoint* q);

// R = k P on point records (normal form). With a table (not null) the fixed-base method, whose
// first stored point must be P itself (ZI_EC_ST_BAD_TABLE otherwise); without, the
// public signed-digit road. A k of 0 or a multiple of the order, or P at infinity, gives the point
// at infinity (R's flag set) with status 0.
[[nodiscard]] ZiStatus zi_ecp_mul(Z_MEM* mem, const zi::ecp::Curve& c, const Z_ECP_POINT& p, const Z_MPA_INT* k,
                                  Z_ECP_POINT* r, const std::uint8_t* table, std::size_t tableLength);
