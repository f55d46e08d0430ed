// The table builder on binary curves: the shared builder over this curve's affine points.

#include "kernel/ec2m/ec2m_mul.h"

#include "kernel/ec2m/ec2m_field_ops.h"

namespace {

constexpr std::uint8_t kUncompressed = 0x04;

Z_GF2M_WORK* workOf(void* curve) { return static_cast<Z_GF2M_WORK*>(curve); }

ZiStatus pointNew(void* curve, void** point) {
    Z_GF2M_WORK* w = workOf(curve);
    Z_GF2M_AFFINE_POINT* p = nullptr;
    if (ZiStatus rc = zi_gf2m_affine_point_new(w->mem, &p)) return rc;
    *point = p;
    return zi_gf2m_affine_point_alloc(w->arith->m, p);
}

void pointFree(void*, void* point) { zi_gf2m_affine_point_free(static_cast<Z_GF2M_AFFINE_POINT*>(point)); }

// 04 || x || y of a point on the curve, coordinates in the field.
ZiStatus decode(void* curve, const std::uint8_t* bytes, std::size_t length, void* point) {
    Z_GF2M_WORK* w = workOf(curve);
    auto* p = static_cast<Z_GF2M_AFFINE_POINT*>(point);
    const auto coordinate = static_cast<std::size_t>(zi_gf2m_bytes_for_bits(w->arith->m));
    if (length != 1 + 2 * coordinate || bytes[0] != kUncompressed) return ZI_EC2M_ST_BAD_POINT;
    if (ZiStatus rc = zi_gf2m_affine_point_from_octets(bytes, p)) return rc;
    p->infinity = 0;
    if (!zi::ec2m::elemInField(&p->x) || !zi::ec2m::elemInField(&p->y)) return ZI_EC2M_ST_BAD_POINT;
    bool onCurve = false;
    if (ZiStatus rc = zi::ec2m::pointOnCurve(w, p, &onCurve)) return rc;
    return onCurve ? ZI_ST_OK : ZI_EC2M_ST_BAD_POINT;
}

ZiStatus copy(void*, const void* source, void* target) {
    return zi_gf2m_affine_point_copy(static_cast<const Z_GF2M_AFFINE_POINT*>(source),
                                     static_cast<Z_GF2M_AFFINE_POINT*>(target));
}

ZiStatus add(void* curve, const void* a, const void* b, void* r) {
    return zi_gf2m_affine_add(workOf(curve), static_cast<const Z_GF2M_AFFINE_POINT*>(a),
                              static_cast<const Z_GF2M_AFFINE_POINT*>(b), static_cast<Z_GF2M_AFFINE_POINT*>(r));
}

ZiStatus dbl(void* curve, const void* a, void* r) {
    return zi_gf2m_affine_double(workOf(curve), static_cast<const Z_GF2M_AFFINE_POINT*>(a),
                                 static_cast<Z_GF2M_AFFINE_POINT*>(r));
}

ZiStatus writeAffine(void*, const void* point, std::uint32_t coordinateBytes, std::uint8_t* out) {
    auto* p = const_cast<Z_GF2M_AFFINE_POINT*>(static_cast<const Z_GF2M_AFFINE_POINT*>(point));
    if (p->infinity) return ZI_EC2M_ST_BAD_POINT;  // a table holds finite points only
    std::uint32_t length = 0;
    if (ZiStatus rc = zi_gf2m_elem_to_bytes(&p->x, coordinateBytes, &length, out)) return rc;
    return zi_gf2m_elem_to_bytes(&p->y, coordinateBytes, &length, out + coordinateBytes);
}

const Z_EC_POINT_OPS kOps = {pointNew, pointFree, decode, copy, add, dbl, writeAffine};

}  // namespace

ZiStatus zi_gf2m_precomp_build(Z_GF2M_WORK* w, const Z_MPA_INT* order, const std::uint8_t* point,
                               std::size_t pointLength, std::uint32_t header, std::uint8_t* out,
                               std::size_t capacity, std::size_t* outLength) {
    return zi_ec_precomp_build(w, &kOps, order, static_cast<std::uint32_t>(w->arith->m), point, pointLength, header,
                               out, capacity, outLength);
}
