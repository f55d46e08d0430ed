#pragma once

// The elliptic-curve key-type module: key objects of types ECC and ECCPARAMS, whose curve,
// public point and private value are items of class 24, and their encodings (PKCS #8
// PrivateKeyInfo, SubjectPublicKeyInfo, ECParameters with a named curve or a specified
// domain of a prime or binary field).

#include "dispatch/res_item.h"

#include <cstdint>

// Curve ids of object identifiers: 0 and the id for a known curve, 1 and 12203 otherwise.
// The OID is a complete encoding (tag, length, contents).
[[nodiscard]] int zi_ec_curve_id_from_oid(const std::uint8_t* oid, std::uint32_t length, std::int32_t* id);

// The terms of a reduction polynomial (bit string, most significant bit first): x^m + x^k + 1
// gives k3 = k, k2 = 0, k1 = 0; x^m + x^k3 + x^k2 + x^k1 + 1 all three; 0, or -1 for any other shape.
[[nodiscard]] int zi_ec_poly_terms(const std::uint8_t* polynomial, std::uint32_t length, std::int32_t* k1, std::int32_t* k2,
                                   std::int32_t* k3);

const Z_RES_ITEM* zi_pkey_ec_item(int index);  // null past the last
