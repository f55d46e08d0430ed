#pragma once

// The curve method tables of prime curves: 42 function slots in a fixed order that mix plain
// number operations (math library A), field arithmetic modulo the curve prime and point
// operations on a curve work record. One table per NIST prime, with that prime's fast
// reduction and elements kept as they are, and one generic table in Montgomery form for every
// other prime. The point code calls the field slots only, so the same point code serves all
// six tables; the doubling term, the one part of a doubling that depends on the coefficient a,
// is chosen once per curve by slot 29.

#include "kernel/ecp/ecp_octets.h"

#include <cstddef>
#include <cstdint>

struct Z_ECP_WORK_RECORD;
struct Z_EC_METHOD_TABLE;

// The doubling term M of a Jacobian doubling (3X^2 + a Z^4 and its short forms) through the
// table's field slots, the record supplying p, m', a in field form and the scratch numbers.
// The third argument is unused (the term needs no Y).
using ZiEcpDblTerm = ZiStatus (*)(Z_ECP_WORK_RECORD* work, const Z_MPA_INT* x, const Z_MPA_INT* unused,
                                  const Z_MPA_INT* z, const Z_EC_METHOD_TABLE* table, Z_MPA_INT* out);

// The kinds slot 29 reports for the coefficient a.
inline constexpr std::int32_t kZiEcpAGeneral = -1;
inline constexpr std::int32_t kZiEcpAZero = 0;
inline constexpr std::int32_t kZiEcpAOne = 1;
inline constexpr std::int32_t kZiEcpAMinusThree = -3;

inline constexpr ZiStatus ZI_ECP_ST_WORK_EXISTS{2};      // slot 24: the output already holds a record
inline constexpr ZiStatus ZI_ECP_ST_NOT_PRIME_CURVE{2};  // slot 40
inline constexpr ZiStatus ZI_ECP_ST_BAD_FIELD_SIZE{12};  // slot 40: below 64 or above 521 bits
inline constexpr ZiStatus ZI_ECP_ST_NO_MEMORY{16};
inline constexpr ZiStatus ZI_ECP_ST_OTHER_POINT{1};  // slot 26: the second point is not the base point

// The work record of one curve: its field constants, its base point, the accumulator of the
// point slots and the doubling term chosen for its a. Made by slot 24, loaded by slot 26.
struct Z_ECP_WORK_RECORD {
    Z_MEM* memory;
    const Z_EC_METHOD_TABLE* table;
    std::uint32_t fieldBytes;      // n = ceil(bits / 8)
    std::uint32_t encodedBytes;    // 2n
    std::uint32_t accumulatorSet;  // 0: the accumulator is the point at infinity
    std::uint64_t nInv;            // -p^-1 mod 2^64 (generic table only)
    Z_MPA_INT p;
    Z_MPA_INT one;         // 1 in field form
    Z_MPA_INT gx, gy;      // the base point, field form
    Z_MPA_INT cx, cy;      // a second copy of it
    Z_MPA_INT nx, ny, nz;  // its negation (x, p - y, one)
    Z_MPA_INT x, y, z;     // the accumulator, Jacobian
    Z_MPA_INT a;           // a in field form, for a general a only
    Z_MPA_INT t[6];        // scratch
    std::int32_t aKind;
    ZiEcpDblTerm dblTerm;
};

// The slots in order; the point slots take Z_ECP_POINT records of affine points in field form.
struct Z_EC_METHOD_TABLE {
    void (*init)(Z_MEM* memory, Z_MPA_INT* a);                                                                 // 0
    void (*free)(Z_MPA_INT* a);                                                                                // 1
    ZiStatus (*fromBytes)(const std::uint8_t* bytes, std::uint32_t count, Z_MPA_INT* a);                       // 2
    ZiStatus (*toBytes)(const Z_MPA_INT* a, std::uint32_t size, std::uint32_t* outLength, std::uint8_t* out);  // 3
    ZiStatus (*copy)(const Z_MPA_INT* source, Z_MPA_INT* target);                                              // 4
    int (*cmp)(const Z_MPA_INT* a, const Z_MPA_INT* b);                                                        // 5
    int (*numBits)(const Z_MPA_INT* a);                                                                        // 6
    ZiStatus (*testBit)(std::int32_t bit, const Z_MPA_INT* a, int* out);                                       // 7
    ZiStatus (*rshift)(std::int32_t bits, Z_MPA_INT* a);                                                       // 8
    ZiStatus (*add)(const Z_MPA_INT* a, const Z_MPA_INT* b, Z_MPA_INT* r);                                     // 9
    ZiStatus (*addTo)(const Z_MPA_INT* a, Z_MPA_INT* r);                                                       // 10
    ZiStatus (*sub)(const Z_MPA_INT* a, const Z_MPA_INT* b, Z_MPA_INT* r);                                     // 11
    ZiStatus (*subFrom)(const Z_MPA_INT* a, Z_MPA_INT* r);                                                     // 12
    ZiStatus (*fieldPrepare)(const Z_MPA_INT* p, std::uint64_t* nInv);                                         // 13
    ZiStatus (*fieldIn)(const Z_MPA_INT* x, const Z_MPA_INT* p, Z_MPA_INT* r);                                 // 14
    ZiStatus (*fieldOut)(const Z_MPA_INT* x, const Z_MPA_INT* p, std::uint64_t nInv, Z_MPA_INT* r);            // 15
    ZiStatus (*fieldSqr)(const Z_MPA_INT* x, const Z_MPA_INT* p, std::uint64_t nInv, Z_MPA_INT* r);            // 16
    ZiStatus (*fieldMulPoint)(const Z_MPA_INT* x, const Z_MPA_INT* y, const Z_MPA_INT* p, std::uint64_t nInv,
                              Z_MPA_INT* r);                                                         // 17
    ZiStatus (*fieldMul)(const Z_MPA_INT* x, const Z_MPA_INT* y, const Z_MPA_INT* p, Z_MPA_INT* r);  // 18
    ZiStatus (*modMul)(const Z_MPA_INT* x, const Z_MPA_INT* y, const Z_MPA_INT* m, Z_MPA_INT* r);    // 19
    ZiStatus (*inverse)(const Z_MPA_INT* a, const Z_MPA_INT* m, Z_MPA_INT* r);                       // 20
    ZiStatus (*mod)(const Z_MPA_INT* a, const Z_MPA_INT* m, Z_MPA_INT* r);                           // 21
    ZiStatus (*fieldSub)(const Z_MPA_INT* x, const Z_MPA_INT* y, const Z_MPA_INT* p, Z_MPA_INT* r);  // 22
    ZiStatus (*fieldAdd)(const Z_MPA_INT* x, const Z_MPA_INT* y, const Z_MPA_INT* p, Z_MPA_INT* r);  // 23
    ZiStatus (*workNew)(Z_MEM* memory, const Z_EC_METHOD_TABLE* table, Z_ECP_WORK_RECORD** out);     // 24
    void (*workFree)(Z_ECP_WORK_RECORD* work);                                                       // 25
    // The curve's prime, its field size in bits, a, and its encoded base point (0x04, x, y);
    // a second encoded point, when given, must be the base point (1 otherwise).
    ZiStatus (*workSetup)(Z_ECP_WORK_RECORD* work, const std::uint8_t* p, std::uint32_t pLength, std::uint32_t bits,
                          const std::uint8_t* a, std::uint32_t aLength, const std::uint8_t* base,
                          std::uint32_t baseLength, const std::uint8_t* second, std::uint32_t secondLength);  // 26
    ZiStatus (*pointWriteAt)(void* unused, const Z_ECP_POINT* point, std::uint32_t end, std::uint32_t* outLength,
                             std::uint8_t* buffer, std::uint32_t xAt, std::uint32_t yAt);  // 27
    ZiStatus (*pointReadAt)(void* unused, const std::uint8_t* buffer, std::uint32_t end, std::uint32_t xAt,
                            std::uint32_t yAt, Z_ECP_POINT* point);  // 28
    ZiStatus (*classifyA)(const std::uint8_t* a, std::uint32_t aLength, const std::uint8_t* p, std::uint32_t pLength,
                          std::int32_t* kind, ZiEcpDblTerm* term);  // 29
    ZiStatus (*pointNew)(Z_MEM* memory, Z_ECP_POINT** out);         // 30
    void (*pointFree)(Z_ECP_POINT* point);                          // 31
    ZiStatus (*nothing)();                                          // 32
    ZiStatus (*pointDouble)(Z_ECP_WORK_RECORD* work);               // 33
    // The accumulator += (x, y, z); `affine` 1 when z is one, which saves its products.
    ZiStatus (*pointAdd)(Z_ECP_WORK_RECORD* work, const Z_MPA_INT* x, const Z_MPA_INT* y, const Z_MPA_INT* z,
                         int affine);  // 34
    // Affine points in field form: r = a + b.
    ZiStatus (*pointAddAffine)(Z_ECP_WORK_RECORD* work, const Z_ECP_POINT* a, const Z_ECP_POINT* b,
                               Z_ECP_POINT* r);                                                          // 35
    ZiStatus (*pointCopy)(const Z_ECP_POINT* source, Z_ECP_POINT* target);                               // 36
    ZiStatus (*pointCopySlot)(Z_ECP_WORK_RECORD* work, const Z_ECP_POINT* source, Z_ECP_POINT* target);  // 37
    ZiStatus (*toAffine)(Z_ECP_WORK_RECORD* work, Z_ECP_POINT* out);                                     // 38
    ZiStatus (*loadAffine)(Z_ECP_WORK_RECORD* work, const Z_ECP_POINT* in);                              // 39
    ZiStatus (*curveCheck)(std::int32_t fieldType, std::int32_t bits);                                   // 40
    const void* end;                                                                                     // 41: null
};

inline constexpr int kZiEcMethodSlots = 42;
static_assert(sizeof(Z_EC_METHOD_TABLE) == kZiEcMethodSlots * sizeof(void*), "one pointer per slot");

// The six tables.
extern const Z_EC_METHOD_TABLE kZiEcpMethodP192;
extern const Z_EC_METHOD_TABLE kZiEcpMethodP224;
extern const Z_EC_METHOD_TABLE kZiEcpMethodP256;
extern const Z_EC_METHOD_TABLE kZiEcpMethodP384;
extern const Z_EC_METHOD_TABLE kZiEcpMethodP521;
extern const Z_EC_METHOD_TABLE kZiEcpMethodGeneric;

// The doubling terms: 3X^2 + a Z^4, 3X^2, 3X^2 + Z^4 and 3(X + Z^2)(X - Z^2).
[[nodiscard]] ZiStatus zi_ecp_dbl_term_general(Z_ECP_WORK_RECORD* work, const Z_MPA_INT* x, const Z_MPA_INT* unused,
                                               const Z_MPA_INT* z, const Z_EC_METHOD_TABLE* table, Z_MPA_INT* out);
[[nodiscard]] ZiStatus zi_ecp_dbl_term_a0(Z_ECP_WORK_RECORD* work, const Z_MPA_INT* x, const Z_MPA_INT* unused,
                                          const Z_MPA_INT* z, const Z_EC_METHOD_TABLE* table, Z_MPA_INT* out);
[[nodiscard]] ZiStatus zi_ecp_dbl_term_a1(Z_ECP_WORK_RECORD* work, const Z_MPA_INT* x, const Z_MPA_INT* unused,
                                          const Z_MPA_INT* z, const Z_EC_METHOD_TABLE* table, Z_MPA_INT* out);
[[nodiscard]] ZiStatus zi_ecp_dbl_term_am3(Z_ECP_WORK_RECORD* work, const Z_MPA_INT* x, const Z_MPA_INT* unused,
                                           const Z_MPA_INT* z, const Z_EC_METHOD_TABLE* table, Z_MPA_INT* out);

// Slot 29 of the generic table: kind -1 with the general term by default; when every byte of
// a but the last is zero, that byte decides (0: kind 0, 1: kind 1, else the default); otherwise,
// when a and p are byte strings of one length and a = p - 3, kind -3. Always 0.
ZiStatus zi_ecp_dbl_term_select(const std::uint8_t* a, std::uint32_t aLength, const std::uint8_t* p,
                                std::uint32_t pLength, std::int32_t* kind, ZiEcpDblTerm* term);

// The point record helpers of slots 27, 28, 36, 37 and 30, 31.
// x as t - s bytes at offset s and y as e - t bytes at offset t; 268 when one does not fit.
[[nodiscard]] ZiStatus zi_ecp_point_write_at(void* unused, const Z_ECP_POINT* point, std::uint32_t end,
                                             std::uint32_t* outLength, std::uint8_t* buffer, std::uint32_t xAt,
                                             std::uint32_t yAt);
// x from bytes s .. t - 1, y from t .. e - 1; 258 for an empty range.
[[nodiscard]] ZiStatus zi_ecp_point_read_at(void* unused, const std::uint8_t* buffer, std::uint32_t end,
                                            std::uint32_t xAt, std::uint32_t yAt, Z_ECP_POINT* point);
[[nodiscard]] ZiStatus zi_ecp_point_copy(const Z_ECP_POINT* source, Z_ECP_POINT* target);
[[nodiscard]] ZiStatus zi_ecp_point_copy_slot(Z_ECP_WORK_RECORD* unused, const Z_ECP_POINT* source,
                                              Z_ECP_POINT* target);
// x and y of the source into Montgomery form modulo the record's prime; the flag is untouched.
[[nodiscard]] ZiStatus zi_ecp_point_to_mont(Z_ECP_WORK_RECORD* work, const Z_ECP_POINT* source, Z_ECP_POINT* target);
