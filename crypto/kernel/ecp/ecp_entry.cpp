// The byte-level entry over the point code: lengths first, the infinity answer written before
// any work, then the curve's work record checks the point (and a table's point against it),
// and zi_ecp_mul does the multiplication by the road the table decides.

#include "kernel/ecp/ecp_entry.h"

#include "base/secure_mem.h"
#include "kernel/ecp/ecp_fixed.h"
#include "kernel/ecp/ecp_work.h"

#include <cstring>

namespace {

using namespace zi::ecp;

// Infinity is encoded here as the header byte 04 followed by zero coordinates, both for the point
// taken in and for the answer. The output holds that encoding from the start, and only a finite
// product overwrites it. Between the steps a status is carried along: once it is bad the later
// work is skipped, yet the releases and wipes at the end still run.
constexpr std::uint8_t kUncompressed = 0x04;

// Reads the full length without stopping at the first non-zero byte. A length of zero gives true,
// so an empty scalar counts as zero.
bool allZero(const std::uint8_t* bytes, std::uint32_t length) {
    std::uint8_t any = 0;
    for (std::uint32_t i = 0; i < length; ++i) any |= bytes[i];
    return any == 0;
}

// The work record loads the curve and the point; with a table, the table's first stored
// point (after its header byte) must be the same point.
ZiStatus checkPoint(Z_MEM* memory, const Z_ECP_CURVE_RECORD& curve, const std::uint8_t* point,
                    std::uint32_t pointLength, const std::uint8_t* table, std::uint32_t tableLength) {
    std::uint8_t tablePoint[1 + 2 * kMaxFieldWords * 8];
    const std::uint8_t* second = nullptr;
    if (table != nullptr) {
        // The copy below reads pointLength bytes of the table counting its header, so both the
        // table and the local buffer must be that large.
        if (tableLength < pointLength || pointLength > sizeof tablePoint) return ZI_ECP_ST_OTHER_POINT;
        // The table's own header byte is not copied; the point form takes its place so that both
        // points are read alike.
        tablePoint[0] = kUncompressed;
        std::memcpy(tablePoint + 1, table + 1, pointLength - 1);
        second = tablePoint;
    }
    Z_ECP_WORK_RECORD* work = nullptr;
    ZiStatus st = curve.table->workNew(memory, curve.table, &work);
    if (st == ZI_ST_OK)
        st = curve.table->workSetup(work, curve.p, curve.pLength, curve.bits, curve.a, curve.aLength, point,
                                    pointLength, second, pointLength);
    // The status is kept rather than returned at once, so the record is released after a failed
    // set-up too.
    curve.table->workFree(work);
    zi_mem_wipe(tablePoint, sizeof tablePoint);
    return st;
}

ZiStatus multiply(Z_MEM* memory, const Z_ECP_CURVE_RECORD& curve, const std::uint8_t* k, std::uint32_t kLength,
                  const std::uint8_t* point, std::uint32_t pointLength, const std::uint8_t* table,
                  std::uint32_t tableLength, std::uint8_t* out, std::uint32_t capacity) {
    Curve c;
    ZiStatus st =
        curveSetupFromBytes(memory, {curve.p, curve.pLength, curve.a, curve.aLength, curve.b, curve.bLength,
                                     curve.order, curve.orderLength},
                            &c);
    JPoint p, q;
    if (st == ZI_ST_OK) st = pointFromOctets(memory, c, point, pointLength, &p);
    Z_ECP_POINT* record = nullptr;
    Z_ECP_POINT* result = nullptr;
    if (st == ZI_ST_OK) st = pointNew(memory, &record);
    if (st == ZI_ST_OK) st = pointNew(memory, &result);
    if (st == ZI_ST_OK) st = pointToRecord(c, p, record);
    Z_MPA_INT scalar;
    // Done whatever the status, because the free at the end runs on failure paths as well.
    zi_mpa_init(memory, &scalar);
    if (st == ZI_ST_OK) st = zi_mpa_from_bytes(k, kLength, &scalar);
    if (st == ZI_ST_OK) st = zi_ecp_mul(memory, c, *record, &scalar, result, table, tableLength);
    // For an infinite result nothing is written, and the zeros the caller put in the output stand
    // as the answer.
    if (st == ZI_ST_OK && result->infinity == 0) {
        std::size_t written = 0;
        st = pointFromRecord(c, *result, &q);
        if (st == ZI_ST_OK) st = pointToOctets(c, q, PointForm::Uncompressed, out, capacity, &written);
    }
    zi_mpa_free(&scalar);
    pointFree(record);
    pointFree(result);
    zi_mem_wipe(&p, sizeof p);
    zi_mem_wipe(&q, sizeof q);
    return st;
}

}  // namespace

ZiStatus zi_ecp_mul_entry(Z_MEM* memory, const std::uint8_t* k, std::uint32_t kLength, const std::uint8_t* point,
                          std::uint32_t pointLength, const std::uint8_t* table, std::uint32_t tableLength,
                          std::uint8_t* out, std::uint32_t capacity, const Z_ECP_CURVE_RECORD* curve) {
    // Bytes per coordinate, rounded up: 521 bits give 66, so a point takes 133 bytes.
    const std::uint32_t n = (curve->bits + 7) / 8;
    const std::uint32_t encoded = 2 * n + 1;
    if (point == nullptr || pointLength != encoded) return ZI_ECP_ST_POINT_LENGTH;
    if (out == nullptr || capacity < encoded) return ZI_ECP_ST_OUT_TOO_SMALL;
    out[0] = kUncompressed;
    std::memset(out + 1, 0, encoded - 1);
    // The null test comes before the scalar's bytes are read.
    if (allZero(point + 1, encoded - 1) || k == nullptr || allZero(k, kLength)) return ZI_ST_OK;
    ZiStatus st = checkPoint(memory, *curve, point, pointLength, table, tableLength);
    if (st == ZI_ST_OK) st = multiply(memory, *curve, k, kLength, point, pointLength, table, tableLength, out, capacity);
    // A failed step may have left part of a point behind, so the coordinates are cleared again.
    // The buffer then reads as infinity, and only the status tells the two apart.
    if (st != ZI_ST_OK) std::memset(out + 1, 0, encoded - 1);
    return st;
}
