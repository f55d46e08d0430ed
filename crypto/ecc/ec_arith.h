#pragma once

// The curve arithmetic an elliptic-curve operation runs on, chosen once per key by its field
// type and kept in the parameter record's nested curve record (key items 2037 and 2038): a
// method table that checks and prepares a curve and validates points, and a point multiplier.
// Points cross this boundary as octet strings; the prepared curve stays behind it. The codes
// are the curve codes of the elliptic-curve operations (ec_status.h) and the point codes of
// the arithmetic (501 a result at infinity, 502 a point that fails validation).

#include "keys/ec_params.h"

#include <cstddef>
#include <cstdint>

struct ZI_EC_CURVE;  // a curve prepared by its arithmetic

// A random function: fills `length` bytes; non-zero ends the operation with that code.
using ZI_EC_RANDOM_FN = int (*)(void* argument, std::uint8_t* out, std::uint32_t length);

struct ZI_EC_ARITH {
    std::int32_t fieldType;
    // Whether the record suits this arithmetic: 2 another field type, 12 a field size out of range.
    int (*check)(const Z_EC_CURVE_PART* curve);
    // Prepares the record's curve (base point validated); 16 no memory, 2 or 12 as check.
    int (*prepare)(Z_MEM* mem, const Z_EC_CURVE_PART* curve, ZI_EC_CURVE** out);
    void (*release)(ZI_EC_CURVE* curve);
    // Bytes of one coordinate, ceil(m / 8).
    std::uint32_t (*elementBytes)(const ZI_EC_CURVE* curve);
    // A point from outside: prefix, length, coordinates in range, on the curve and, for a curve
    // with a cofactor, in the subgroup of order n; 502 otherwise.
    int (*validate)(const ZI_EC_CURVE* curve, const std::uint8_t* point, std::uint32_t length);
    // u1 G + u2 Q for public scalars and a validated Q, uncompressed; 501 at infinity. A base
    // table (at its header byte, exactly its length) serves u1 G, a table of Q likewise u2 Q;
    // both are tables checked once when they were made or loaded.
    int (*twoMultiply)(const ZI_EC_CURVE* curve, const std::uint8_t* u1, std::uint32_t u1Length, const std::uint8_t* u2,
                       std::uint32_t u2Length, const std::uint8_t* q, std::uint32_t qLength,
                       const std::uint8_t* baseTable, std::uint32_t baseTableLength, const std::uint8_t* qTable,
                       std::uint32_t qTableLength, std::uint8_t* out, std::uint32_t capacity, std::uint32_t* outLength);
    // The table of a point (G when null) for the header 4, 16, 32 or 64, at its header byte.
    int (*buildTable)(const ZI_EC_CURVE* curve, const std::uint8_t* point, std::uint32_t pointLength,
                      std::uint32_t header, std::uint8_t* out, std::uint32_t capacity, std::uint32_t* outLength);
};

// The point multiplier: k P uncompressed (0x04 || x || y), P = G when `point` is null. A secret
// scalar takes the road whose time does not depend on its bits or length. `table` is the
// stored point table of P, when there is one. A point given is validated first (502); a result
// at infinity is 501; 10 for a capacity below the encoding.
struct ZI_EC_MULTIPLIER {
    int (*multiply)(const ZI_EC_CURVE* curve, const std::uint8_t* k, std::uint32_t kLength, const std::uint8_t* point,
                    std::uint32_t pointLength, const std::uint8_t* table, bool secret, std::uint8_t* out,
                    std::uint32_t capacity, std::uint32_t* outLength);
};

// The prime-field arithmetic and multiplier.
const ZI_EC_ARITH* zi_ec_prime_arith();
const ZI_EC_MULTIPLIER* zi_ec_prime_multiplier();

// Installs the prime-field arithmetic in a nested curve record: the multiplier as its callback,
// the table as its method. Always 0.
[[nodiscard]] int zi_ec_prime_arith_install(Z_EC_CURVE_RECORD* nested);

// The binary-field arithmetic (polynomial bases) and multiplier, and their installation.
const ZI_EC_ARITH* zi_ec_binary_arith();
const ZI_EC_MULTIPLIER* zi_ec_binary_multiplier();
[[nodiscard]] int zi_ec_binary_arith_install(Z_EC_CURVE_RECORD* nested);
// Completes a binary-curve record with the binary-curve multiplier and method table: the
// installation above under the name the curve tables call. 0, or 15 for a null record.
[[nodiscard]] int zi_mpa_ops_install(Z_EC_CURVE_RECORD* record);

// The arithmetic of a field type: 0 prime, 2 binary with a polynomial basis; 2 (no arithmetic)
// for a normal basis or any other type.
[[nodiscard]] int zi_ec_arith_install(Z_EC_CURVE_RECORD* nested, std::int32_t fieldType);

inline const ZI_EC_ARITH* zi_ec_arith_of(const Z_EC_CURVE_RECORD* nested) {
    return nested == nullptr ? nullptr : static_cast<const ZI_EC_ARITH*>(nested->method);
}
inline const ZI_EC_MULTIPLIER* zi_ec_multiplier_of(const Z_EC_CURVE_RECORD* nested) {
    return nested == nullptr ? nullptr : static_cast<const ZI_EC_MULTIPLIER*>(nested->callback);
}
