#pragma once

// Number theory on library-A numbers for the prime-curve code: small modular word operations,
// square roots modulo an odd prime and modulo 2^a, the Lucas sequence, and polynomials over
// GF(p) with the operations that find a factor of a given degree (Cantor-Zassenhaus).

#include "kernel/mpa/cancel.h"
#include "kernel/mpa/mpa_generic.h"

#include <cstdint>

struct Z_SEEDGEN;

// A polynomial over GF(p): coefficient i at index i, each reduced modulo p. The zero
// polynomial is degree 0 with coefficient 0.
template <class N>
struct ZiFpolyOf {
    std::int32_t capacity;  // coefficient numbers allocated
    std::int32_t degree;    // index of the leading coefficient
    N* coeffs;
    Z_MEM* mem;
};
using Z_FPOLY = ZiFpolyOf<Z_MPA_INT>;
using Z_FPOLY32 = ZiFpolyOf<Z_MPA_INT32>;

namespace zi::mpa {

template <class N>
ZiStatus modAddWord(WordOf<N> w, const N* p, N* x);
template <class N>
ZiStatus modSubWord(WordOf<N> w, const N* p, N* x);
template <class N>
ZiStatus modNeg(const N* x, const N* p, N* r);
template <class N>
ZiStatus sqrtMod(const N* g, const N* p, N* r);
template <class N>
ZiStatus lucasFindP(const N* g, const N* p, N* P);
template <class N>
ZiStatus lucasV(const N* P, const N* Q, const N* k, const N* p, N* V);
template <class N>
ZiStatus sqrtModPow2(const N* g, std::int32_t a, N* r);

template <class N>
void fpolyInit(Z_MEM* mem, ZiFpolyOf<N>* f);
template <class N>
void fpolyFree(ZiFpolyOf<N>* f);
template <class N>
ZiStatus fpolyEnsure(std::int32_t degree, ZiFpolyOf<N>* f);
template <class N>
ZiStatus fpolyCopy(const ZiFpolyOf<N>* source, ZiFpolyOf<N>* target);
template <class N>
ZiStatus fpolyAdd(const ZiFpolyOf<N>* a, const ZiFpolyOf<N>* b, const N* p, ZiFpolyOf<N>* r);
template <class N>
ZiStatus fpolyMul(const ZiFpolyOf<N>* a, const ZiFpolyOf<N>* b, const N* p, ZiFpolyOf<N>* r);
template <class N>
ZiStatus fpolyDivmod(const ZiFpolyOf<N>* a, const ZiFpolyOf<N>* b, const N* p, ZiFpolyOf<N>* q, ZiFpolyOf<N>* r);
template <class N>
ZiStatus fpolyMod(const ZiFpolyOf<N>* a, const ZiFpolyOf<N>* b, const N* p, ZiFpolyOf<N>* r);
template <class N>
ZiStatus fpolyMakeMonic(const ZiFpolyOf<N>* f, const N* p, ZiFpolyOf<N>* r);
template <class N>
ZiStatus fpolyGcd(const ZiFpolyOf<N>* a, const ZiFpolyOf<N>* b, const N* p, ZiFpolyOf<N>* r);
template <class N>
ZiStatus fpolyPowmod(const ZiFpolyOf<N>* base, const N* e, const ZiFpolyOf<N>* f, const N* p, ZiFpolyOf<N>* r,
                     const Z_CANCEL_CB* cancel);
template <class N>
ZiStatus fpolySplit(Z_SEEDGEN* random, const ZiFpolyOf<N>* f, std::int32_t degree, const N* p, ZiFpolyOf<N>* factor,
                    const Z_CANCEL_CB* cancel);

}  // namespace zi::mpa

[[nodiscard]] ZiStatus zi_mpa_mod_add_word(std::uint64_t w, const Z_MPA_INT* p, Z_MPA_INT* x);
// x - w modulo p; a one-word x below w gives p - ((w - x) mod p), or 0 when p divides w - x.
[[nodiscard]] ZiStatus zi_mpa_mod_sub_word(std::uint64_t w, const Z_MPA_INT* p, Z_MPA_INT* x);
[[nodiscard]] ZiStatus zi_mpa_mod_neg(const Z_MPA_INT* x, const Z_MPA_INT* p, Z_MPA_INT* r);
// A square root of g modulo the odd prime p (not squared again for a check); 101 for a non-square.
[[nodiscard]] ZiStatus zi_mpa_sqrt_mod(const Z_MPA_INT* g, const Z_MPA_INT* p, Z_MPA_INT* r);
[[nodiscard]] ZiStatus zi_mpa_lucas_find_p(const Z_MPA_INT* g, const Z_MPA_INT* p, Z_MPA_INT* P);
[[nodiscard]] ZiStatus zi_mpa_lucas_v(const Z_MPA_INT* P, const Z_MPA_INT* Q, const Z_MPA_INT* k, const Z_MPA_INT* p,
                                      Z_MPA_INT* V);
// x with x^2 = g mod 2^a and x below 2^(a - 2); 101 unless g = 1 mod 8.
[[nodiscard]] ZiStatus zi_mpa_sqrt_mod_pow2(const Z_MPA_INT* g, std::int32_t a, Z_MPA_INT* r);

void zi_fpoly_init(Z_MEM* mem, Z_FPOLY* f);
void zi_fpoly_free(Z_FPOLY* f);
ZEL_VALUE_INIT(Z_FPOLY, zi_fpoly_init);
ZEL_VALUE_RELEASE(Z_FPOLY, zi_fpoly_free);
ZEL_VALUE_INIT(Z_FPOLY32, zi::mpa::fpolyInit);
ZEL_VALUE_RELEASE(Z_FPOLY32, zi::mpa::fpolyFree);
[[nodiscard]] ZiStatus zi_fpoly_ensure(std::int32_t degree, Z_FPOLY* f);
[[nodiscard]] ZiStatus zi_fpoly_copy(const Z_FPOLY* source, Z_FPOLY* target);
[[nodiscard]] ZiStatus zi_fpoly_add(const Z_FPOLY* a, const Z_FPOLY* b, const Z_MPA_INT* p, Z_FPOLY* r);
[[nodiscard]] ZiStatus zi_fpoly_mul(const Z_FPOLY* a, const Z_FPOLY* b, const Z_MPA_INT* p, Z_FPOLY* r);
[[nodiscard]] ZiStatus zi_fpoly_divmod(const Z_FPOLY* a, const Z_FPOLY* b, const Z_MPA_INT* p, Z_FPOLY* q, Z_FPOLY* r);
[[nodiscard]] ZiStatus zi_fpoly_mod(const Z_FPOLY* a, const Z_FPOLY* b, const Z_MPA_INT* p, Z_FPOLY* r);
[[nodiscard]] ZiStatus zi_fpoly_make_monic(const Z_FPOLY* f, const Z_MPA_INT* p, Z_FPOLY* r);
[[nodiscard]] ZiStatus zi_fpoly_gcd(const Z_FPOLY* a, const Z_FPOLY* b, const Z_MPA_INT* p, Z_FPOLY* r);
// base^e mod f; 1 when the cancel callback asks to stop.
[[nodiscard]] ZiStatus zi_fpoly_powmod(const Z_FPOLY* base, const Z_MPA_INT* e, const Z_FPOLY* f, const Z_MPA_INT* p,
                                       Z_FPOLY* r, const Z_CANCEL_CB* cancel);
// A monic factor of degree t (1 or 3) of f, all of whose irreducible factors have degree t;
// 208 when 101 random trials find none, 1 when the cancel callback asks to stop.
[[nodiscard]] ZiStatus zi_fpoly_split(Z_SEEDGEN* random, const Z_FPOLY* f, std::int32_t t, const Z_MPA_INT* p,
                                      Z_FPOLY* factor, const Z_CANCEL_CB* cancel);
