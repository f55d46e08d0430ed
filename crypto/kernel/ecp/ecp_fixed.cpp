// Fixed-base multiplication from a stored table and the table builder on prime curves.

#include "kernel/ecp/ecp_fixed.h"

#include "ZEL/SecretMemory.h"
#include "base/secure_mem.h"

#include <cstring>
#include <new>
#include <vector>

using namespace zi::ecp;

namespace {

// The builder's view of a prime curve: the curve and the memory object decoding may use.
struct BuildCurve {
    Z_MEM* mem;
    const Curve* curve;
};

const Curve& curveOf(void* curve) { return *static_cast<BuildCurve*>(curve)->curve; }
const JPoint& pointOf(const void* point) { return *static_cast<const JPoint*>(point); }
JPoint* pointOf(void* point) { return static_cast<JPoint*>(point); }

ZiStatus opNew(void*, void** point) {
    *point = new (std::nothrow) JPoint{};
    return *point == nullptr ? ZI_EC_ST_NO_MEMORY : ZI_ST_OK;
}
void opFree(void*, void* point) { delete pointOf(point); }
ZiStatus opDecode(void* curve, const std::uint8_t* bytes, std::size_t length, void* point) {
    auto* b = static_cast<BuildCurve*>(curve);
    return pointFromOctets(b->mem, *b->curve, bytes, length, pointOf(point));
}
ZiStatus opCopy(void*, const void* source, void* target) {
    *pointOf(target) = pointOf(source);
    return ZI_ST_OK;
}
ZiStatus opAdd(void* curve, const void* a, const void* b, void* r) {
    pointAdd(curveOf(curve), pointOf(a), pointOf(b), pointOf(r));
    return ZI_ST_OK;
}
ZiStatus opDouble(void* curve, const void* a, void* r) {
    pointDouble(curveOf(curve), pointOf(a), pointOf(r));
    return ZI_ST_OK;
}
ZiStatus opWriteAffine(void* curve, const void* point, std::uint32_t coordinateBytes, std::uint8_t* out) {
    const Curve& c = curveOf(curve);
    std::uint8_t encoded[1 + 2 * kMaxFieldWords * 8];
    std::size_t length = 0;
    const ZiStatus st = pointToOctets(c, pointOf(point), PointForm::Uncompressed, encoded, sizeof encoded, &length);
    if (st != ZI_ST_OK) return st;
    std::memcpy(out, encoded + 1, 2 * static_cast<std::size_t>(coordinateBytes));
    return ZI_ST_OK;
}

const Z_EC_POINT_OPS kPrimePointOps = {opNew, opFree, opDecode, opCopy, opAdd, opDouble, opWriteAffine};

// The stored point at `at` as affine coordinates in field form; false when a coordinate is not
// below p or the point is not on the curve.
bool storedPointValid(const Curve& c, const std::uint8_t* at, std::uint64_t* x, std::uint64_t* y) {
    const std::size_t bytes = static_cast<std::size_t>(c.fieldBytes);
    return coordinateFromBytes(c, at, x) && coordinateFromBytes(c, at + bytes, y) && pointOnCurve(c, x, y);
}

// The table's header and length for this curve; ZI_EC_ST_BAD_TABLE when either is not right.
ZiStatus tableShape(const Curve& c, const std::uint8_t* table, std::size_t tableLength) {
    if (table == nullptr || tableLength == 0) return ZI_EC_ST_BAD_TABLE;
    std::size_t size = 0;
    const ZiStatus st = zi_ec_precomp_size(table[0], static_cast<std::uint32_t>(c.orderBits),
                                           static_cast<std::uint32_t>(c.fieldBytes), &size);
    return st != ZI_ST_OK || size != tableLength ? ZI_EC_ST_BAD_TABLE : ZI_ST_OK;
}

// Big-endian bytes of a number, for the scalar road's byte interface.
ZiStatus bytesOfNumber(const Z_MPA_INT* k, std::vector<std::uint8_t>* out) {
    const std::uint32_t size = static_cast<std::uint32_t>(k->length) * 8;
    out->assign(size == 0 ? 1 : size, 0);
    std::uint32_t written = 0;
    const ZiStatus st = zi_mpa_to_bytes(k, static_cast<std::uint32_t>(out->size()), &written, out->data());
    if (st == ZI_ST_OK) out->resize(written);
    return st;
}

}  // namespace

ZiStatus zi_ecp_precomp_build(Z_MEM* mem, const Curve& c, const std::uint8_t* point, std::size_t pointLength,
                              std::uint32_t header, std::uint8_t* out, std::size_t capacity, std::size_t* outLength) {
    BuildCurve curve{mem, &c};
    Z_MPA_INT order{};
    zi_mpa_init(mem, &order);
    ZiStatus st = zi_mpa_ensure_words(c.orderWords, &order);
    if (st == ZI_ST_OK) {
        std::memcpy(order.words, c.n, sizeof(std::uint64_t) * static_cast<std::size_t>(c.orderWords));
        order.length = c.orderWords;
        st = zi_ec_precomp_build(&curve, &kPrimePointOps, &order, static_cast<std::uint32_t>(8 * c.fieldBytes), point,
                                 pointLength, header, out, capacity, outLength);
    }
    zi_mpa_free(&order);
    return st;
}

namespace {

// Q = k P over a table of `tablePositions` positions for the header, whose stored point
// (position, index) `read(position, index, x, y)` gives as affine coordinates in field form
// (or a status that ends the multiplication).
template <class Read>
ZiStatus mulFixedBase(Z_MEM* mem, const Curve& c, const std::uint8_t* k, std::size_t kLength, std::uint32_t header,
                      std::int32_t tablePositions, Read read, JPoint* q) {
    // The scalar's words, wiped on every way out, a failed reduction's included.
    ZEL::FixedSecret<std::uint64_t[kMaxOrderWords]> kw;
    // The table road steps by the scalar's digits (public scalars only).
    ZiStatus st = scalarReducePublic(c, k, kLength, kw.data());
    if (st != ZI_ST_OK) return st;
    // The scalar reduced modulo the order as a number, and its recoding, released on every path.
    ZEL::Scoped<Z_MPA_INT> number(mem);
    st = zi_mpa_ensure_words(c.orderWords, number);
    ZEL::Scoped<Z_EC_RECODING> recoding(mem);
    if (st == ZI_ST_OK) {
        std::memcpy(number->words, kw.data(), sizeof(std::uint64_t) * static_cast<std::size_t>(c.orderWords));
        number->length = c.orderWords;
        st = zi_mpa_normalize(c.orderWords - 1, number);
    }
    kw.wipe();
    if (st == ZI_ST_OK) st = zi_ec_recode(number, header, recoding);
    if (st != ZI_ST_OK) return st;
    const Z_EC_RECODING& r = *recoding;
    // A scalar below the order never needs a position past the table's extra point.
    if (r.positions > tablePositions + 1) return ZI_EC_ST_BAD_TABLE;

    // Q = 2 (the type-2 points) + (the type-1 points): the accumulator carries the first sum
    // into the second pass, so Q takes it twice.
    JPoint acc, sum;
    Element x, y;
    pointSetInfinity(&acc);
    pointSetInfinity(&sum);
    for (std::int32_t type = r.maxType; type >= 1 && st == ZI_ST_OK; --type) {
        for (std::int32_t j = 0; j < r.positions && st == ZI_ST_OK; ++j) {
            if (r.types[j] != type && r.types[j] != -type) continue;
            st = read(j, r.indices[j], x, y);
            if (st != ZI_ST_OK) break;
            // A negative type takes the point's negation.
            if (r.types[j] < 0) fieldNeg(c.f, y, y);
            pointAddAffine(c, acc, x, y, &acc);
        }
        if (st == ZI_ST_OK) pointAdd(c, sum, acc, &sum);
    }
    if (st == ZI_ST_OK) *q = sum;
    zi_mem_wipe(&acc, sizeof acc);
    zi_mem_wipe(&sum, sizeof sum);
    return st;
}

// Q = k P from the table's bytes; its stored points are checked as they are read unless the
// whole table was checked once.
ZiStatus mulFixedBaseBytes(Z_MEM* mem, const Curve& c, const std::uint8_t* k, std::size_t kLength,
                           const std::uint8_t* table, std::size_t tableLength, bool checkedOnce, JPoint* q) {
    const ZiStatus st = tableShape(c, table, tableLength);
    if (st != ZI_ST_OK) return st;
    const std::uint32_t header = table[0];
    const auto positions =
        static_cast<std::int32_t>(zi_ec_precomp_positions(header, static_cast<std::uint32_t>(c.orderBits)));
    const auto bytes = static_cast<std::uint32_t>(c.fieldBytes);
    auto read = [&](std::int32_t position, std::int32_t index, std::uint64_t* x, std::uint64_t* y) {
        const std::uint8_t* at = table + zi_ec_precomp_point_offset(header, bytes, static_cast<std::uint32_t>(position),
                                                                    static_cast<std::uint32_t>(index));
        if (!checkedOnce) return storedPointValid(c, at, x, y) ? ZI_ST_OK : ZI_ECP_ST_INVALID_POINT;
        return coordinateFromBytes(c, at, x) && coordinateFromBytes(c, at + bytes, y) ? ZI_ST_OK
                                                                                      : ZI_ECP_ST_INVALID_POINT;
    };
    return mulFixedBase(mem, c, k, kLength, header, positions, read, q);
}

}  // namespace

ZiStatus zi_ecp_precomp_check(const Curve& c, const std::uint8_t* table, std::size_t tableLength) {
    if (ZiStatus st = tableShape(c, table, tableLength); st != ZI_ST_OK) return st;
    const std::size_t pointBytes = 2 * static_cast<std::size_t>(c.fieldBytes);
    Element x, y;
    for (std::size_t at = 1; at < tableLength; at += pointBytes) {
        if (!storedPointValid(c, table + at, x, y)) return ZI_ECP_ST_INVALID_POINT;
    }
    return ZI_ST_OK;
}

ZiStatus zi_ecp_mul_fixed_base(Z_MEM* mem, const Curve& c, const std::uint8_t* k, std::size_t kLength,
                               const std::uint8_t* table, std::size_t tableLength, JPoint* q) {
    return mulFixedBaseBytes(mem, c, k, kLength, table, tableLength, false, q);
}

ZiStatus zi_ecp_mul_fixed_base_checked(Z_MEM* mem, const Curve& c, const std::uint8_t* k, std::size_t kLength,
                                       const std::uint8_t* table, std::size_t tableLength, JPoint* q) {
    return mulFixedBaseBytes(mem, c, k, kLength, table, tableLength, true, q);
}

ZiStatus zi_ecp_mul(Z_MEM* mem, const Curve& c, const Z_ECP_POINT& p, const Z_MPA_INT* k, Z_ECP_POINT* r,
                    const std::uint8_t* table, std::size_t tableLength) {
    JPoint point, result;
    ZiStatus st = pointFromRecord(c, p, &point);
    if (st != ZI_ST_OK) return st;
    if (pointIsInfinity(c, point)) {
        r->infinity = 1;
        return ZI_ST_OK;
    }
    std::vector<std::uint8_t> scalar;
    st = bytesOfNumber(k, &scalar);
    if (st != ZI_ST_OK) return st;
    if (table != nullptr) {
        // The table must be this point's: its first stored point is P itself.
        std::uint8_t encoded[1 + 2 * kMaxFieldWords * 8];
        std::size_t length = 0;
        const std::size_t coordinates = 2 * static_cast<std::size_t>(c.fieldBytes);
        if (tableLength < 1 + coordinates ||
            pointToOctets(c, point, PointForm::Uncompressed, encoded, sizeof encoded, &length) != ZI_ST_OK ||
            std::memcmp(encoded + 1, table + 1, coordinates) != 0)
            st = ZI_EC_ST_BAD_TABLE;
        if (st == ZI_ST_OK)
            st = zi_ecp_mul_fixed_base(mem, c, scalar.data(), scalar.size(), table, tableLength, &result);
    } else {
        st = scalarMulPublic(mem, c, scalar.data(), scalar.size(), point, &result);
    }
    zi_mem_wipe(scalar.data(), scalar.size());
    if (st == ZI_ST_OK) st = pointToRecord(c, result, r);
    return st;
}
