#pragma once

// A binary curve over a polynomial or a normal basis prepared for the curve operations, on the binary-curve
// kernel: its work record, coefficients, validated base point and order. Points cross as
// uncompressed octet strings (04 || x || y, ceil(m / 8) bytes each). Codes: 0, 2 a curve that
// does not set up, 16 no memory, 501 a result at infinity, 502 a point that fails its check
// (length, coordinates in the field, on the curve, order dividing n).

#include <cstdint>

struct Z_MEM;
struct ZI_EC_BINARY_CURVE;

namespace zi::ecc {

struct BinaryCurveFields {
    std::int32_t fieldType;  // 1 normal basis (the field is its degree), 2 polynomial basis
    const std::uint8_t* field;
    std::uint32_t fieldLength;
    const std::uint8_t* a;
    std::uint32_t aLength;
    const std::uint8_t* b;
    std::uint32_t bLength;
    const std::uint8_t* order;
    std::uint32_t orderLength;
    const std::uint8_t* base;
    std::uint32_t baseLength;
};

[[nodiscard]] int binaryCurveNew(Z_MEM* mem, const BinaryCurveFields& fields, ZI_EC_BINARY_CURVE** out);
void binaryCurveFree(ZI_EC_BINARY_CURVE* curve);
std::uint32_t binaryCurveElementBytes(const ZI_EC_BINARY_CURVE* curve);
[[nodiscard]] int binaryCurveValidate(ZI_EC_BINARY_CURVE* curve, const std::uint8_t* point, std::uint32_t length);
// k P, P = G when `point` is null; the Montgomery ladder for a secret k.
[[nodiscard]] int binaryCurveMultiply(ZI_EC_BINARY_CURVE* curve, const std::uint8_t* k, std::uint32_t kLength,
                                      const std::uint8_t* point, std::uint32_t pointLength, bool secret,
                                      std::uint8_t* out, std::uint32_t capacity, std::uint32_t* outLength);
// u1 G + u2 Q for public scalars; u1 G from the base table and u2 Q from Q's table when there
// is one.
[[nodiscard]] int binaryCurveTwoMultiply(ZI_EC_BINARY_CURVE* curve, const std::uint8_t* u1, std::uint32_t u1Length,
                                         const std::uint8_t* u2, std::uint32_t u2Length, const std::uint8_t* q,
                                         std::uint32_t qLength, const std::uint8_t* baseTable,
                                         std::uint32_t baseTableLength, const std::uint8_t* qTable,
                                         std::uint32_t qTableLength, std::uint8_t* out, std::uint32_t capacity,
                                         std::uint32_t* outLength);
// The table of a point (G when null) for the header, at its header byte.
[[nodiscard]] int binaryCurveBuildTable(ZI_EC_BINARY_CURVE* curve, const std::uint8_t* point, std::uint32_t pointLength,
                                        std::uint32_t header, std::uint8_t* out, std::uint32_t capacity,
                                        std::uint32_t* outLength);

}  // namespace zi::ecc
