#pragma once

// The field-arithmetic object of one binary field GF(2^m): its scratch buffers and tables,
// and the four operations through which curve code multiplies, squares, reduces and inverts
// without knowing the basis. The field descriptor (gf2m.h) makes one per curve context.
//
// In a polynomial basis f(z) is the reduction polynomial of degree m and r(z) = f(z) - z^m.
// The object owns scratch buffers that every operation overwrites: one object serves one
// operation at a time. Only the result of an operation is defined, not its timing: the
// multiply's work follows the bits of its first operand.

#include "kernel/gf2m/gf2m.h"

#include <cstdint>

inline constexpr std::int32_t ZI_GF2M_KIND_GENERAL = 0;
inline constexpr std::int32_t ZI_GF2M_KIND_TRINOMIAL = 1;
inline constexpr std::int32_t ZI_GF2M_KIND_NORMAL = 6;
inline constexpr std::int32_t ZI_GF2M_KIND_EMPTY = 7;
inline constexpr std::int32_t ZI_GF2M_KIND_PENTANOMIAL = 8;

inline constexpr int ZI_GF2M_SHIFTED_COPIES = 64;
inline constexpr int ZI_GF2M_WINDOW_VALUES = 16;  // entries per 4-bit reduction window

struct Z_GF2M_ARITH;
using ZiGf2mMultiply = ZiStatus (*)(Z_GF2M_ARITH*, const Z_GF2M_ELEM* a, const Z_GF2M_ELEM* b, Z_GF2M_ELEM* r);
using ZiGf2mSquare = ZiStatus (*)(Z_GF2M_ARITH*, const Z_GF2M_ELEM* a, Z_GF2M_ELEM* r);
using ZiGf2mReduce = void (*)(Z_GF2M_ARITH*);
using ZiGf2mInvert = ZiStatus (*)(Z_GF2M_ARITH*, const Z_GF2M_ELEM* a, Z_GF2M_ELEM* r);

struct Z_GF2M_ARITH {
    std::uint64_t* product;                          // 2 x ceil(m/64) words, reduced in place
    std::uint64_t* shifted[ZI_GF2M_SHIFTED_COPIES];  // copy j: the second multiplicand times z^j
    std::int32_t m;
    std::int32_t kind;
    std::int32_t k1;  // trinomial z^m + z^k1 + 1; pentanomial z^m + z^k1 + z^k2 + z + 1, k1 > k2
    std::int32_t k2;
    std::uint64_t* inv_a;  // 3 x (floor(m/64) + 1) + 1 words each (the almost-inverse)
    std::uint64_t* inv_b;
    std::uint64_t* inv_c;  // floor(m/64) + 1 words each
    std::uint64_t* inv_d;
    std::uint64_t* low_byte_table;  // pentanomials: 256 x (floor(m/64) + 2) words
    // Normal bases: the set-up's own data, and how it is released.
    void* normal;
    void (*normal_clear)(Z_GF2M_ARITH*);
    ZiGf2mMultiply multiply;
    ZiGf2mSquare square;
    ZiGf2mReduce reduce;
    ZiGf2mInvert invert;
    std::int32_t windows;        // general polynomials: J, the last 4-bit reduction window
    Z_GF2M_ELEM* window_table;   // (J + 1) x 16 elements
    Z_MEM* mem;
};

void zi_gf2m_arith_init(Z_MEM* mem, Z_GF2M_ARITH* a);
void zi_gf2m_arith_clear(Z_GF2M_ARITH* a);  // wipes and releases what the kind owns
// Fills a freshly initialised object from the descriptor's reduction polynomial: 1009 unless
// the descriptor holds one, 1001 when an allocation fails.
[[nodiscard]] ZiStatus zi_gf2m_arith_setup_poly(const Z_EC_FIELD_DESC* d, Z_GF2M_ARITH* a);
// Fills a freshly initialised object for the normal basis of degree m (the normal-basis code).
[[nodiscard]] ZiStatus zi_nb_setup(std::int32_t m, Z_GF2M_ARITH* a);

// The polynomial-basis operations (reached through the object's pointers).
ZiStatus zi_gf2m_mul(Z_GF2M_ARITH* o, const Z_GF2M_ELEM* a, const Z_GF2M_ELEM* b, Z_GF2M_ELEM* r);
// The same product on the processor's carry-less multiply, chosen at set-up where it exists;
// results identical, time independent of the operands' bits.
ZiStatus zi_gf2m_mul_clmul(Z_GF2M_ARITH* o, const Z_GF2M_ELEM* a, const Z_GF2M_ELEM* b, Z_GF2M_ELEM* r);
ZiStatus zi_gf2m_sqr(Z_GF2M_ARITH* o, const Z_GF2M_ELEM* a, Z_GF2M_ELEM* r);
void zi_gf2m_reduce_general(Z_GF2M_ARITH* o);
void zi_gf2m_reduce_tri_low(Z_GF2M_ARITH* o);
void zi_gf2m_reduce_tri_high(Z_GF2M_ARITH* o);
void zi_gf2m_reduce_penta_low(Z_GF2M_ARITH* o);
void zi_gf2m_reduce_penta_high(Z_GF2M_ARITH* o);
ZiStatus zi_gf2m_inv_tri(Z_GF2M_ARITH* o, const Z_GF2M_ELEM* a, Z_GF2M_ELEM* r);
ZiStatus zi_gf2m_inv_penta(Z_GF2M_ARITH* o, const Z_GF2M_ELEM* a, Z_GF2M_ELEM* r);
// a^-1 = a^(2^m - 2) by the Itoh-Tsujii chain over the object's multiply and square: any
// basis; 0 for 0.
ZiStatus zi_gf2m_inv_exp(Z_GF2M_ARITH* o, const Z_GF2M_ELEM* a, Z_GF2M_ELEM* r);
