#pragma once

// The curve table of the software provider (resource type 603): one flag-1 item per named
// curve id (4096-4155) that has an object identifier and published domain parameters; the
// item's data is the curve record. The provider adds a flag-2 item per curve for its
// precomputed data.

#include "dispatch/res_item.h"

#include <cstddef>
#include <cstdint>

struct Z_MEM;

// A byte string of an EC record: {bytes, 32-bit length}.
struct ZI_EC_BYTES {
    const std::uint8_t* data;
    std::uint32_t length;
};

// The curve part every EC record begins with.
struct Z_EC_CURVE_PART {
    Z_MEM* mem;                // owns the byte strings (null: static data)
    std::int32_t domainForm;   // 1: fields of a specified domain
    std::int32_t fieldType;    // 0 prime field, 1 normal basis, 2 polynomial basis
    ZI_EC_BYTES field;         // p, m, or the reduction polynomial as (m + 8) / 8 bytes
    ZI_EC_BYTES a;
    ZI_EC_BYTES b;
    ZI_EC_BYTES base;          // encoded point
    ZI_EC_BYTES order;
    ZI_EC_BYTES cofactor;
    std::int32_t pointForm;    // 1: base point in hybrid form
    std::int32_t bits;         // field element bits
};

// A curve record: the curve part, then the named curve's precomputed data, the arithmetic
// callback and the arithmetic method (supplied by the EC algorithms; null until they are).
struct Z_EC_CURVE_RECORD {
    Z_EC_CURVE_PART curve;
    ZI_EC_BYTES precomputed;
    void* callback;
    void* method;
};

inline constexpr std::int32_t ZI_RES_EC_CURVES = 603;
inline constexpr std::uint32_t ZI_EC_CURVE_RECORD_FLAG = 1;
// The provider's precomputed data of a curve: its items carry {bytes, length} as extra data.
inline constexpr std::uint32_t ZI_EC_CURVE_PRECOMPUTED_FLAG = 2;

// The number of curve records, and the table's items in order, ended by a null entry.
inline constexpr std::size_t ZI_EC_CURVE_COUNT = 45;
const Z_RES_ITEM* const* zi_ec_curve_items();
