#pragma once

// Precomputed point tables for fixed-base scalar multiplication, the same for prime and binary
// curves. A table is one header byte 2^w (w = 2, 4, 5 or 6) followed by B e + 1 affine points,
// each x then y as L bytes big-endian (L the byte length of a field element):
//   - B = ceil(bits(n) / w) window positions for the group order n;
//   - e stored multipliers per position: u_0 < u_1 < ... are the integers in 1 .. 2^(w-1)
//     whose number of trailing zero bits is even (w = 4: 1, 3, 4, 5, 7);
//   - point i of position j is u_i 2^(w j) P, at 1 + 2L (j e + i) bytes past the header byte;
//   - the last point, at position B and index 0, is 2^(w B) P, for the carry out of the top
//     window.
// Every window digit d in 1 .. 2^(w-1) is then a stored multiplier (type 1) or twice one
// (type 2, the digit has an odd number of trailing zero bits), so a multiplication adds the
// type-2 points, doubles that sum once, and adds the type-1 points: no doubling per window.
//
// The curve's own code reads the points (and negates them for negative digits); the table
// builder works on any curve through a table of point operations.

#include "base/status.h"
#include "kernel/mpa/mpa.h"

#include <cstddef>
#include <cstdint>

struct Z_MEM;

inline constexpr ZiStatus ZI_EC_ST_BAD_TABLE{1};  // a header byte that is not 4, 16, 32 or 64
inline constexpr ZiStatus ZI_EC_ST_NO_MEMORY{16};
// The output buffer is smaller than the table: the library's own "buffer too small".
inline constexpr ZiStatus ZI_EC_ST_BUFFER_TOO_SMALL = ZI_MPA_ST_BUFFER_TOO_SMALL;

// The headers a table may carry, one per window width.
inline constexpr std::uint32_t kZiEcPrecompHeaderW2 = 4;
inline constexpr std::uint32_t kZiEcPrecompHeaderW4 = 16;
inline constexpr std::uint32_t kZiEcPrecompHeaderW5 = 32;
inline constexpr std::uint32_t kZiEcPrecompHeaderW6 = 64;
// The most stored multipliers per position (header 64).
inline constexpr std::uint32_t kZiEcPrecompMaxCount = 21;

// e, the stored multipliers per position: 1, 5, 11, 21 for the headers 4, 16, 32, 64; 0 for
// any other value.
std::uint32_t zi_ec_precomp_count(std::uint32_t header);

// The e stored multipliers in increasing order into `out` (room for kZiEcPrecompMaxCount);
// returns e, 0 (nothing written) for a header that is none of the four.
std::uint32_t zi_ec_precomp_multipliers(std::uint32_t header, std::uint32_t* out);

// The window width of a curve's base-point table by the byte length of its field elements:
// 6 below 32 bytes, 5 from 32 to 38, 4 from 39 up. Public points' tables always take width 2.
std::uint32_t zi_ec_precomp_width(std::uint32_t fieldBytes);

// The width w and the multipliers per position e of a header byte; ZI_EC_ST_BAD_TABLE (nothing
// written) for any byte but 4, 16, 32 and 64.
[[nodiscard]] ZiStatus zi_ec_precomp_header_parse(std::uint32_t header, std::uint32_t* width, std::uint32_t* count);

// The window positions B = ceil(orderBits / w) of a table for an order of `orderBits` bits.
// `header` must be one of the four.
std::uint32_t zi_ec_precomp_positions(std::uint32_t header, std::uint32_t orderBits);

// The table's length with its header byte, 2L (B e + 1) + 1, for an order of `orderBits` bits
// and coordinates of `coordinateBytes` bytes; ZI_EC_ST_BAD_TABLE for a bad header.
[[nodiscard]] ZiStatus zi_ec_precomp_size(std::uint32_t header, std::uint32_t orderBits,
                                          std::uint32_t coordinateBytes, std::size_t* size);

// Where point `index` of `position` starts, counted from the header byte: 1 + 2L (j e + i).
// `header` must be one of the four.
std::size_t zi_ec_precomp_point_offset(std::uint32_t header, std::uint32_t coordinateBytes, std::uint32_t position,
                                       std::uint32_t index);

// ---- signed window recoding ----------------------------------------------------------------

// A scalar as signed window digits, least significant position first: per position a type
// (0 no point; 1 or 2 add the stored point once or, through the final doubling, twice; negative
// for the negated point) and the index of the stored multiplier. The arrays come from
// `memory` and are wiped when freed, since they spell out the scalar.
struct Z_EC_RECODING {
    std::int32_t positions;  // B + 1 for a scalar of B windows: the last holds the final carry
    std::int32_t* types;
    std::int32_t* indices;
    std::int32_t maxType;  // 2
    Z_MEM* memory;
};

void zi_ec_recoding_init(Z_MEM* memory, Z_EC_RECODING* r);
// Wipes and releases both arrays; the record is empty afterwards and may be used again.
void zi_ec_recoding_free(Z_EC_RECODING* r);
ZEL_VALUE_INIT(Z_EC_RECODING, zi_ec_recoding_init);
ZEL_VALUE_RELEASE(Z_EC_RECODING, zi_ec_recoding_free);

// Recodes k for the header's width w: each w-bit window of k (from the least significant end)
// plus the carry from the one below is a digit v; v above 2^(w-1) becomes v - 2^w with a carry
// into the next window (15 becomes -1 for w = 4); the last position takes the final carry as
// the stored multiplier 1. Any arrays the record held are released first. ZI_EC_ST_BAD_TABLE
// for a bad header, ZI_EC_ST_NO_MEMORY when the arrays cannot be allocated.
[[nodiscard]] ZiStatus zi_ec_recode(const Z_MPA_INT* k, std::uint32_t header, Z_EC_RECODING* r);

// ---- the table builder ---------------------------------------------------------------------

// A curve's point operations for the builder. `curve` is the caller's own curve record and
// every point the caller's own record, made by point_new. Each operation answers 0 or its own
// status, which the builder passes on.
struct Z_EC_POINT_OPS {
    ZiStatus (*point_new)(void* curve, void** point);
    void (*point_free)(void* curve, void* point);  // ignores null
    // Reads and checks an encoded point.
    ZiStatus (*decode)(void* curve, const std::uint8_t* bytes, std::size_t length, void* point);
    ZiStatus (*copy)(void* curve, const void* source, void* target);
    ZiStatus (*add)(void* curve, const void* a, const void* b, void* r);  // r may be a or b
    ZiStatus (*dbl)(void* curve, const void* a, void* r);                 // r may be a
    // The affine x then y of the point, each `coordinateBytes` bytes big-endian.
    ZiStatus (*write_affine)(void* curve, const void* point, std::uint32_t coordinateBytes, std::uint8_t* out);
};

// Builds the table of the encoded point for the header and the order n of a curve whose field
// elements have `fieldBits` bits, into `out`, and sets `*outLength` to its length.
// ZI_EC_ST_BAD_TABLE for a bad header; ZI_EC_ST_BUFFER_TOO_SMALL, with nothing written, when
// `capacity` is below the table's length. A failing point operation stops the build with its
// status; the part of `out` already written is then cleared and the length is not set.
[[nodiscard]] ZiStatus zi_ec_precomp_build(void* curve, const Z_EC_POINT_OPS* ops, const Z_MPA_INT* order,
                                           std::uint32_t fieldBits, const std::uint8_t* point,
                                           std::size_t pointLength, std::uint32_t header, std::uint8_t* out,
                                           std::size_t capacity, std::size_t* outLength);
