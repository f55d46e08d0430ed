/*
 * Converts GF(2) polynomials between library records, exponent lists and big-endian hexadecimal
 * text, and has a Python script work out reference answers from such text. Hexadecimal is the
 * common form: random operands are drawn as text, loaded into a record by Poly::set, and read back
 * by hexOfPoly without leading zeros, so results compare as plain strings.
 */
#include "Gf2TestSupport.h"

#include "harness/Process.h"

#include <algorithm>
#include <sstream>

namespace zel::test {

std::string hexOfPoly(const Z_GF2_POLY* p) {
    // The words are meaningful only in a general record; the sparse kinds keep value.exponents
    // instead.
    EXPECT_EQ(p->kind, ZI_GF2POLY_GENERAL);
    std::string out;
    static const char* digits = "0123456789abcdef";
    // capacity counts bits, so this starts at the top allocated word; unused high words only add
    // zeros that are stripped below.
    for (int i = p->capacity / 64 - 1; i >= 0; --i) {
        for (int shift = 60; shift >= 0; shift -= 4) out += digits[(p->value.words[i] >> shift) & 0xF];
    }
    const auto first = out.find_first_not_of('0');
    return first == std::string::npos ? "0" : out.substr(first);
}

std::vector<std::uint8_t> bytesOfExponents(const std::vector<int>& exponents) {
    // The list must not be empty, as the maximum is dereferenced. A top exponent of 163 gives 163
    // / 8 + 1 = 21 bytes.
    const int top = *std::max_element(exponents.begin(), exponents.end());
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(top / 8 + 1), 0);
    // XOR makes an exponent listed twice cancel, as in GF(2). Exponent 163 lands in bytes[0] as
    // 0x08.
    for (int e : exponents) bytes[bytes.size() - 1 - static_cast<std::size_t>(e / 8)] ^= static_cast<std::uint8_t>(1U << (e % 8));
    return bytes;
}

std::string hexOfExponents(const std::vector<int>& exponents) {
    std::string out;
    static const char* digits = "0123456789abcdef";
    for (std::uint8_t b : bytesOfExponents(exponents)) {
        out += digits[b >> 4];
        out += digits[b & 0xF];
    }
    const auto first = out.find_first_not_of('0');
    return first == std::string::npos ? "0" : out.substr(first);
}

std::string randomPolyHex(std::mt19937_64& rng, int degree) {
    if (degree < 0) return "0";
    // The leading term is fixed first, so the degree is exact whatever the coin flips below give.
    std::vector<int> exponents{degree};
    for (int i = 0; i < degree; ++i) {
        if ((rng() & 1U) != 0) exponents.push_back(i);
    }
    return hexOfExponents(exponents);
}

Poly::Poly(Z_MEM* mem, const std::string& hex) : m_p(mem) {
    if (!hex.empty()) set(hex);
}

void Poly::set(const std::string& hex) {
    std::string digits = hex;
    // Pairs must line up from the low end: "10b" becomes "010b", not "10" and "b".
    if (digits.size() % 2 != 0) digits = "0" + digits;
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    }
    // Through the words directly: the parser would keep a sparse polynomial's exponents only.
    const int bits = static_cast<int>(bytes.size()) * 8;
    ASSERT_EQ(zi_gf2poly_reserve(bits, m_p.get()), ZI_ST_OK);
    // The whole capacity is cleared, because the loop below ORs its bytes in.
    std::fill(m_p->value.words, m_p->value.words + m_p->capacity / 64, 0);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const std::size_t fromEnd = bytes.size() - 1 - i;
        // The byte 9 places from the end goes to word 1, shifted left by 8.
        m_p->value.words[fromEnd / 8] |= static_cast<std::uint64_t>(bytes[i]) << (8 * (fromEnd % 8));
    }
    zi_gf2poly_normalize(bits, m_p.get());
}

std::vector<std::string> gf2Python(const std::string& expression, const std::vector<std::vector<std::string>>& rows) {
    // divmod_ ends because each step cancels the top bit of a. sympy is imported inside
    // irreducible, so only expressions that call it need the package.
    return pythonForRows(R"(
def mul(a, b):
    r = 0
    while b:
        if b & 1:
            r ^= a
        a <<= 1
        b >>= 1
    return r
def sq(a):
    return mul(a, a)
def divmod_(a, b):
    if b == 0:
        raise ZeroDivisionError
    q = 0
    while a.bit_length() >= b.bit_length():
        s = a.bit_length() - b.bit_length()
        q ^= 1 << s
        a ^= b << s
    return (q, a)
def gcd(a, b):
    while b:
        a, b = b, divmod_(a, b)[1]
    return a
def irreducible(a):
    from sympy import Poly, symbols
    x = symbols('x')
    if a.bit_length() < 2:
        return False
    coeffs = [int(c) for c in format(a, 'b')]
    return Poly(coeffs, x, modulus=2).is_irreducible
def h(v):
    if isinstance(v, str):
        return v
    if isinstance(v, bool):
        return '1' if v else '0'
    return format(v, 'x')
)",
                         expression, rows);
}

}  // namespace zel::test
