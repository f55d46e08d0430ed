// Binary curves over a polynomial or a normal basis for the curve operations, on the binary-curve kernel.

#include "ecc/ec_binary_curve.h"

#include "base/mem.h"
#include "ecc/ec_status.h"
#include "kernel/ec2m/ec2m.h"
#include "kernel/ec2m/ec2m_mul.h"

#include <new>

namespace {

constexpr std::uint8_t kUncompressed = 0x04;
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

// An uncompressed point from outside into a new affine point, checked whole; 502 otherwise.
int readPoint(BinaryCurve& c, const std::uint8_t* bytes, std::uint32_t length, Z_GF2M_AFFINE_POINT** out) {
    *out = nullptr;
    if (bytes == nullptr || length != 2 * elementBytesOf(c) + 1 || bytes[0] != kUncompressed) {
        return ZI_EC_ST_INVALID_POINT;
    }
    Z_GF2M_AFFINE_POINT* p = nullptr;
    if (zi_gf2m_affine_point_new(c.mem, &p) != ZI_ST_OK || zi_gf2m_affine_point_alloc(c.m, p) != ZI_ST_OK) {
        zi_gf2m_affine_point_free(p);
        return kNoMemory;
    }
    p->infinity = 0;
    if (zi_gf2m_affine_point_from_octets(bytes, p) != ZI_ST_OK || zi_gf2m_point_validate(c.work, &c.n, p) != ZI_ST_OK) {
        zi_gf2m_affine_point_free(p);
        return ZI_EC_ST_INVALID_POINT;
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
    int rc = scalarNumber(c.mem, k, kLength, &scalar);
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
    std::uint8_t g[2 * 72 + 1];
    if (point == nullptr) {
        if (int rc = statusCode(zi_gf2m_affine_point_to_octets(c.g, sizeof g, &pointLength, g))) return rc;
        point = g;
    }
    std::size_t written = 0;
    const int rc = statusCode(zi_gf2m_precomp_build(c.work, &c.n, point, pointLength, header, out, capacity, &written));
    if (rc == 0) *outLength = static_cast<std::uint32_t>(written);
    return rc;
}

}  // namespace zi::ecc
