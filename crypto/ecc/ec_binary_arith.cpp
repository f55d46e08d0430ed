// The binary-field arithmetic of the elliptic-curve operations, for curves over a polynomial
// or a normal basis: the method table over the prepared binary curve (ec_binary_curve.h).
// Secret scalars take the Montgomery ladder; every point from outside is checked whole, the
// order included, which also settles the cofactor.

#include "ecc/ec_arith.h"

#include "ecc/ec_binary_curve.h"
#include "ecc/ec_scalars.h"
#include "ecc/ec_status.h"

namespace {

// Adapts the prepared binary curve to the two tables that curve operations call through.
// Installing puts both tables in a nested curve record; a caller then prepares a curve part,
// passes the opaque handle to the other entries and releases it last. The entries cast the handle
// back and forward to zi::ecc, adding only the field type, degree and output capacity checks. The
// tables are shared constants, so per-curve state lives in the handle.
constexpr int kMinFieldBits = 64;
// At 571 bits a coordinate takes (571 + 7) / 8 = 72 bytes and an uncompressed point 145, exactly
// the fixed buffer in binaryCurveBuildTable, so raising this limit means enlarging that buffer
// too.
constexpr int kMaxFieldBits = 571;
constexpr std::int32_t kNormalBasis = 1;
constexpr std::int32_t kPolynomialBasis = 2;

bool isBinaryField(std::int32_t fieldType) { return fieldType == kNormalBasis || fieldType == kPolynomialBasis; }

// The operations see the prepared curve as an opaque ZI_EC_CURVE.
ZI_EC_BINARY_CURVE* asBinary(const ZI_EC_CURVE* curve) {
    // The const is dropped because the curve functions take a mutable curve and hand its work
    // record to the kernel; calls on one handle therefore share that record, const or not.
    return reinterpret_cast<ZI_EC_BINARY_CURVE*>(const_cast<ZI_EC_CURVE*>(curve));
}

[[nodiscard]] int binaryCheck(const Z_EC_CURVE_PART* curve) {
    if (curve == nullptr) return ZI_EC_ST_NULL;
    if (!isBinaryField(curve->fieldType)) return ZI_EC_ST_WRONG_FIELD;
    // Computed only once the type is known to be 1 or 2. A degree of 163 passes, while 63 and 572
    // both answer ZI_EC_ST_FIELD_RANGE.
    const int bits = zi::ecc::binaryFieldDegree(*curve);
    return bits < kMinFieldBits || bits > kMaxFieldBits ? ZI_EC_ST_FIELD_RANGE : 0;
}

[[nodiscard]] int binaryPrepare(Z_MEM* mem, const Z_EC_CURVE_PART* curve, ZI_EC_CURVE** out) {
    *out = nullptr;
    if (int rc = binaryCheck(curve)) return rc;
    // Borrows the record's bytes, in the member order of BinaryCurveFields. The cofactor is left
    // out because points are checked against the order itself.
    const zi::ecc::BinaryCurveFields fields{
        curve->fieldType, curve->field.data, curve->field.length, curve->a.data,    curve->a.length,   curve->b.data,
        curve->b.length,  curve->order.data, curve->order.length, curve->base.data, curve->base.length};
    ZI_EC_BINARY_CURVE* prepared = nullptr;
    if (int rc = zi::ecc::binaryCurveNew(mem, fields, &prepared)) return rc;
    *out = reinterpret_cast<ZI_EC_CURVE*>(prepared);
    return 0;
}

void binaryRelease(ZI_EC_CURVE* curve) { zi::ecc::binaryCurveFree(asBinary(curve)); }

std::uint32_t binaryElementBytes(const ZI_EC_CURVE* curve) { return zi::ecc::binaryCurveElementBytes(asBinary(curve)); }

[[nodiscard]] int binaryValidate(const ZI_EC_CURVE* curve, const std::uint8_t* point, std::uint32_t length) {
    return zi::ecc::binaryCurveValidate(asBinary(curve), point, length);
}

[[nodiscard]] int binaryMultiply(const ZI_EC_CURVE* curve, const std::uint8_t* k, std::uint32_t kLength,
                                 const std::uint8_t* point, std::uint32_t pointLength, const std::uint8_t* /*table*/,
                                 bool secret, std::uint8_t* out, std::uint32_t capacity, std::uint32_t* outLength) {
    // Tested before any point or scalar is read: with m = 163 a coordinate takes 21 bytes, so a
    // capacity below 43 is refused even if the point is also invalid.
    if (capacity < 2 * binaryElementBytes(curve) + 1) return ZI_EC_ST_TOO_SMALL;
    return zi::ecc::binaryCurveMultiply(asBinary(curve), k, kLength, point, pointLength, secret, out, capacity,
                                        outLength);
}

[[nodiscard]] int binaryTwoMultiply(const ZI_EC_CURVE* curve, const std::uint8_t* u1, std::uint32_t u1Length,
                                    const std::uint8_t* u2, std::uint32_t u2Length, const std::uint8_t* q,
                                    std::uint32_t qLength, const std::uint8_t* baseTable, std::uint32_t baseTableLength,
                                    const std::uint8_t* qTable, std::uint32_t qTableLength, std::uint8_t* out,
                                    std::uint32_t capacity, std::uint32_t* outLength) {
    if (capacity < 2 * binaryElementBytes(curve) + 1) return ZI_EC_ST_TOO_SMALL;
    return zi::ecc::binaryCurveTwoMultiply(asBinary(curve), u1, u1Length, u2, u2Length, q, qLength, baseTable,
                                           baseTableLength, qTable, qTableLength, out, capacity, outLength);
}

[[nodiscard]] int binaryBuildTable(const ZI_EC_CURVE* curve, const std::uint8_t* point, std::uint32_t pointLength,
                                   std::uint32_t header, std::uint8_t* out, std::uint32_t capacity,
                                   std::uint32_t* outLength) {
    return zi::ecc::binaryCurveBuildTable(asBinary(curve), point, pointLength, header, out, capacity, outLength);
}

constexpr ZI_EC_ARITH kBinaryArith{2,          binaryCheck,     binaryPrepare,   binaryRelease, binaryElementBytes,
                                   binaryValidate, binaryTwoMultiply, binaryBuildTable};
constexpr ZI_EC_MULTIPLIER kBinaryMultiplier{binaryMultiply};

}  // namespace

const ZI_EC_ARITH* zi_ec_binary_arith() { return &kBinaryArith; }
const ZI_EC_MULTIPLIER* zi_ec_binary_multiplier() { return &kBinaryMultiplier; }

int zi_ec_binary_arith_install(Z_EC_CURVE_RECORD* nested) {
    if (nested == nullptr) return ZI_EC_ST_NULL;
    // The casts only fit the record's fields; zi_ec_arith_of and zi_ec_multiplier_of restore the
    // const on reading. The record does not own these tables and must not write to or free them.
    nested->method = const_cast<ZI_EC_ARITH*>(&kBinaryArith);
    nested->callback = const_cast<ZI_EC_MULTIPLIER*>(&kBinaryMultiplier);
    return 0;
}

int zi_mpa_ops_install(Z_EC_CURVE_RECORD* record) { return zi_ec_binary_arith_install(record); }

int zi_ec_arith_install(Z_EC_CURVE_RECORD* nested, std::int32_t fieldType) {
    if (fieldType == 0) return zi_ec_prime_arith_install(nested);
    // Both bases get the same tables, and the basis is told apart at prepare from the curve part's
    // own fieldType. Another type, such as 3, leaves the record untouched.
    if (isBinaryField(fieldType)) return zi_ec_binary_arith_install(nested);
    return ZI_EC_ST_WRONG_FIELD;
}
