#pragma once

// Helpers the binary-field tests share: a plain carry-less reference over bit vectors (written
// here, independent of the library's tables and folds), the bytes of a field polynomial from
// its exponents, and an element owned by the test.

#include "kernel/gf2m/gf2m.h"
#include "kernel/gf2m/gf2m_arith.h"
#include "ZEL/Scoped.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <random>
#include <vector>

namespace zel::test {

// A polynomial over GF(2): bit i of the words is the coefficient of z^i.
using Poly = std::vector<std::uint64_t>;

inline int polyDegree(const Poly& p) {
    for (int i = static_cast<int>(p.size()) * 64 - 1; i >= 0; --i) {
        if ((p[static_cast<std::size_t>(i / 64)] >> (i % 64)) & 1) return i;
    }
    return -1;
}
inline bool polyBit(const Poly& p, int i) {
    return static_cast<std::size_t>(i / 64) < p.size() && ((p[static_cast<std::size_t>(i / 64)] >> (i % 64)) & 1);
}
inline void polyFlip(Poly& p, int i) {
    if (static_cast<std::size_t>(i / 64) >= p.size()) p.resize(static_cast<std::size_t>(i / 64) + 1, 0);
    p[static_cast<std::size_t>(i / 64)] ^= std::uint64_t{1} << (i % 64);
}
inline Poly polyFromExponents(std::initializer_list<int> exponents) {
    Poly p;
    for (int e : exponents) polyFlip(p, e);
    return p;
}

// a mod f, one bit at a time from the top.
inline Poly polyMod(Poly a, const Poly& f) {
    const int m = polyDegree(f);
    for (int i = polyDegree(a); i >= m; --i) {
        if (!polyBit(a, i)) continue;
        for (int j = 0; j <= m; ++j) {
            if (polyBit(f, j)) polyFlip(a, i - m + j);
        }
    }
    a.resize(static_cast<std::size_t>((m + 63) / 64), 0);
    return a;
}

// a x b mod f, shift and add bit by bit.
inline Poly polyMulMod(const Poly& a, const Poly& b, const Poly& f) {
    Poly product;
    const int da = polyDegree(a), db = polyDegree(b);
    for (int i = 0; i <= da; ++i) {
        if (!polyBit(a, i)) continue;
        for (int j = 0; j <= db; ++j) {
            if (polyBit(b, j)) polyFlip(product, i + j);
        }
    }
    return polyMod(product, f);
}

// The big-endian bytes of a field polynomial, as a curve's field information holds them.
inline std::vector<std::uint8_t> polyBytes(const Poly& f) {
    const int m = polyDegree(f);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(m / 8 + 1), 0);
    for (int i = 0; i <= m; ++i) {
        if (polyBit(f, i)) bytes[bytes.size() - 1 - static_cast<std::size_t>(i / 8)] |= static_cast<std::uint8_t>(1 << (i % 8));
    }
    return bytes;
}

inline Poly randomPoly(std::mt19937_64& rng, int m) {
    Poly p(static_cast<std::size_t>((m + 63) / 64));
    for (auto& w : p) w = rng();
    if (m % 64) p.back() &= (std::uint64_t{1} << (m % 64)) - 1;
    return p;
}

// An element of m bits owned by the test, wiped and released at the end.
class Elem {
public:
    Elem(Z_MEM* mem, std::int32_t m) : e_(mem) {
        EXPECT_EQ(zi_gf2m_elem_alloc(m, e_.get()), ZI_ST_OK);
        for (std::int32_t i = 0; i < zi_gf2m_words_for_bits(m); ++i) e_->words[i] = 0;
    }
    Elem(Z_MEM* mem, std::int32_t m, const Poly& value) : Elem(mem, m) { set(value); }
    Elem(const Elem&) = delete;
    Elem& operator=(const Elem&) = delete;
    void set(const Poly& value) {
        for (std::int32_t i = 0; i < zi_gf2m_words_for_bits(e_->bits); ++i) {
            e_->words[i] = static_cast<std::size_t>(i) < value.size() ? value[static_cast<std::size_t>(i)] : 0;
        }
    }
    Poly value() const { return Poly(e_->words, e_->words + zi_gf2m_words_for_bits(e_->bits)); }
    Z_GF2M_ELEM* get() { return e_.get(); }
    operator Z_GF2M_ELEM*() { return e_.get(); }

private:
    ZEL::Scoped<Z_GF2M_ELEM> e_;
};

}  // namespace zel::test
