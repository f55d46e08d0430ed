#pragma once

// Precomputed point tables for the curve operations, over the shared table format
// (kernel/ectable): the header and size of a base point's and a public point's table, and the
// prime-curve builder, check and fixed-base multiplication. Fixed-base multiplication branches
// on the scalar's digits: it serves public scalars only. A table is checked once, when it is
// made or when it comes in from outside, not on every multiplication.

#include "kernel/ecp/ecp_point.h"

#include <cstddef>
#include <cstdint>

namespace zi::ecc {

// A public point's table always takes width 2 (header 4).
inline constexpr std::uint32_t kPublicTableHeader = 4;
// The kind bytes of stored table buffers: one base table, or a base table and a public table.
inline constexpr std::uint8_t kOneTable = 1;
inline constexpr std::uint8_t kTwoTables = 2;

// 2^w for a base point's table, w by the byte length of the field elements.
std::uint32_t baseTableHeader(std::uint32_t elementBytes);
// A table's length with its header byte, 2L (B e + 1) + 1; 0 for a header that is none of the four.
std::size_t tableSize(std::uint32_t header, std::uint32_t orderBits, std::uint32_t elementBytes);

// Where a stored buffer (the kind byte first) holds a table of the curve's shape: the base
// table behind the kind byte (kind 1 or 2, header 2^w for the elements' length) or the public
// point's table behind it (kind 2, header 4). The offset of its header byte and its length,
// or false when the buffer holds no such table whole.
enum class StoredPart { Base, Public };
bool storedTablePart(const std::uint8_t* buffer, std::size_t bufferLength, StoredPart part, std::uint32_t orderBits,
                     std::uint32_t elementBytes, std::size_t* offset, std::size_t* length);

// 0, or the kernel's code (1 a bad header, 502 a point that fails its check, 261 a buffer
// below the table).
[[nodiscard]] int primeTableBuild(Z_MEM* mem, const zi::ecp::Curve& c, const std::uint8_t* point,
                                  std::size_t pointLength, std::uint32_t header, std::uint8_t* out,
                                  std::size_t capacity, std::size_t* outLength);
// From a table made by the builder or checked once (primeTableCheck): its stored points are
// not checked again on every multiplication.
[[nodiscard]] int primeFixedBase(Z_MEM* mem, const zi::ecp::Curve& c, const std::uint8_t* k, std::size_t kLength,
                                 const std::uint8_t* table, std::size_t tableLength, zi::ecp::JPoint* q);
// Checks a table of a prime curve given by its numbers once, whole: 0, 1 a header or length
// that is not the table's for the curve, 502 a stored point not below p or off the curve, the
// curve's own codes for numbers it cannot take.
[[nodiscard]] int primeTableCheck(Z_MEM* mem, const zi::ecp::CurveBytes& curve, const std::uint8_t* table,
                                  std::size_t tableLength);

}  // namespace zi::ecc
