#pragma once

// Points of a binary curve y^2 + xy = x^3 + ax^2 + b over GF(2^m): affine points and the
// projective points of the (x = X/Z^2, y = Y/Z^3) coordinates, their byte forms, the curve's
// work record, the group law, the public-point check, decompression and random points.
//
// The work record holds the curve's coefficients, its field arithmetic (owned by the field
// descriptor it came from) and the temporaries every addition and doubling reuses: one record
// serves one operation at a time. Every element and record is wiped before it is released.

#include "kernel/gf2m/gf2m.h"
#include "kernel/gf2m/gf2m_arith.h"
#include "kernel/mpa/mpa.h"
#include "ZEL/Scoped.h"

#include <cstddef>
#include <cstdint>

struct Z_MEM;

inline constexpr ZiStatus ZI_EC2M_ST_BAD_POINT{1202};  // not on the curve, or not of order dividing n
inline constexpr ZiStatus ZI_EC2M_ST_NO_POINT{1204};   // no curve point has this x

struct Z_GF2M_AFFINE_POINT {
    std::int32_t infinity;  // 1: the point at infinity (x and y mean nothing)
    Z_GF2M_ELEM x;
    Z_GF2M_ELEM y;
    Z_MEM* mem;
};

// Z = 0 marks the point at infinity; this code writes it as (1, 1, 0).
struct Z_GF2M_POINT {
    Z_GF2M_ELEM x;
    Z_GF2M_ELEM y;
    Z_GF2M_ELEM z;
    Z_MEM* mem;
};

inline constexpr int ZI_GF2M_WORK_TEMPS = 9;

struct Z_GF2M_WORK {
    Z_GF2M_ARITH* arith;  // owned by the field descriptor
    Z_GF2M_ELEM* a;       // owned copies of the coefficients
    Z_GF2M_ELEM* b;
    Z_GF2M_ELEM c;  // b^(2^(m-2)): c^4 = b
    Z_GF2M_ELEM t[ZI_GF2M_WORK_TEMPS];
    std::int32_t a_nonzero;
    Z_MEM* mem;
};

// ---- records and byte forms -------------------------------------------------------------------

// 1001 when *out already holds a point or the allocation fails.
[[nodiscard]] ZiStatus zi_gf2m_affine_point_new(Z_MEM* mem, Z_GF2M_AFFINE_POINT** out);
void zi_gf2m_affine_point_free(Z_GF2M_AFFINE_POINT* p);  // ignores null
ZEL_DELETER(Z_GF2M_AFFINE_POINT, zi_gf2m_affine_point_free);
[[nodiscard]] ZiStatus zi_gf2m_affine_point_alloc(std::int32_t bits, Z_GF2M_AFFINE_POINT* p);
// Both coordinates with the degree of the holder's arithmetic object; 1001 for a null holder.
[[nodiscard]] ZiStatus zi_gf2m_affine_point_alloc_for(Z_GF2M_AFFINE_POINT* p, Z_GF2M_ARITH* const* holder);
[[nodiscard]] ZiStatus zi_gf2m_affine_point_copy(const Z_GF2M_AFFINE_POINT* source, Z_GF2M_AFFINE_POINT* target);
[[nodiscard]] ZiStatus zi_gf2m_affine_point_copy_ctx(void* ctx, const Z_GF2M_AFFINE_POINT* source,
                                                     Z_GF2M_AFFINE_POINT* target);
// 04 || x || y, 1 + 2 ceil(m/8) bytes; 1008 when a coordinate does not fit.
[[nodiscard]] ZiStatus zi_gf2m_affine_point_to_octets(Z_GF2M_AFFINE_POINT* p, std::uint32_t size,
                                                      std::uint32_t* outLength, std::uint8_t* buffer);
// x from data + 1, y from data + 1 + ceil(m/8); the caller has checked the leading byte and
// that 1 + 2 ceil(m/8) bytes are there.
[[nodiscard]] ZiStatus zi_gf2m_affine_point_from_octets(const std::uint8_t* data, Z_GF2M_AFFINE_POINT* p);
// x from [xStart, yStart), y from [yStart, end).
[[nodiscard]] ZiStatus zi_gf2m_affine_point_from_ranges(void* ctx, const std::uint8_t* data, const std::uint8_t* end,
                                                        const std::uint8_t* xStart, const std::uint8_t* yStart,
                                                        Z_GF2M_AFFINE_POINT* p);
// x at xOffset (room up to yOffset), y at yOffset (room up to end).
[[nodiscard]] ZiStatus zi_gf2m_affine_point_to_ranges(void* ctx, Z_GF2M_AFFINE_POINT* p, const std::uint8_t* end,
                                                      std::uint32_t* outLength, std::uint8_t* buffer,
                                                      std::uint32_t xOffset, std::uint32_t yOffset);

void zi_gf2m_point_init(Z_MEM* mem, Z_GF2M_POINT* p);
void zi_gf2m_point_free(Z_GF2M_POINT* p);
ZEL_VALUE_INIT(Z_GF2M_POINT, zi_gf2m_point_init);
ZEL_VALUE_RELEASE(Z_GF2M_POINT, zi_gf2m_point_free);
[[nodiscard]] ZiStatus zi_gf2m_point_alloc(std::int32_t bits, Z_GF2M_POINT* p);

// ---- the work record ---------------------------------------------------------------------------

// *out is null when the record cannot be allocated.
void zi_gf2m_work_new(Z_MEM* mem, Z_GF2M_WORK** out);
void zi_gf2m_work_free(Z_GF2M_WORK** holder);
ZEL_DELETER(Z_GF2M_WORK, [](Z_GF2M_WORK* work) { zi_gf2m_work_free(&work); });
// The curve y^2 + xy = x^3 + ax^2 + b over the descriptor's field.
[[nodiscard]] ZiStatus zi_gf2m_work_setup(const Z_GF2M_ELEM* a, const Z_GF2M_ELEM* b, Z_EC_FIELD_DESC* field,
                                          Z_GF2M_WORK* work);

// ---- the group law ------------------------------------------------------------------------------

// Each may write its result into an operand.
[[nodiscard]] ZiStatus zi_gf2m_affine_add(Z_GF2M_WORK* w, const Z_GF2M_AFFINE_POINT* p,
                                          const Z_GF2M_AFFINE_POINT* q, Z_GF2M_AFFINE_POINT* r);
[[nodiscard]] ZiStatus zi_gf2m_affine_double(Z_GF2M_WORK* w, const Z_GF2M_AFFINE_POINT* p, Z_GF2M_AFFINE_POINT* r);
[[nodiscard]] ZiStatus zi_gf2m_proj_double(Z_GF2M_WORK* w, const Z_GF2M_POINT* p, Z_GF2M_POINT* r);
[[nodiscard]] ZiStatus zi_gf2m_proj_add_mixed(Z_GF2M_WORK* w, const Z_GF2M_POINT* p, const Z_GF2M_POINT* q,
                                              Z_GF2M_POINT* r);

// ---- checks and made points ---------------------------------------------------------------------

// 0 when Q is a finite point on the curve, with coordinates in the field, whose order divides n;
// else 1202.
[[nodiscard]] ZiStatus zi_gf2m_point_validate(Z_GF2M_WORK* w, const Z_MPA_INT* n, const Z_GF2M_AFFINE_POINT* q);
// The curve point with this x whose y/x has the given bit 0 (y = sqrt(b) for x = 0); 1204 when
// there is none. Even degrees solve the quadratic with draws from fresh system randomness
// (10001 when the system gives none); the point found does not depend on them.
[[nodiscard]] ZiStatus zi_gf2m_point_decompress(const Z_GF2M_ELEM* x, int yBit, const Z_GF2M_ELEM* a,
                                                const Z_GF2M_ELEM* b, Z_EC_FIELD_DESC* field,
                                                Z_GF2M_AFFINE_POINT* out);

// The random source of random points: fills `length` bytes; a non-zero answer stops the draw.
using ZiGf2mRandom = int (*)(void* context, std::uint8_t* out, std::size_t length);
// A random curve point; 1204 after 64 draws without one.
[[nodiscard]] ZiStatus zi_gf2m_point_random(const Z_GF2M_ELEM* a, const Z_GF2M_ELEM* b, Z_EC_FIELD_DESC* field,
                                            ZiGf2mRandom random, void* randomContext, Z_GF2M_AFFINE_POINT* out);
