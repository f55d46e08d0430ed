#pragma once

// k x P on P-256, P-384 and P-521 for a fixed point P whose multiples sit in a constant
// table: projective points in Jacobian coordinates (a = -3), their addition, doubling and
// conversion to affine form, the curve context that binds a prime and a table, the six tables
// (each curve's base point G and the elliptic-curve generator's point Q), and the signed-digit
// fixed-point multiplication over them.

#include "kernel/nist/nist_field.h"

#include <cstdint>

struct Z_MEM;

struct Z_MPB_POINT {
    Z_MPB_INT X, Y, Z;
    std::int32_t infinity;  // 1: the point at infinity (coordinates meaningless)
};

void zi_mpb_point_init(Z_MPB_POINT* p, Z_MEM* mem);
void zi_mpb_point_clear(Z_MPB_POINT* p, std::uint32_t flags);

struct Z_NIST_TABLE_STATE;
struct Z_NIST_CURVE_CTX;
using ZiNistFixedPointFn = ZiStatus (*)(Z_MPB_POINT* r, const Z_MPB_INT* k, const Z_MPB_POINT* ignored,
                                        Z_NIST_CURVE_CTX* c);

inline constexpr std::uint32_t ZI_NIST_CURVE_HEAP = 0x2;

struct Z_NIST_CURVE_CTX {
    Z_MEM* mem;
    Z_MPB_INT prime;
    std::int32_t bits, words, bytes;
    const Z_NIST_FIELD_METHOD* method;
    Z_MPB_CTX ctx;
    ZiStatus saved;
    std::uint32_t flags;
    ZiNistFixedPointFn fixedPoint;
    Z_NIST_TABLE_STATE* table;
};

struct Z_NIST_POINT_TABLE {
    ZiNistFixedPointFn fixedPoint;
    const std::uint8_t* (*bytes)();  // the table bytes, made once at first use
    std::uint32_t length;
};

[[nodiscard]] ZiStatus zi_nist_curve_new(Z_NIST_CURVE_CTX** out, Z_MEM* mem);
void zi_nist_curve_free(Z_NIST_CURVE_CTX* c);
[[nodiscard]] ZiStatus zi_nist_ec_load_point(Z_NIST_CURVE_CTX* c, const Z_NIST_POINT_TABLE* table);

const Z_NIST_POINT_TABLE* zi_nist_p256_table_p();
const Z_NIST_POINT_TABLE* zi_nist_p256_table_q();
const Z_NIST_POINT_TABLE* zi_nist_p384_table_p();
const Z_NIST_POINT_TABLE* zi_nist_p384_table_q();
const Z_NIST_POINT_TABLE* zi_nist_p521_table_p();
const Z_NIST_POINT_TABLE* zi_nist_p521_table_q();

// The six curve set-ups of the random generator: the prime's modulus set-up, then the table.
[[nodiscard]] ZiStatus zi_nist_p256_setup_p(Z_NIST_CURVE_CTX* c);
[[nodiscard]] ZiStatus zi_nist_p256_setup_q(Z_NIST_CURVE_CTX* c);
[[nodiscard]] ZiStatus zi_nist_p384_setup_p(Z_NIST_CURVE_CTX* c);
[[nodiscard]] ZiStatus zi_nist_p384_setup_q(Z_NIST_CURVE_CTX* c);
[[nodiscard]] ZiStatus zi_nist_p521_setup_p(Z_NIST_CURVE_CTX* c);
[[nodiscard]] ZiStatus zi_nist_p521_setup_q(Z_NIST_CURVE_CTX* c);

// k x P for the bound table's P: zero (or a given base at infinity) gives infinity (0, 0, 1).
[[nodiscard]] ZiStatus zi_nist_point_mul(Z_MPB_POINT* r, const Z_MPB_INT* k, const Z_MPB_POINT* base,
                                         Z_NIST_CURVE_CTX* c);
[[nodiscard]] ZiStatus zi_nist_fixed_point_mul(Z_MPB_POINT* r, const Z_MPB_INT* k, const Z_MPB_POINT* ignored,
                                               Z_NIST_CURVE_CTX* c);
[[nodiscard]] ZiStatus zi_nist_point_add(Z_MPB_POINT* p, const Z_MPB_POINT* q, Z_NIST_CURVE_CTX* c);
[[nodiscard]] ZiStatus zi_nist_point_double(Z_MPB_POINT* p, Z_NIST_CURVE_CTX* c);
[[nodiscard]] ZiStatus zi_nist_point_to_affine(Z_MPB_POINT* p, Z_NIST_CURVE_CTX* c);

// The table layout of a curve (for the tests that re-verify entries).
inline constexpr int ZI_NIST_TABLE_HEADER = 2;
std::int32_t zi_nist_table_window(const Z_NIST_POINT_TABLE* table);   // w
std::int32_t zi_nist_table_entries(const Z_NIST_POINT_TABLE* table);  // E
const std::uint8_t* zi_nist_table_multiples(int w);                   // m_e, E of them
