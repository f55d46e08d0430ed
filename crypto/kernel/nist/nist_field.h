#pragma once

// Arithmetic in the fields of the NIST primes P-256, P-384 and P-521: the fast reductions of
// the generalized-Mersenne primes, word-level helpers (adding and subtracting p, shifts), and
// field operations on library-B numbers of a curve context, each recorded in a constant field
// method per prime. The only users are the curve contexts of the elliptic-curve random
// generator (nist_curve.h).

#include "kernel/mpb/mpb.h"

#include <cstdint>

struct Z_NIST_CURVE_CTX;
struct Z_MPB_POINT;

struct Z_NIST_PRIME {
    const std::uint8_t* bytes;  // big-endian
    std::uint32_t length;
};

using ZiNistReduce = void (*)(ZiWord* r, ZiWord* t, const ZiWord* prime, int n, int bits);
using ZiNistAddWords = ZiWord (*)(ZiWord* r, const ZiWord* a, const ZiWord* b, int n);
using ZiNistInPlace = ZiWord (*)(ZiWord* x);
using ZiNistShift = ZiWord (*)(ZiWord* r, const ZiWord* x);

struct Z_NIST_FIELD_METHOD {
    const char* name;
    ZiStatus (*pointAdd)(Z_MPB_POINT* p, const Z_MPB_POINT* q, Z_NIST_CURVE_CTX* c);
    ZiStatus (*pointDouble)(Z_MPB_POINT* p, Z_NIST_CURVE_CTX* c);
    ZiStatus (*toAffine)(Z_MPB_POINT* p, Z_NIST_CURVE_CTX* c);
    ZiStatus (*multiply)(Z_MPB_INT* r, const Z_MPB_INT* a, const Z_MPB_INT* b, const Z_MPB_INT* p, Z_NIST_CURVE_CTX* c);
    ZiStatus (*square)(Z_MPB_INT* r, const Z_MPB_INT* a, const Z_MPB_INT* p, Z_NIST_CURVE_CTX* c);
    ZiStatus (*inverse)(Z_MPB_INT* r, const Z_MPB_INT* a, const Z_MPB_INT* p, Z_MPB_CTX* ctx, int n);
    ZiNistReduce reduce;
    ZiNistAddWords addWords;
    ZiNistAddWords subWords;
    void (*mulKernel)(ZiWord* r, const ZiWord* a, const ZiWord* b, int n);
    void (*sqrKernel)(ZiWord* r, const ZiWord* a, int n);
    ZiNistInPlace addP;
    ZiNistInPlace subP;
    ZiNistShift shl1;
    ZiNistShift shl2;
};

const Z_NIST_FIELD_METHOD* zi_nist_p256_method();
const Z_NIST_FIELD_METHOD* zi_nist_p384_method();
const Z_NIST_FIELD_METHOD* zi_nist_p521_method();
const Z_NIST_PRIME* zi_nist_p256_prime();
const Z_NIST_PRIME* zi_nist_p384_prime();
const Z_NIST_PRIME* zi_nist_p521_prime();

// Load the prime into the context and record its lengths and the method; the saved status.
[[nodiscard]] ZiStatus zi_nist_p256_modulus_setup(Z_NIST_CURVE_CTX* c, const Z_NIST_FIELD_METHOD* method);
[[nodiscard]] ZiStatus zi_nist_p384_modulus_setup(Z_NIST_CURVE_CTX* c, const Z_NIST_FIELD_METHOD* method);
[[nodiscard]] ZiStatus zi_nist_p521_modulus_setup(Z_NIST_CURVE_CTX* c, const Z_NIST_FIELD_METHOD* method);

// ---- word-level slots (no status; least significant word first) ------------------------------

// r = t mod p for t of 2n words; P-256 and P-384 may have r = t; P-521 reduces t in place.
void zi_nist_p256_reduce(ZiWord* r, ZiWord* t, const ZiWord* prime, int n, int bits);
void zi_nist_p384_reduce(ZiWord* r, ZiWord* t, const ZiWord* prime, int n, int bits);
void zi_nist_p521_reduce(ZiWord* r, ZiWord* t, const ZiWord* prime, int n, int bits);
ZiWord zi_nist_p256_add_p(ZiWord* x);
ZiWord zi_nist_p384_add_p(ZiWord* x);
ZiWord zi_nist_p521_add_p(ZiWord* x);
ZiWord zi_nist_p256_sub_p(ZiWord* x);
ZiWord zi_nist_p384_sub_p(ZiWord* x);
ZiWord zi_nist_p521_sub_p(ZiWord* x);
ZiWord zi_nist_p256_shl1(ZiWord* r, const ZiWord* x);
ZiWord zi_nist_p384_shl1(ZiWord* r, const ZiWord* x);
ZiWord zi_nist_p521_shl1(ZiWord* r, const ZiWord* x);
ZiWord zi_nist_p256_shl2(ZiWord* r, const ZiWord* x);
ZiWord zi_nist_p384_shl2(ZiWord* r, const ZiWord* x);
ZiWord zi_nist_p521_shl2(ZiWord* r, const ZiWord* x);
// Over 9 words, the top word cut to 9 bits; the bits above bit 521, or the borrow.
ZiWord zi_nist_p521_add_words(ZiWord* r, const ZiWord* a, const ZiWord* b, int n);
ZiWord zi_nist_p521_sub_words(ZiWord* r, const ZiWord* a, const ZiWord* b, int n);

// ---- field operations: the context's saved status first; r normalised and below p -------------

[[nodiscard]] ZiStatus zi_nist_field_add(Z_MPB_INT* r, const Z_MPB_INT* a, const Z_MPB_INT* b, const Z_MPB_INT* p,
                                         Z_NIST_CURVE_CTX* c);
[[nodiscard]] ZiStatus zi_nist_field_sub(Z_MPB_INT* r, const Z_MPB_INT* a, const Z_MPB_INT* b, const Z_MPB_INT* p,
                                         Z_NIST_CURVE_CTX* c);
[[nodiscard]] ZiStatus zi_nist_field_dbl(Z_MPB_INT* r, const Z_MPB_INT* a, const Z_MPB_INT* p, Z_NIST_CURVE_CTX* c);
[[nodiscard]] ZiStatus zi_nist_field_quad(Z_MPB_INT* r, const Z_MPB_INT* a, const Z_MPB_INT* p, Z_NIST_CURVE_CTX* c);
[[nodiscard]] ZiStatus zi_nist_field_dec(Z_MPB_INT* x, const Z_MPB_INT* p, Z_NIST_CURVE_CTX* c);
[[nodiscard]] ZiStatus zi_nist_field_mul(Z_MPB_INT* r, const Z_MPB_INT* a, const Z_MPB_INT* b, const Z_MPB_INT* p,
                                         Z_NIST_CURVE_CTX* c);
[[nodiscard]] ZiStatus zi_nist_field_sqr(Z_MPB_INT* r, const Z_MPB_INT* a, const Z_MPB_INT* p, Z_NIST_CURVE_CTX* c);
// Extended Euclid: 10008 for a = 0 (or a and p both even), 10003 when temporaries fail.
[[nodiscard]] ZiStatus zi_nist_field_inverse(Z_MPB_INT* r, const Z_MPB_INT* a, const Z_MPB_INT* p, Z_MPB_CTX* ctx,
                                             int n);
[[nodiscard]] ZiStatus zi_nist_field_invert(Z_MPB_INT* r, const Z_MPB_INT* a, const Z_MPB_INT* p, Z_MPB_CTX* ctx, int n,
                                            Z_NIST_CURVE_CTX* c);
// Quotient and remainder of the magnitudes (either may be null); 10007 for d = 0.
[[nodiscard]] ZiStatus zi_mpb_divmod(Z_MPB_INT* q, Z_MPB_INT* r, const Z_MPB_INT* a, const Z_MPB_INT* d,
                                     Z_MPB_CTX* ctx);
// Zero-fills the number's words up to its capacity; used length and sign 0.
void zi_mpb_wipe(Z_MPB_INT* a);
