#pragma once

// Helpers the binary-field tests share: GF(2) polynomial records owned by the test over a
// ledger memory object, hexadecimal text in and out, and a Python oracle that knows
// polynomials over GF(2) as integers (written here, apart from the library) and, where a
// case asks, sympy.

#include "kernel/gf2m/gf2_poly.h"
#include "KernelTestSupport.h"
#include "ZEL/Scoped.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace zel::test {

// Big-endian hexadecimal of a general record's value, "0" for zero.
std::string hexOfPoly(const Z_GF2_POLY* p);
// The big-endian bytes of a polynomial given by its set exponents.
std::vector<std::uint8_t> bytesOfExponents(const std::vector<int>& exponents);
// Hexadecimal text of a polynomial given by its set exponents.
std::string hexOfExponents(const std::vector<int>& exponents);
// A random polynomial of exactly `degree` (-1: zero) as hexadecimal text.
std::string randomPolyHex(std::mt19937_64& rng, int degree);

class Poly {
public:
    explicit Poly(Z_MEM* mem, const std::string& hex = "");
    Poly(const Poly&) = delete;
    Poly& operator=(const Poly&) = delete;
    Z_GF2_POLY* get() { return m_p.get(); }
    operator Z_GF2_POLY*() { return m_p.get(); }
    Z_GF2_POLY* operator->() { return m_p.get(); }
    std::string hex() const { return hexOfPoly(m_p.get()); }
    void set(const std::string& hex);

private:
    ZEL::Scoped<Z_GF2_POLY> m_p;
};

// Evaluates `expression` over the hexadecimal values a, b, c, ... of every row with the
// functions mul, sq, divmod_(a, b) -> (q, r), gcd, irreducible(a) (sympy) available; a tuple
// answer gives space-separated values, a bool 1 or 0.
std::vector<std::string> gf2Python(const std::string& expression, const std::vector<std::vector<std::string>>& rows);

// Every block released and wiped.
inline void expectLedgerClean(const LedgerMem& ledger) {
    EXPECT_EQ(ledger.live(), 0u) << "blocks still allocated";
    EXPECT_TRUE(ledger.unwipedFrees().empty()) << ledger.unwipedFrees().size() << " blocks released unwiped";
    EXPECT_EQ(ledger.strayFrees(), 0);
}

}  // namespace zel::test
