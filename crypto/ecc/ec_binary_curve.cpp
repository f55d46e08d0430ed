// Binary curves over a polynomial or a normal basis for the curve operations, on the binary-curve kernel.

#include "ecc/ec_binary_curve.h"

#include "base/mem.h"
#include "ecc/ec_status.h"
#include "kernel/ec2m/ec2m.h"
#include "kernel/ec2m/ec2m_mul.h"

#include <new>

namespace {

// The forms of an encoded point (X9.62, SEC 1): compressed x with the bit of y/x, x and y,
// and the hybrid form that carries both.
constexpr std::uint8_t kCompressedEven = 0x02;
constexpr std::uint8_t kCompressedOdd = 0x03;
constexpr std::uint8_t kUncompressed = 0x04;
constexpr std::uint8_t kHybridEven = 0x06;
constexpr std::uint8_t kHybridOdd = 0x07;
const int kNoMemory = ZI_EC_ST_NO_MEMORY.number();

}  // namespace

struct ZI_EC_BINARY_CURVE {
    Z_MEM* mem = nullptr;
    Z_EC_FIELD_DESC field{};
    Z_GF2M_ELEM a{};
    Z_GF2M_ELEM b{};
    Z_GF2M_WORK* work = nullptr;
    Z_GF2M_AFFINE_POINT* g = nullptr;
    Z_MPA_INT n{};
    std::int32_t m = 0;
};

namespace {

using BinaryCurve = ZI_EC_BINARY_CURVE;

std::uint32_t elementBytesOf(const BinaryCurve& c) { return static_cast<std::uint32_t>((c.m + 7) / 8); }

void release(BinaryCurve* c) {
    if (c == nullptr) return;
    zi_gf2m_affine_point_free(c->g);
    zi_gf2m_work_free(&c->work);
    zi_gf2m_elem_free(&c->a);
    zi_gf2m_elem_free(&c->b);
    zi_mpa_free(&c->n);
    zi_ec_field_desc_clear(&c->field);
    Z_MEM* mem = c->mem;
    c->~ZI_EC_BINARY_CURVE();
    zi_mem_free_wipe(mem, c, sizeof *c);
}

[[nodiscard]] int statusCode(ZiStatus st) { return st == ZI_ST_OK ? 0 : st.number(); }

// Whether the coordinate bytes are all zero (a public point's x).
bool allZero(const std::uint8_t* bytes, std::uint32_t length) {
    std::uint8_t any = 0;
    for (std::uint32_t i = 0; i < length; ++i) any |= bytes[i];
    return any == 0;
}

// The curve point with x (from `xBytes`) whose y/x has bit 0 `yBit` (y = sqrt(b) when x = 0,
// and then only for bit 0), into p; 502 when there is none.
int decompress(BinaryCurve& c, const std::uint8_t* xBytes, int yBit, Z_GF2M_AFFINE_POINT* p) {
    const std::uint32_t l = elementBytesOf(c);
    if (yBit != 0 && allZero(xBytes, l)) return ZI_EC_ST_INVALID_POINT;
    Z_GF2M_ELEM x{};
    zi_gf2m_elem_init(c.mem, &x);
    ZiStatus st = zi_gf2m_elem_alloc(c.m, &x);
    if (st == ZI_ST_OK) st = zi_gf2m_elem_from_bytes(xBytes, l, &x);
    if (st == ZI_ST_OK) st = zi_gf2m_point_decompress(&x, yBit, &c.a, &c.b, &c.field, p);
    zi_gf2m_elem_free(&x);
    if (st == ZI_GF2M_ST_NO_MEMORY) return kNoMemory;
    return st == ZI_ST_OK ? 0 : ZI_EC_ST_INVALID_POINT;
}

// A hybrid point's y bit against its coordinates: the point decompressed from x with that bit
// must have the y given (a point off the curve has no such y either).
int checkHybridBit(BinaryCurve& c, const std::uint8_t* bytes, const Z_GF2M_AFFINE_POINT* p) {
    Z_GF2M_AFFINE_POINT* expected = nullptr;
    if (zi_gf2m_affine_point_new(c.mem, &expected) != ZI_ST_OK ||
        zi_gf2m_affine_point_alloc(c.m, expected) != ZI_ST_OK) {
        zi_gf2m_affine_point_free(expected);
        return kNoMemory;
    }
    int rc = decompress(c, bytes + 1, bytes[0] - kHybridEven, expected);
    if (rc == 0 && zi_gf2m_elem_cmp(&expected->y, &p->y) != ZI_ST_OK) rc = ZI_EC_ST_INVALID_POINT;
    zi_gf2m_affine_point_free(expected);
    return rc;
}

// A point from outside in any of the forms into a new affine point, checked whole: the length
// of its form, a hybrid point's y bit, coordinates in the field, on the curve and of an order
// dividing n; 502 otherwise.
int readPoint(BinaryCurve& c, const std::uint8_t* bytes, std::uint32_t length, Z_GF2M_AFFINE_POINT** out) {
    *out = nullptr;
    if (bytes == nullptr || length == 0) return ZI_EC_ST_INVALID_POINT;
    const std::uint8_t form = bytes[0];
    const bool compressed = form == kCompressedEven || form == kCompressedOdd;
    const bool hybrid = form == kHybridEven || form == kHybridOdd;
    const bool full = form == kUncompressed || hybrid;
    const std::uint32_t l = elementBytesOf(c);
    if (!(compressed && length == l + 1) && !(full && length == 2 * l + 1)) return ZI_EC_ST_INVALID_POINT;
    Z_GF2M_AFFINE_POINT* p = nullptr;
    if (zi_gf2m_affine_point_new(c.mem, &p) != ZI_ST_OK || zi_gf2m_affine_point_alloc(c.m, p) != ZI_ST_OK) {
        zi_gf2m_affine_point_free(p);
        return kNoMemory;
    }
    p->infinity = 0;
    int rc = 0;
    if (compressed) rc = decompress(c, bytes + 1, form - kCompressedEven, p);
    else if (zi_gf2m_affine_point_from_octets(bytes, p) != ZI_ST_OK) rc = ZI_EC_ST_INVALID_POINT;
    if (rc == 0 && hybrid) rc = checkHybridBit(c, bytes, p);
    if (rc == 0 && zi_gf2m_point_validate(c.work, &c.n, p) != ZI_ST_OK) rc = ZI_EC_ST_INVALID_POINT;
    if (rc != 0) {
        zi_gf2m_affine_point_free(p);
        return rc;
    }
    *out = p;
    return 0;
}

}  // namespace

namespace zi::ecc {

int binaryCurveNew(Z_MEM* mem, const BinaryCurveFields& f, ZI_EC_BINARY_CURVE** out) {
    *out = nullptr;
    if (f.orderLength == 0 || f.baseLength == 0) return ZI_EC_ST_WRONG_FIELD;
    void* block = nullptr;
    if (zi_mem_alloc_zero(mem, sizeof(BinaryCurve), &block) != 0 || block == nullptr) return kNoMemory;
    auto* c = new (block) ZI_EC_BINARY_CURVE{};
    c->mem = mem;
    zi_ec_field_desc_init(mem, &c->field);
    zi_gf2m_elem_init(mem, &c->a);
    zi_gf2m_elem_init(mem, &c->b);
    zi_mpa_init(mem, &c->n);
    ZiStatus st = zi_ec_field_desc_set(&c->field, f.fieldType, f.field, f.fieldLength, &c->m);
    if (st == ZI_ST_OK) st = zi_gf2m_elem_alloc(c->m, &c->a);
    if (st == ZI_ST_OK) st = zi_gf2m_elem_alloc(c->m, &c->b);
    if (st == ZI_ST_OK) st = zi_gf2m_elem_from_bytes(f.a, f.aLength, &c->a);
    if (st == ZI_ST_OK) st = zi_gf2m_elem_from_bytes(f.b, f.bLength, &c->b);
    if (st == ZI_ST_OK) {
        zi_gf2m_work_new(mem, &c->work);
        if (c->work == nullptr) st = ZI_EC_ST_NO_MEMORY;
    }
    if (st == ZI_ST_OK) st = zi_gf2m_work_setup(&c->a, &c->b, &c->field, c->work);
    if (st == ZI_ST_OK) st = zi_mpa_from_bytes(f.order, f.orderLength, &c->n);
    int rc = st == ZI_ST_OK ? 0 : ZI_EC_ST_WRONG_FIELD;
    if (rc == 0) rc = readPoint(*c, f.base, f.baseLength, &c->g);
    if (rc != 0) {
        release(c);
        return rc;
    }
    *out = c;
    return 0;
}

void binaryCurveFree(ZI_EC_BINARY_CURVE* curve) { release(curve); }

std::uint32_t binaryCurveElementBytes(const ZI_EC_BINARY_CURVE* curve) { return elementBytesOf(*curve); }

int binaryCurveValidate(ZI_EC_BINARY_CURVE* curve, const std::uint8_t* point, std::uint32_t length) {
    Z_GF2M_AFFINE_POINT* p = nullptr;
    const int rc = readPoint(*curve, point, length, &p);
    zi_gf2m_affine_point_free(p);
    return rc;
}

namespace {

// A fresh affine point for a result.
int newResult(BinaryCurve& c, Z_GF2M_AFFINE_POINT** out) {
    *out = nullptr;
    Z_GF2M_AFFINE_POINT* r = nullptr;
    if (zi_gf2m_affine_point_new(c.mem, &r) != ZI_ST_OK || zi_gf2m_affine_point_alloc(c.m, r) != ZI_ST_OK) {
        zi_gf2m_affine_point_free(r);
        return kNoMemory;
    }
    *out = r;
    return 0;
}

[[nodiscard]] int writeResult(Z_GF2M_AFFINE_POINT* r, std::uint8_t* out, std::uint32_t capacity,
                              std::uint32_t* outLength) {
    if (r->infinity) return ZI_EC_ST_POINT_AT_INFINITY;
    return statusCode(zi_gf2m_affine_point_to_octets(r, capacity, outLength, out));
}

// The scalar as a number; the caller frees it (wiped by the library).
int scalarNumber(Z_MEM* mem, const std::uint8_t* k, std::uint32_t kLength, Z_MPA_INT* out) {
    zi_mpa_init(mem, out);
    if (kLength == 0) return statusCode(zi_mpa_set_word(0, out));
    return zi_mpa_from_bytes(k, kLength, out) == ZI_ST_OK ? 0 : kNoMemory;
}

// A secret scalar as a number at the order's whole width: every byte is read and the top words
// stay as they are, zero or not (no leading zero dropped, no normalising), so the value leaves
// no trace in the steps. The ladder takes a number of that width as it is. A scalar longer
// than the order, which no draw makes, takes the plain conversion and the ladder's reduction.
int secretScalarNumber(BinaryCurve& c, const std::uint8_t* k, std::uint32_t kLength, Z_MPA_INT* out) {
    constexpr std::uint32_t kWordBytes = sizeof(std::uint64_t);
    constexpr std::uint32_t kByteBits = 8;
    const auto width = static_cast<std::uint32_t>((zi_mpa_num_bits(&c.n) + 7) / 8);
    if (kLength > width) return scalarNumber(c.mem, k, kLength, out);
    zi_mpa_init(c.mem, out);
    const auto words = static_cast<std::int32_t>((width + kWordBytes - 1) / kWordBytes);
    if (zi_mpa_ensure_words(words, out) != ZI_ST_OK) return kNoMemory;
    for (std::int32_t i = 0; i < words; ++i) out->words[i] = 0;
    for (std::uint32_t i = 0; i < kLength; ++i) {
        const std::uint32_t position = kLength - 1 - i;  // from the least significant byte
        out->words[position / kWordBytes] |= std::uint64_t{k[i]} << (kByteBits * (position % kWordBytes));
    }
    out->length = words;
    return 0;
}

}  // namespace

int binaryCurveMultiply(ZI_EC_BINARY_CURVE* curve, const std::uint8_t* k, std::uint32_t kLength,
                        const std::uint8_t* point, std::uint32_t pointLength, bool secret, std::uint8_t* out,
                        std::uint32_t capacity, std::uint32_t* outLength) {
    BinaryCurve& c = *curve;
    Z_GF2M_AFFINE_POINT* peer = nullptr;
    if (point != nullptr) {
        if (int rc = readPoint(c, point, pointLength, &peer)) return rc;
    }
    const Z_GF2M_AFFINE_POINT* p = peer != nullptr ? peer : c.g;
    Z_GF2M_AFFINE_POINT* r = nullptr;
    Z_MPA_INT scalar{};
    int rc = secret ? secretScalarNumber(c, k, kLength, &scalar) : scalarNumber(c.mem, k, kLength, &scalar);
    if (rc == 0) rc = newResult(c, &r);
    if (rc == 0) {
        rc = statusCode(secret ? zi_gf2m_scalar_mul_secret(c.work, p, &scalar, &c.n, r)
                               : zi_gf2m_scalar_mul(c.work, p, &scalar, r, nullptr, 0));
    }
    if (rc == 0) rc = writeResult(r, out, capacity, outLength);
    zi_mpa_free(&scalar);
    zi_gf2m_affine_point_free(r);
    zi_gf2m_affine_point_free(peer);
    return rc;
}

int binaryCurveTwoMultiply(ZI_EC_BINARY_CURVE* curve, const std::uint8_t* u1, std::uint32_t u1Length,
                           const std::uint8_t* u2, std::uint32_t u2Length, const std::uint8_t* q, std::uint32_t qLength,
                           const std::uint8_t* baseTable, std::uint32_t baseTableLength, const std::uint8_t* qTable,
                           std::uint32_t qTableLength, std::uint8_t* out, std::uint32_t capacity,
                           std::uint32_t* outLength) {
    BinaryCurve& c = *curve;
    Z_GF2M_AFFINE_POINT *qp = nullptr, *first = nullptr, *second = nullptr;
    Z_MPA_INT s1{}, s2{};
    int rc = readPoint(c, q, qLength, &qp);
    if (rc == 0) rc = scalarNumber(c.mem, u1, u1Length, &s1);
    if (rc == 0) rc = scalarNumber(c.mem, u2, u2Length, &s2);
    if (rc == 0) rc = newResult(c, &first);
    if (rc == 0) rc = newResult(c, &second);
    if (rc == 0) rc = statusCode(zi_gf2m_scalar_mul(c.work, c.g, &s1, first, baseTable, baseTable == nullptr ? 0 : baseTableLength));
    if (rc == 0)
        rc = statusCode(zi_gf2m_scalar_mul(c.work, qp, &s2, second, qTable, qTable == nullptr ? 0 : qTableLength));
    if (rc == 0) rc = statusCode(zi_gf2m_affine_add(c.work, first, second, first));
    if (rc == 0) rc = writeResult(first, out, capacity, outLength);
    zi_mpa_free(&s1);
    zi_mpa_free(&s2);
    zi_gf2m_affine_point_free(qp);
    zi_gf2m_affine_point_free(first);
    zi_gf2m_affine_point_free(second);
    return rc;
}

int binaryCurveBuildTable(ZI_EC_BINARY_CURVE* curve, const std::uint8_t* point, std::uint32_t pointLength,
                          std::uint32_t header, std::uint8_t* out, std::uint32_t capacity, std::uint32_t* outLength) {
    BinaryCurve& c = *curve;
    // The table builder reads the uncompressed form: a point given in another form is read
    // (and checked) first and written out again.
    std::uint8_t uncompressed[2 * 72 + 1];
    Z_GF2M_AFFINE_POINT* given = nullptr;
    if (point != nullptr) {
        if (int rc = readPoint(c, point, pointLength, &given)) return rc;
    }
    int rc = statusCode(zi_gf2m_affine_point_to_octets(given != nullptr ? given : c.g, sizeof uncompressed,
                                                       &pointLength, uncompressed));
    zi_gf2m_affine_point_free(given);
    if (rc != 0) return rc;
    std::size_t written = 0;
    rc = statusCode(zi_gf2m_precomp_build(c.work, &c.n, uncompressed, pointLength, header, out, capacity, &written));
    if (rc == 0) *outLength = static_cast<std::uint32_t>(written);
    return rc;
}

}  // namespace zi::ecc
