// The prime-field arithmetic of the elliptic-curve operations over the prime-curve code:
// a record's curve part becomes a prepared curve once (field, coefficients, validated base
// point, order), and points cross as octet strings. Secret scalars take the constant-time
// multiplication; a point from outside is decoded with its whole check, and on a curve with a
// cofactor also shown to lie in the subgroup of order n.

#include "ecc/ec_arith.h"

#include "base/mem.h"
#include "base/secure_mem.h"
#include "ecc/ec_bytes.h"
#include "ecc/ec_scalars.h"
#include "ecc/ec_status.h"
#include "ecc/ec_tables.h"
#include "kernel/ecp/ecp_comb.h"
#include "kernel/ecp/ecp_octets.h"

#include <new>

struct ZI_EC_CURVE {
    Z_MEM* mem;
    zi::ecp::Curve c;
    zi::ecp::JPoint g;
    bool cofactorOne;
};

namespace {

using namespace zi::ecp;

constexpr int kMinFieldBits = 64;
constexpr int kMaxFieldBits = 521;

[[nodiscard]] int pointCode(ZiStatus st) { return st == ZI_ST_OK ? 0 : st.number(); }

[[nodiscard]] int primeCheck(const Z_EC_CURVE_PART* curve) {
    if (curve == nullptr) return ZI_EC_ST_NULL;
    if (curve->fieldType != 0) return ZI_EC_ST_WRONG_FIELD;
    const int bits = zi::ecc::byteStringBits(curve->field.data, curve->field.length);
    return bits < kMinFieldBits || bits > kMaxFieldBits ? ZI_EC_ST_FIELD_RANGE : 0;
}

void primeRelease(ZI_EC_CURVE* curve) {
    if (curve == nullptr) return;
    Z_MEM* mem = curve->mem;
    curve->~ZI_EC_CURVE();
    zi_mem_free_wipe(mem, curve, sizeof *curve);
}

[[nodiscard]] int primePrepare(Z_MEM* mem, const Z_EC_CURVE_PART* curve, ZI_EC_CURVE** out) {
    *out = nullptr;
    if (int rc = primeCheck(curve)) return rc;
    if (curve->order.length == 0 || curve->base.length == 0) return ZI_EC_ST_WRONG_FIELD;
    void* block = nullptr;
    if (zi_mem_alloc_zero(mem, sizeof(ZI_EC_CURVE), &block) != 0 || block == nullptr) return ZI_EC_ST_NO_MEMORY;
    auto* prepared = new (block) ZI_EC_CURVE{};
    prepared->mem = mem;
    // The base point is read below from its encoding, with the curve's own check.
    const CurveBytes bytes{curve->field.data, curve->field.length, curve->a.data,     curve->a.length,
                           curve->b.data,     curve->b.length,     curve->order.data, curve->order.length};
    ZiStatus st = curveSetupFromBytes(mem, bytes, &prepared->c);
    int rc = st == ZI_ST_OK ? 0 : (st == ZI_MPA_ST_BAD_MODULUS ? ZI_EC_ST_WRONG_FIELD : st.number());
    if (rc == 0) rc = pointCode(pointFromOctets(mem, prepared->c, curve->base.data, curve->base.length, &prepared->g));
    if (rc == 0 && !pointToAffine(prepared->c, prepared->g, prepared->c.gx, prepared->c.gy))
        rc = ZI_EC_ST_INVALID_POINT;
    prepared->cofactorOne = zi::ecc::cofactorIsOne(curve->cofactor);
    if (rc != 0) {
        primeRelease(prepared);
        return rc;
    }
    *out = prepared;
    return 0;
}

std::uint32_t primeElementBytes(const ZI_EC_CURVE* curve) { return static_cast<std::uint32_t>(curve->c.fieldBytes); }

// A point from outside into the Jacobian form, whole check included.
[[nodiscard]] int readPoint(const ZI_EC_CURVE* curve, const std::uint8_t* point, std::uint32_t length, JPoint* p) {
    if (point == nullptr || length == 0) return ZI_EC_ST_INVALID_POINT;
    if (int rc = pointCode(pointFromOctets(curve->mem, curve->c, point, length, p))) return rc;
    // On a curve of cofactor 1 every point of the curve has order n; otherwise n Q must vanish.
    return curve->cofactorOne ? 0 : pointCode(publicPointCheck(curve->c, *p));
}

[[nodiscard]] int primeValidate(const ZI_EC_CURVE* curve, const std::uint8_t* point, std::uint32_t length) {
    JPoint p;
    return readPoint(curve, point, length, &p);
}

[[nodiscard]] int writePoint(const ZI_EC_CURVE* curve, const JPoint& r, std::uint8_t* out, std::uint32_t capacity,
                             std::uint32_t* outLength) {
    const std::uint32_t size = 2 * primeElementBytes(curve) + 1;
    if (capacity < size) return ZI_EC_ST_TOO_SMALL;
    std::size_t written = 0;
    const int rc = pointCode(pointToOctets(curve->c, r, PointForm::Uncompressed, out, capacity, &written));
    if (rc == 0) *outLength = static_cast<std::uint32_t>(written);
    return rc;
}

[[nodiscard]] int primeMultiply(const ZI_EC_CURVE* curve, const std::uint8_t* k, std::uint32_t kLength,
                                const std::uint8_t* point, std::uint32_t pointLength, const std::uint8_t* /*table*/,
                                bool secret, std::uint8_t* out, std::uint32_t capacity, std::uint32_t* outLength) {
    if (capacity < 2 * primeElementBytes(curve) + 1) return ZI_EC_ST_TOO_SMALL;
    JPoint p = curve->g;
    if (point != nullptr) {
        if (int rc = readPoint(curve, point, pointLength, &p)) return rc;
    }
    JPoint r;
    const ZiStatus st = secret ? scalarMulSecret(curve->mem, curve->c, k, kLength, p, &r)
                               : scalarMulPublic(curve->mem, curve->c, k, kLength, p, &r);
    int rc = st == ZI_ST_OK ? 0 : ZI_EC_ST_NO_MEMORY;
    if (rc == 0) rc = writePoint(curve, r, out, capacity, outLength);
    zi_mem_wipe(&r, sizeof r);
    return rc;
}

// Bit i (0 the least significant) of a big-endian byte string.
int bitAt(const std::uint8_t* bytes, std::uint32_t length, std::uint32_t i) {
    return i / 8 < length ? (bytes[length - 1 - i / 8] >> (i % 8)) & 1 : 0;
}

// u1 G + u2 Q in one pass over both scalars (Shamir's trick): one doubling per bit and at most
// one addition of G, Q or G + Q. Both scalars are public.
[[nodiscard]] int primeTwoMultiply(const ZI_EC_CURVE* curve, const std::uint8_t* u1, std::uint32_t u1Length,
                                   const std::uint8_t* u2, std::uint32_t u2Length, const std::uint8_t* q,
                                   std::uint32_t qLength, const std::uint8_t* baseTable, std::uint32_t baseTableLength,
                                   const std::uint8_t* qTable, std::uint32_t qTableLength, std::uint8_t* out,
                                   std::uint32_t capacity, std::uint32_t* outLength) {
    JPoint sums[4];
    pointSetInfinity(&sums[0]);
    sums[1] = curve->g;
    if (int rc = pointCode(pointFromOctets(curve->mem, curve->c, q, qLength, &sums[2]))) return rc;
    if (baseTable != nullptr || qTable != nullptr) {
        // Each product from its point's table, or on the public signed-digit road without one.
        auto product = [curve](const std::uint8_t* k, std::uint32_t kLength, const JPoint& p, const std::uint8_t* table,
                               std::uint32_t tableLength, JPoint* r) {
            if (table != nullptr)
                return zi::ecc::primeFixedBase(curve->mem, curve->c, k, kLength, table, tableLength, r);
            return scalarMulPublic(curve->mem, curve->c, k, kLength, p, r) == ZI_ST_OK ? 0 : ZI_EC_ST_NO_MEMORY;
        };
        JPoint first, second;
        int rc = product(u1, u1Length, sums[1], baseTable, baseTableLength, &first);
        if (rc == 0) rc = product(u2, u2Length, sums[2], qTable, qTableLength, &second);
        if (rc != 0) return rc;
        pointAdd(curve->c, first, second, &first);
        return writePoint(curve, first, out, capacity, outLength);
    }
    if (const CombTable* comb = baseComb(curve->mem, curve->c, curve->g)) {
        // A NIST curve's base point has its comb: u1 G from it, u2 Q on the public signed-digit road;
        // both scalars are public, so the comb reads only the entries it adds.
        JPoint first, second;
        std::uint64_t k1[kMaxOrderWords];
        if (scalarReducePublic(curve->c, u1, u1Length, k1) != ZI_ST_OK ||
            scalarMulPublic(curve->mem, curve->c, u2, u2Length, sums[2], &second) != ZI_ST_OK)
            return ZI_EC_ST_NO_MEMORY;
        combMulPublic(curve->c, *comb, k1, &first);
        pointAdd(curve->c, first, second, &first);
        return writePoint(curve, first, out, capacity, outLength);
    }
    pointAdd(curve->c, sums[1], sums[2], &sums[3]);
    const std::uint32_t bits = 8 * (u1Length > u2Length ? u1Length : u2Length);
    JPoint acc;
    pointSetInfinity(&acc);
    for (std::uint32_t i = bits; i-- > 0;) {
        pointDouble(curve->c, acc, &acc);
        const int pick = bitAt(u1, u1Length, i) | bitAt(u2, u2Length, i) << 1;
        if (pick != 0) pointAdd(curve->c, acc, sums[pick], &acc);
    }
    return writePoint(curve, acc, out, capacity, outLength);
}

[[nodiscard]] int primeBuildTable(const ZI_EC_CURVE* curve, const std::uint8_t* point, std::uint32_t pointLength,
                                  std::uint32_t header, std::uint8_t* out, std::uint32_t capacity,
                                  std::uint32_t* outLength) {
    std::uint8_t g[zi::ecc::kMaxPointBytes];
    std::uint32_t gLength = 0;
    if (point == nullptr) {
        if (int rc = writePoint(curve, curve->g, g, sizeof g, &gLength)) return rc;
        point = g;
        pointLength = gLength;
    }
    std::size_t written = 0;
    const int rc = zi::ecc::primeTableBuild(curve->mem, curve->c, point, pointLength, header, out, capacity, &written);
    if (rc == 0) *outLength = static_cast<std::uint32_t>(written);
    return rc;
}

constexpr ZI_EC_ARITH kPrimeArith{
    0, primeCheck, primePrepare, primeRelease, primeElementBytes, primeValidate, primeTwoMultiply, primeBuildTable};
constexpr ZI_EC_MULTIPLIER kPrimeMultiplier{primeMultiply};

}  // namespace

const ZI_EC_ARITH* zi_ec_prime_arith() { return &kPrimeArith; }
const ZI_EC_MULTIPLIER* zi_ec_prime_multiplier() { return &kPrimeMultiplier; }

int zi_ec_prime_arith_install(Z_EC_CURVE_RECORD* nested) {
    if (nested == nullptr) return ZI_EC_ST_NULL;
    nested->method = const_cast<ZI_EC_ARITH*>(&kPrimeArith);
    nested->callback = const_cast<ZI_EC_MULTIPLIER*>(&kPrimeMultiplier);
    return 0;
}
