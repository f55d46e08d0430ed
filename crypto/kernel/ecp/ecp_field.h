#pragma once

// Arithmetic modulo a curve's prime on fixed word arrays: a field element is `words` 64-bit
// words, least significant first. P-192, P-224 and P-384 reduce with their fast reductions and
// keep elements as they are, below p; P-521 keeps them as nine 58-bit limbs (kind P521, see
// ecp_p521.h: loose limbs, carried only where their bounds need it, and the value 0 only as
// zero limbs), so that its products cost no conversion; P-256 and every other prime work in
// Montgomery form (R = 2^(64 words)). Elements are in these forms between `fieldIn` and
// `fieldOut`: P-256 with the reduction its prime's shape allows (kind P256Montgomery), whose
// rounds cost less than the Solinas column sums. FieldKind::P256 and FieldKind::P521Words, the
// plain fields over words, stay for the curve method tables, which keep elements as they are.
// The operations allocate nothing: temporaries are on the stack and wiped.

#include "kernel/ecp/ecp_reduce.h"
#include "kernel/mpa/mpa.h"

#include <cstdint>

namespace zi::ecp {

using Element = std::uint64_t[kMaxFieldWords];

enum class FieldKind { P192, P224, P256, P384, P521, Montgomery, P256Montgomery, P521Words };

// Whether elements are kept in Montgomery form (x R mod p).
inline bool montgomeryForm(FieldKind kind) {
    return kind == FieldKind::Montgomery || kind == FieldKind::P256Montgomery;
}

struct Field {
    FieldKind kind = FieldKind::Montgomery;
    int words = 0;
    std::uint64_t p[kMaxFieldWords] = {};
    std::uint64_t nInv = 0;                  // -p^-1 mod 2^64, Montgomery form only
    std::uint64_t rr[kMaxFieldWords] = {};   // R^2 mod p, Montgomery form only
    std::uint64_t one[kMaxFieldWords] = {};  // 1 in field form
};

// The field of a prime given as a number: the NIST primes take their own reduction (P-256 its
// Montgomery one, P-521 its limbs), any other odd prime of 1 to 9 words (a 64-bit prime, the smallest a
// generated curve has, is one word) the generic Montgomery one. ZI_MPA_ST_BAD_MODULUS for an even or too wide prime.
[[nodiscard]] ZiStatus fieldSetup(const Z_MPA_INT* prime, Field* f);

// Element conversions: a number below p into field form, and back. ZI_MPA_ST_NOT_BELOW_MODULUS
// when the number is not below p.
[[nodiscard]] ZiStatus fieldFromNumber(const Field& f, const Z_MPA_INT* a, std::uint64_t* x);
[[nodiscard]] ZiStatus fieldToNumber(const Field& f, const std::uint64_t* x, Z_MPA_INT* a);
// Plain value (below p) to field form and back, on arrays.
void fieldIn(const Field& f, const std::uint64_t* plain, std::uint64_t* x);
void fieldOut(const Field& f, const std::uint64_t* x, std::uint64_t* plain);

// r may alias any operand.
void fieldMul(const Field& f, const std::uint64_t* a, const std::uint64_t* b, std::uint64_t* r);
void fieldSqr(const Field& f, const std::uint64_t* a, std::uint64_t* r);
void fieldAdd(const Field& f, const std::uint64_t* a, const std::uint64_t* b, std::uint64_t* r);
void fieldSub(const Field& f, const std::uint64_t* a, const std::uint64_t* b, std::uint64_t* r);
void fieldNeg(const Field& f, const std::uint64_t* a, std::uint64_t* r);
// r = a^-1 by Fermat (a^(p-2)), or for P-521 by divsteps (ecp_p521_inverse.h), the same steps
// for every a; 0 gives 0.
void fieldInv(const Field& f, const std::uint64_t* a, std::uint64_t* r);
// The reduction of a 2n-word value (the plain value for plain fields, value x R^-1 in Montgomery
// form, where the value must be below p R; for P-521 the value mod p in limbs).
void fieldReduce(const Field& f, const std::uint64_t* t, std::uint64_t* r);

bool fieldIsZero(const Field& f, const std::uint64_t* a);
bool fieldEqual(const Field& f, const std::uint64_t* a, const std::uint64_t* b);
void fieldCopy(const Field& f, const std::uint64_t* a, std::uint64_t* r);
// r = a when `take` is 1, unchanged when 0, without a branch on `take`.
void fieldSelect(const Field& f, std::uint64_t take, const std::uint64_t* a, std::uint64_t* r);

}  // namespace zi::ecp
