#pragma once

// k P on a binary curve: the signed binary method (IEEE P1363, on h = 3k) in projective
// coordinates, the fixed-base methods over a precomputed table (kernel/ectable's format) in
// affine coordinates for trinomial and pentanomial fields and projective ones otherwise, the
// locator of tables inside stored key data, and the Montgomery ladder for secret scalars.
//
// All but the ladder branch on the scalar's bits: they are for public scalars (verification,
// the public-point check). Secret scalars take zi_gf2m_scalar_mul_secret.

#include "kernel/ec2m/ec2m.h"
#include "kernel/ectable/ectable.h"

#include <cstddef>
#include <cstdint>

// R = k P. With a table (at its header byte, tableLength bytes, a table of P) the fixed-base
// method, else the signed binary method. k = 0 and P at infinity give the point at infinity.
// ZI_EC_ST_BAD_TABLE for a header that is none of the four or a table too short for k;
// 1202 for a stored point that is not on the curve.
[[nodiscard]] ZiStatus zi_gf2m_scalar_mul(Z_GF2M_WORK* w, const Z_GF2M_AFFINE_POINT* p, const Z_MPA_INT* k,
                                          Z_GF2M_AFFINE_POINT* r, const std::uint8_t* table,
                                          std::size_t tableLength);
// R = k P (projective) for h = 3k of hBits bits; P finite.
[[nodiscard]] ZiStatus zi_gf2m_mul_signed_binary(Z_GF2M_WORK* w, const Z_GF2M_AFFINE_POINT* p, const Z_MPA_INT* k,
                                                 const Z_MPA_INT* h, std::int32_t hBits, Z_GF2M_POINT* r);
[[nodiscard]] ZiStatus zi_gf2m_mul_table_affine(Z_GF2M_WORK* w, const Z_MPA_INT* k, Z_GF2M_AFFINE_POINT* r,
                                                const std::uint8_t* table, std::size_t tableLength);
[[nodiscard]] ZiStatus zi_gf2m_mul_table_proj(Z_GF2M_WORK* w, const Z_MPA_INT* k, Z_GF2M_POINT* r,
                                              const std::uint8_t* table, std::size_t tableLength);

// R = k P for a secret k below the order n of P (a larger k is first reduced modulo n): the
// Lopez-Dahab Montgomery ladder over bits(n) + 1 bits of k + n or k + 2n, with constant-time
// field operations and swaps chosen by masks, then y recovered from P. The steps taken depend
// only on n and the field, not on k's bits or length (a k at or above n, which callers do not
// pass, is reduced first and takes longer). The result equals zi_gf2m_scalar_mul's, in either
// basis.
[[nodiscard]] ZiStatus zi_gf2m_scalar_mul_secret(Z_GF2M_WORK* w, const Z_GF2M_AFFINE_POINT* p, const Z_MPA_INT* k,
                                                 const Z_MPA_INT* n, Z_GF2M_AFFINE_POINT* r);

// Builds the table of an encoded point (04 || x || y, on the curve) for the header 4, 16, 32 or
// 64 and the order n: the shared builder over this curve's points (kernel/ectable).
[[nodiscard]] ZiStatus zi_gf2m_precomp_build(Z_GF2M_WORK* w, const Z_MPA_INT* order, const std::uint8_t* point,
                                             std::size_t pointLength, std::uint32_t header, std::uint8_t* out,
                                             std::size_t capacity, std::size_t* outLength);

// What the table locator needs of a curve record.
struct Z_EC_PRECOMP_CURVE {
    std::uint32_t fieldBits;    // m
    std::uint32_t orderBits;    // bits of the order n
    const std::uint8_t* stored; // the stored table (kind byte first), or null
    std::size_t storedLength;
};
inline constexpr int ZI_EC_PRECOMP_BASE = 1;
inline constexpr int ZI_EC_PRECOMP_PUBLIC = 2;

// The base point's table (which = 1) or the public point's (2) inside the stored table or the
// caller's buffer (both start with the kind byte 1 or 2), at its header byte; null when neither
// holds one or it does not fit its buffer. *tableLength gets the bytes from there to the
// buffer's end.
const std::uint8_t* zi_ec_precomp_locate(const Z_EC_PRECOMP_CURVE* curve, const std::uint8_t* buffer,
                                         std::size_t bufferLength, int which, std::size_t* tableLength);
