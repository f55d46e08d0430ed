#pragma once

// The byte-level scalar multiplication entry a prime curve's parameter record carries: a
// scalar and an encoded point in, the encoded product out. Without a table it takes the public road of signed digits, with
// one the fixed-base method; both branch on the scalar's bits, so the entry is for the public
// scalars of the record's callers (secret scalars take scalarMulSecret).

#include "kernel/ecp/ecp_method.h"

#include <cstdint>

struct Z_ECP_CURVE_RECORD;

using ZiEcpMulEntry = ZiStatus (*)(Z_MEM* memory, const std::uint8_t* k, std::uint32_t kLength,
                                   const std::uint8_t* point, std::uint32_t pointLength, const std::uint8_t* table,
                                   std::uint32_t tableLength, std::uint8_t* out, std::uint32_t capacity,
                                   const Z_ECP_CURVE_RECORD* curve);

// What the entry needs of a prime curve's parameter record: its numbers as big-endian byte
// strings, its field size, and the entry and method table that serve it.
struct Z_ECP_CURVE_RECORD {
    std::uint32_t bits;  // field size
    const std::uint8_t* p;
    std::uint32_t pLength;
    const std::uint8_t* a;
    std::uint32_t aLength;
    const std::uint8_t* b;
    std::uint32_t bLength;
    const std::uint8_t* order;
    std::uint32_t orderLength;
    ZiEcpMulEntry entry;
    const Z_EC_METHOD_TABLE* table;
};

inline constexpr ZiStatus ZI_ECP_ST_POINT_LENGTH{5};   // the point is not 2n + 1 bytes
inline constexpr ZiStatus ZI_ECP_ST_OUT_TOO_SMALL{10};  // the output holds fewer than 2n + 1 bytes

// k P written as 0x04, x, y (n = ceil(bits / 8) bytes each) into `out`; the point at infinity
// is 0x04 and 2n zero bytes, with success. A point whose coordinate bytes are all zero, or a
// scalar of zero bytes only, gives the point at infinity. With a table (at its header byte,
// `tableLength` bytes), its first stored point must be P (1 otherwise). 5 for a point that is
// not 2n + 1 bytes, 10 for a capacity below 2n + 1, 16 without memory, 502 for a point off the
// curve; the codes of the number and field layers pass through.
[[nodiscard]] ZiStatus zi_ecp_mul_entry(Z_MEM* memory, const std::uint8_t* k, std::uint32_t kLength,
                                        const std::uint8_t* point, std::uint32_t pointLength,
                                        const std::uint8_t* table, std::uint32_t tableLength, std::uint8_t* out,
                                        std::uint32_t capacity, const Z_ECP_CURVE_RECORD* curve);
