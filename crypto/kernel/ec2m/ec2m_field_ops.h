#pragma once

// A short way through a chain of field operations: each step runs only while every step
// before it succeeded, and the first failure is kept for the caller to return.

#include "kernel/ec2m/ec2m.h"
#include "kernel/gf2m/gf2m_arith.h"

#include <cstring>

namespace zi::ec2m {

struct FieldChain {
    Z_GF2M_ARITH* o;
    ZiGf2mMultiply multiply;
    ZiGf2mSquare square;
    ZiGf2mInvert invert;
    ZiStatus rc{};

    explicit FieldChain(Z_GF2M_ARITH* arith)
        : o(arith), multiply(arith->multiply), square(arith->square), invert(arith->invert) {}
    FieldChain(Z_GF2M_ARITH* arith, ZiGf2mMultiply mul, ZiGf2mSquare sqr, ZiGf2mInvert inv)
        : o(arith), multiply(mul), square(sqr), invert(inv) {}

    void mul(const Z_GF2M_ELEM* a, const Z_GF2M_ELEM* b, Z_GF2M_ELEM* r) {
        if (!rc) rc = multiply(o, a, b, r);
    }
    void sqr(const Z_GF2M_ELEM* a, Z_GF2M_ELEM* r) {
        if (!rc) rc = square(o, a, r);
    }
    void inv(const Z_GF2M_ELEM* a, Z_GF2M_ELEM* r) {
        if (!rc) rc = invert(o, a, r);
    }
    void add(const Z_GF2M_ELEM* a, const Z_GF2M_ELEM* b, Z_GF2M_ELEM* r) {
        if (!rc) (void)zi_gf2m_elem_add(a, b, r);
    }
    void copy(const Z_GF2M_ELEM* a, Z_GF2M_ELEM* r) {
        if (!rc) rc = zi_gf2m_elem_copy(a, r);
    }
};

// Whether the element is zero (bits above the size ignored); does not write the element.
inline bool elemIsZero(const Z_GF2M_ELEM* e) {
    const std::int32_t count = zi_gf2m_words_for_bits(e->bits);
    std::uint64_t any = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        std::uint64_t w = e->words[i];
        if (i == count - 1 && e->bits % 64 != 0) w &= (std::uint64_t{1} << (e->bits % 64)) - 1;
        any |= w;
    }
    return any == 0;
}

// Whether the element has no bit set at or above its bit size.
inline bool elemInField(const Z_GF2M_ELEM* e) {
    const std::int32_t count = zi_gf2m_words_for_bits(e->bits);
    return count == 0 || e->bits % 64 == 0 || (e->words[count - 1] >> (e->bits % 64)) == 0;
}

// The basis's one: all m bits in a normal basis, z^0 in a polynomial basis.
inline void elemSetOne(const Z_GF2M_ARITH* o, Z_GF2M_ELEM* e) {
    const std::int32_t count = zi_gf2m_words_for_bits(e->bits);
    if (o->kind == ZI_GF2M_KIND_NORMAL) {
        std::memset(e->words, 0xFF, static_cast<std::size_t>(count) * sizeof(std::uint64_t));
        if (e->bits % 64 != 0) e->words[count - 1] = (std::uint64_t{1} << (e->bits % 64)) - 1;
        return;
    }
    std::memset(e->words, 0, static_cast<std::size_t>(count) * sizeof(std::uint64_t));
    e->words[0] = 1;
}

inline void elemSetZero(Z_GF2M_ELEM* e) {
    std::memset(e->words, 0, static_cast<std::size_t>(zi_gf2m_words_for_bits(e->bits)) * sizeof(std::uint64_t));
}

// Whether the affine point satisfies y^2 + xy = x^3 + ax^2 + b (uses the work's t[0..2]).
[[nodiscard]] ZiStatus pointOnCurve(Z_GF2M_WORK* w, const Z_GF2M_AFFINE_POINT* q, bool* result);

inline bool elemEqual(const Z_GF2M_ELEM* a, const Z_GF2M_ELEM* b) { return zi_gf2m_elem_cmp(a, b) == 0; }

}  // namespace zi::ec2m
