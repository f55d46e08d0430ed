// Polynomials over GF(2^m): the lift from GF(2), division and gcd against a Python reference
// over the same field, and root finding checked by evaluation, in both bases; the Gaussian
// normal bases against the polynomial basis of their field polynomial.

#include "Gf2mFieldSupport.h"

#include "harness/Process.h"
#include "kernel/gf2m/gf2_poly.h"
#include "kernel/gf2m/gf2m_normal.h"
#include "kernel/gf2m/gf2m_polys.h"
#include "kernel/rand/seedgen.h"
#include "ZEL/Scoped.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <sstream>

namespace zel::test {
namespace {

// Owns a polynomial over GF(2^m) for one test and converts to the raw pointer the library calls
// take. Copying is disabled so that the coefficient storage keeps a single owner.
class MPoly {
public:
    explicit MPoly(Z_MEM* mem) : m_p(mem) {}
    MPoly(const MPoly&) = delete;
    MPoly& operator=(const MPoly&) = delete;
    operator Z_GF2M_POLY*() { return m_p.get(); }
    Z_GF2M_POLY* operator->() { return m_p.get(); }
    void set(int m, const std::vector<Words>& coefficients) {
        // The list starts with the constant term, so n coefficients mean degree n - 1. Space has
        // to be reserved for that degree before any coefficient is written, and the callers pass
        // at least one coefficient.
        ASSERT_EQ(zi_gf2mpoly_reserve(static_cast<std::int32_t>(coefficients.size()) - 1, m, m_p.get()), ZI_ST_OK);
        for (std::size_t i = 0; i < coefficients.size(); ++i) {
            // Copies exactly the words supplied, so each coefficient should come with the full
            // count for m, three words for 163 bits.
            std::copy(coefficients[i].begin(), coefficients[i].end(), m_p->coeffs[i].words);
        }
        // The degree follows the length of the list and leading zeros aren't trimmed. A list
        // holding one zero coefficient thus makes the zero polynomial with degree 0.
        m_p->degree = static_cast<std::int32_t>(coefficients.size()) - 1;
    }
    // Coefficients 0 .. degree as hexadecimal, space-separated.
    std::string hex() const {
        std::string out;
        for (std::int32_t i = 0; i <= m_p->degree; ++i)
            out += (i != 0 ? " " : "") + hexOfWords(wordsOf(&m_p->coeffs[i]));
        return out;
    }

private:
    ZEL::Scoped<Z_GF2M_POLY> m_p;
};

// f(r) by Horner's rule with the object's arithmetic, f over GF(2) given by its exponents.
Words evaluate(Z_MEM* mem, Z_GF2M_ARITH* o, const std::vector<int>& exponents, Z_GF2M_ELEM* r) {
    // The accumulator has to start at zero. For x^2 + x + 1 it runs through 1, r + 1 and r^2 + r +
    // 1, one multiplication and at most one addition per step.
    Element acc(mem, o->m), one(mem, o->m);
    // The unit depends on the basis, a single bit or all ones, so it is taken from the arithmetic
    // object and not written as 1.
    one.set(oneOf(o));
    const int top = *std::max_element(exponents.begin(), exponents.end());
    for (int i = top; i >= 0; --i) {
        // The accumulator is both an operand and the result, so multiply has to allow its output
        // to overlap an input.
        EXPECT_EQ(o->multiply(o, acc, r, acc), ZI_ST_OK);
        if (std::find(exponents.begin(), exponents.end(), i) != exponents.end()) (void)zi_gf2m_elem_add(acc, one, acc);
    }
    return wordsOf(acc.get());
}

class Gf2mPolys : public ::testing::Test {
protected:
    void TearDown() override { expectLedgerClean(ledger); }
    Z_MEM* mem() { return ledger.get(); }
    LedgerMem ledger;
};

TEST_F(Gf2mPolys, TheLiftOfXSquaredPlusXPlusOneUsesTheBasisOne) {
    Poly f(mem(), hexOfExponents({2, 1, 0}));
    // With m = 11 the unit of a normal basis is eleven set bits, 0x7ff, while in a polynomial
    // basis it is 1. The lift is given only the kind and the degree, so it must derive the unit
    // from those.
    for (const auto& [kind, expected] : {std::pair{ZI_GF2M_KIND_NORMAL, std::string("7ff")},
                                         std::pair{ZI_GF2M_KIND_TRINOMIAL, std::string("1")}}) {
        MPoly lifted(mem());
        ASSERT_EQ(zi_gf2mpoly_from_gf2(kind, f, 11, lifted), ZI_ST_OK);
        EXPECT_EQ(lifted->degree, 2);
        EXPECT_EQ(lifted.hex(), expected + " " + expected + " " + expected);
    }
    // A sparse record lifts the same way.
    const auto bytes = bytesOfExponents({7, 6, 0});
    Poly sparse(mem());
    ASSERT_EQ(zi_gf2poly_parse(bytes.data(), static_cast<std::uint32_t>(bytes.size()), sparse), ZI_ST_OK);
    MPoly lifted(mem());
    ASSERT_EQ(zi_gf2mpoly_from_gf2(ZI_GF2M_KIND_TRINOMIAL, sparse, 7, lifted), ZI_ST_OK);
    EXPECT_EQ(lifted.hex(), "1 0 0 0 0 0 1 1");
}

TEST_F(Gf2mPolys, TheGcdOfXSquaredPlusXAndXIsX) {
    Field poly(mem(), std::vector<int>{163, 7, 6, 3, 0});
    Field normal(mem(), 163);
    for (Field* field : {&poly, &normal}) {
        Z_GF2M_ARITH* o = field->arith();
        // Coefficients are listed from the constant term up, so {zero, one, one} is x^2 + x and
        // {zero, one} is x. Three words hold the 163 bits.
        const Words zero(3, 0), one = oneOf(o);
        MPoly a(mem()), b(mem()), g(mem());
        a.set(163, {zero, one, one});
        b.set(163, {zero, one});
        ASSERT_EQ(zi_gf2mpoly_gcd(o, a, b, g), ZI_ST_OK);
        EXPECT_EQ(g->degree, 1);
        EXPECT_EQ(g.hex(), "0 " + hexOfWords(one));
        // A scaled x still gives the monic x.
        std::mt19937_64 rng(8);
        // The leading coefficient is now a random field element c instead of one. c x divides x^2
        // + x just as x does, so only normalising the result makes the answer come out as x again.
        b.set(163, {zero, randomWords(rng, 163)});
        ASSERT_EQ(zi_gf2mpoly_gcd(o, a, b, g), ZI_ST_OK);
        EXPECT_EQ(g.hex(), "0 " + hexOfWords(one));
    }
}

TEST_F(Gf2mPolys, DivisionByZeroIsRefused) {
    Field poly(mem(), std::vector<int>{163, 7, 6, 3, 0});
    Z_GF2M_ARITH* o = poly.arith();
    MPoly a(mem()), zero(mem()), q(mem()), r(mem());
    a.set(163, {Words{1, 0, 0}, Words{5, 0, 0}});
    // Here zero is a stored coefficient of value 0 with degree 0, so a test of the degree alone
    // wouldn't recognise this divisor.
    zero.set(163, {Words{0, 0, 0}});
    EXPECT_EQ(zi_gf2mpoly_divmod(o, a, zero, q, r), ZI_GF2MPOLY_ST_DIVIDE_BY_ZERO);
    Element scratch(mem(), 163);
    // The monic remainder never inverts the leading coefficient, so its refusal can't come from a
    // failed inversion and has to be a check of its own.
    EXPECT_EQ(zi_gf2mpoly_mod_monic(o, scratch, a, zero, r, nullptr), ZI_GF2MPOLY_ST_DIVIDE_BY_ZERO);
}

// Python's reference: GF(2^163) with f = z^163 + z^7 + z^6 + z^3 + 1, polynomials as lists.
const char* kFieldScript = R"(
import sys
F = (1 << 163) | 0xC9
def fmul(a, b):
    r = 0
    while b:
        if b & 1: r ^= a
        b >>= 1; a <<= 1
        if a >> 163: a ^= F
    return r
def finv(a):
    r, e = 1, (1 << 163) - 2
    while e:
        if e & 1: r = fmul(r, a)
        a = fmul(a, a); e >>= 1
    return r
def trim(p):
    while len(p) > 1 and p[-1] == 0: p.pop()
    return p
def pmul(a, b):
    r = [0] * (len(a) + len(b) - 1)
    for i, x in enumerate(a):
        for j, y in enumerate(b): r[i + j] ^= fmul(x, y)
    return trim(r)
def pdivmod(a, b):
    a = list(a); q = [0] * max(len(a) - len(b) + 1, 1); inv = finv(b[-1])
    for i in range(len(a) - 1, len(b) - 2, -1):
        c = fmul(a[i], inv)
        if c == 0: continue
        q[i - len(b) + 1] = c
        for j, y in enumerate(b): a[i - len(b) + 1 + j] ^= fmul(c, y)
    return trim(q), trim(a[:max(len(b) - 1, 1)])
def pgcd(a, b):
    while trim(list(b)) != [0]:
        a, b = b, pdivmod(a, b)[1]
    inv = finv(a[-1])
    return [fmul(x, inv) for x in a]
h = lambda p: ' '.join(format(x, 'x') for x in p)
for line in sys.stdin:
    c, p1, p2 = [[int(t, 16) for t in part.split()] for part in line.split('|')]
    a, b = pmul(c, p1), pmul(c, p2)
    q, r = pdivmod(a, b)
    print(h(a) + '|' + h(b) + '|' + h(q) + '|' + h(r) + '|' + h(pgcd(a, b)))
)";

TEST_F(Gf2mPolys, DivisionAndGcdMatchPython) {
    Field poly(mem(), std::vector<int>{163, 7, 6, 3, 0});
    Z_GF2M_ARITH* o = poly.arith();
    std::mt19937_64 rng(99);
    // Writes random coefficients from the constant term up, separated by spaces, the same layout
    // that MPoly::hex and the script print. Results can then be compared as text.
    const auto randomPolyText = [&](int degree) {
        std::string out;
        for (int i = 0; i <= degree; ++i) out += (i != 0 ? " " : "") + hexOfWords(randomWords(rng, 163));
        return out;
    };
    std::string input;
    // Each row gives the degrees of c, p1 and p2, from which the script forms a = c p1 and b = c
    // p2, so that c divides the gcd. {3, 4, 5} gives degrees 7 and 8, hence quotient 0 and
    // remainder a; {5, 1, 1} gives equal degrees; {2, 7, 3} gives 9 and 5, a quotient of degree 4.
    const int shapes[][3] = {{3, 4, 5}, {0, 6, 2}, {5, 1, 1}, {2, 7, 3}};
    for (const auto& s : shapes) input += randomPolyText(s[0]) + "|" + randomPolyText(s[1]) + "|" + randomPolyText(s[2]) + "\n";
    std::istringstream answers(runPython(kFieldScript, input));
    const auto parse = [](const std::string& text) {
        std::vector<Words> out;
        std::istringstream parts(text);
        for (std::string t; parts >> t;) out.push_back(wordsOfHex(t, 163));
        return out;
    };
    int rows = 0;
    for (std::string line; std::getline(answers, line); ++rows) {
        std::vector<std::string> fields;
        std::istringstream split(line);
        // The five fields are a, b, the quotient, the remainder and the gcd, in the order the
        // script prints them.
        for (std::string f; std::getline(split, f, '|');) fields.push_back(f);
        ASSERT_EQ(fields.size(), 5u);
        MPoly a(mem()), b(mem()), q(mem()), r(mem()), g(mem());
        // The operands are read back from the answer, so the products c p1 and c p2 are formed
        // only in Python, and both sides divide the same polynomials.
        a.set(163, parse(fields[0]));
        b.set(163, parse(fields[1]));
        ASSERT_EQ(zi_gf2mpoly_divmod(o, a, b, q, r), ZI_ST_OK);
        EXPECT_EQ(q.hex(), fields[2]);
        EXPECT_EQ(r.hex(), fields[3]);
        ASSERT_EQ(zi_gf2mpoly_gcd(o, a, b, g), ZI_ST_OK);
        // A gcd is unique only up to a constant factor. The script divides by the leading
        // coefficient, so equality of the text also requires the library to return a monic result.
        EXPECT_EQ(g.hex(), fields[4]);
        // With a monic divisor the remainder needs no inversion and is the same.
        ASSERT_EQ(zi_gf2mpoly_make_monic(o, b), ZI_ST_OK);
        Element scratch(mem(), 163);
        MPoly monicRest(mem()), expectedRest(mem());
        // b was made monic in place, so the quotient check had to come earlier. Scaling b by a
        // constant scales the quotient by the inverse and leaves the remainder alone. This call
        // also runs divmod without a place for the quotient.
        ASSERT_EQ(zi_gf2mpoly_divmod(o, a, b, nullptr, expectedRest), ZI_ST_OK);
        ASSERT_EQ(zi_gf2mpoly_mod_monic(o, scratch, a, b, monicRest, nullptr), ZI_ST_OK);
        EXPECT_EQ(monicRest.hex(), expectedRest.hex());
    }
    // If the script printed nothing, the loop body would never run and no expectation would fail.
    // The count requires one answer for each of the four shapes.
    EXPECT_EQ(rows, 4);
}

struct RootCase {
    const char* name;
    std::vector<int> field;  // exponents of a polynomial basis, or {m} for a normal basis
    std::vector<int> f;      // a polynomial over GF(2) that splits in the field
};

TEST_F(Gf2mPolys, FoundRootsAreRoots) {
    // x^2 + x + 1 splits exactly for even m; products of irreducibles of degrees dividing m.
    Poly product(mem(), hexOfExponents({2, 1, 0}));
    // The factors have degrees 4, 5, 10, 1 and 1 besides the initial 2, in total 23. All of these
    // divide 100, and the factors are distinct and irreducible, so the product has 23 different
    // roots in GF(2^100).
    for (const auto& factor : {std::vector<int>{4, 1, 0}, std::vector<int>{5, 2, 0}, std::vector<int>{10, 3, 0}, {1, 0}, {1}}) {
        Poly p(mem(), hexOfExponents(factor));
        ASSERT_EQ(zi_gf2poly_mul(product, p, product), ZI_ST_OK);
    }
    std::vector<int> splitting100;
    // Turns the product back into a list of exponents, the form that both hexOfExponents and
    // evaluate take.
    for (int i = 0; i <= product->degree; ++i) {
        if (((product->value.words[i / 64] >> (i % 64)) & 1U) != 0) splitting100.push_back(i);
    }
    // 2 divides 100, 4, 162 and 2, so x^2 + x + 1 has its roots in those fields. The last case is
    // linear, so its root is the unit, which in the normal basis of degree 163 is all ones.
    const RootCase cases[] = {
        {"cube root, polynomial 100", {100, 15, 0}, {2, 1, 0}},
        {"cube root, polynomial 4", {4, 1, 0}, {2, 1, 0}},
        {"cube root, normal 162", {162}, {2, 1, 0}},
        {"cube root, normal 100", {100}, {2, 1, 0}},
        {"cube root, normal 2", {2}, {2, 1, 0}},
        {"degree 23 product, polynomial 100", {100, 15, 0}, splitting100},
        {"degree 23 product, normal 100", {100}, splitting100},
        {"x + 1", {163}, {1, 0}},
    };
    SeedGen random(mem(), 1);
    for (const auto& c : cases) {
        // A single number selects the normal basis of that degree; a longer list is taken as the
        // exponents of a field polynomial.
        auto field = c.field.size() == 1 ? std::make_unique<Field>(mem(), c.field[0]) : std::make_unique<Field>(mem(), c.field);
        Z_GF2M_ARITH* o = field->arith();
        Poly f(mem(), hexOfExponents(c.f));
        Element root(mem(), o->m);
        ASSERT_EQ(zi_gf2mpoly_find_root(random.get(), o, f, root, nullptr), ZI_ST_OK) << c.name;
        const Words zero(static_cast<std::size_t>((o->m + 63) / 64), 0);
        // A polynomial with several roots leaves open which one the randomised search returns, so
        // the result is evaluated and not compared with an expected root.
        EXPECT_EQ(evaluate(mem(), o, c.f, root), zero) << c.name;
        if (c.f == std::vector<int>{2, 1, 0}) {
            // A primitive cube root of unity: r^2 + r + 1 = 0, so r is neither 0 nor 1.
            EXPECT_NE(wordsOf(root.get()), oneOf(o)) << c.name;
            EXPECT_NE(wordsOf(root.get()), zero) << c.name;
        }
    }
}

TEST_F(Gf2mPolys, RootFindingStopsOnTheCallbackAndWithoutRoots) {
    Field poly(mem(), std::vector<int>{163, 7, 6, 3, 0});
    Z_GF2M_ARITH* o = poly.arith();
    SeedGen random(mem(), 1);
    Poly cube(mem(), hexOfExponents({2, 1, 0}));
    Element root(mem(), 163);
    // GF(4) is not inside GF(2^163): x^2 + x + 1 has no root and never splits.
    EXPECT_EQ(zi_gf2mpoly_find_root(random.get(), o, cube, root, nullptr), ZI_GF2MPOLY_ST_NO_ROOT);
    int calls = 0;
    // The lambda captures nothing, so the counter reaches it through the context pointer. It
    // answers 0, 0 and then 1, and the count of exactly 3 afterwards shows that the search stops
    // at the first nonzero answer without asking again.
    Z_CANCEL_CB stop{[](void* count) -> std::int32_t { return ++*static_cast<int*>(count) >= 3 ? 1 : 0; }, &calls, nullptr};
    EXPECT_EQ(zi_gf2mpoly_find_root(random.get(), o, cube, root, &stop), ZI_GF2MPOLY_ST_CANCELLED);
    EXPECT_EQ(calls, 3);
}

// The cross-basis check for the Gaussian normal bases: their field polynomial, the product of
// (x + beta^(2^i)), has coefficients in GF(2) (all zeros or all ones); in the polynomial basis
// of that polynomial z is beta, so a(z) maps to a(beta) and products must follow the map. The
// degree-12 factor of x^2 + x + 1 checks the root finding in the same fields.
TEST_F(Gf2mPolys, GaussianNormalBasisProductsFollowThePolynomialBasis) {
    std::mt19937_64 rng(163);
    for (int m : {163, 233, 283}) {
        Field normal(mem(), m);
        Z_GF2M_ARITH* nb = normal.arith();
        const Words zero(static_cast<std::size_t>((m + 63) / 64), 0), one = oneOf(nb);
        // coefficients[k] of the product so far; beta_i = beta^(2^i), beta = a_0 = the top bit.
        std::vector<std::unique_ptr<Element>> coefficients;
        // The product starts as the constant polynomial 1 and gains one linear factor in each of
        // the m rounds below.
        coefficients.push_back(std::make_unique<Element>(mem(), m));
        coefficients[0]->set(one);
        Element beta(mem(), m), term(mem(), m);
        Words betaWords = zero;
        // For m = 163 this is bit 34 of word 2, since 162 = 2 * 64 + 34.
        betaWords[static_cast<std::size_t>((m - 1) / 64)] = std::uint64_t{1} << ((m - 1) % 64);
        beta.set(betaWords);
        for (int i = 0; i < m; ++i) {
            coefficients.push_back(std::make_unique<Element>(mem(), m));
            // Applies new[k] = old[k - 1] + beta_i old[k]. Going from the top down keeps old[k -
            // 1] intact until it is read; going up would feed already updated values into the next
            // step. The element just appended has to be zero, as it stands for the missing old top
            // coefficient.
            for (auto k = coefficients.size() - 1; k > 0; --k) {
                // The product with the old coefficient k is saved in term first, because the copy
                // on the next line overwrites that coefficient.
                ASSERT_EQ(nb->multiply(nb, beta, *coefficients[k], term), ZI_ST_OK);
                ASSERT_EQ(zi_gf2m_elem_copy(*coefficients[k - 1], *coefficients[k]), ZI_ST_OK);
                (void)zi_gf2m_elem_add(*coefficients[k], term, *coefficients[k]);
            }
            // The constant term has no lower neighbour and is only multiplied. It must wait until
            // the loop has used its old value for k = 1. After two rounds the coefficients are
            // beta^3, beta + beta^2 and 1.
            ASSERT_EQ(nb->multiply(nb, beta, *coefficients[0], *coefficients[0]), ZI_ST_OK);
            // Moves on to the next conjugate, so that round i multiplies by x + beta^(2^i).
            ASSERT_EQ(nb->square(nb, beta, beta), ZI_ST_OK);
        }
        std::vector<int> exponents;
        for (int k = m; k >= 0; --k) {
            const Words c = wordsOf(coefficients[static_cast<std::size_t>(k)]->get());
            // Squaring merely permutes the factors, so each finished coefficient equals its own
            // square and must be 0 or 1. Any other value points to a wrong normal-basis product,
            // and no field polynomial could be read from it.
            ASSERT_TRUE(c == zero || c == one) << "coefficient " << k << " of the field polynomial, m = " << m;
            if (c == one) exponents.push_back(k);
        }
        // The polynomial comes from the normal-basis arithmetic itself, so no separate table of
        // field polynomials is needed for these degrees.
        Field poly(mem(), exponents);
        Z_GF2M_ARITH* pb = poly.arith();
        Element g(mem(), m);
        g.set(betaWords);
        for (int round = 0; round < 3; ++round) {
            Element a(mem(), m), b(mem(), m), product(mem(), m), na(mem(), m), nbb(mem(), m), expected(mem(), m),
                got(mem(), m);
            a.set(randomWords(rng, m));
            b.set(randomWords(rng, m));
            ASSERT_EQ(pb->multiply(pb, a, b, product), ZI_ST_OK);
            // As g is beta, evaluating at g carries a from the polynomial basis to the normal one.
            // Multiplying before or after that step must give the same element.
            ASSERT_EQ(zi_gf2m_poly_eval(nb, a, g, na), ZI_ST_OK);
            ASSERT_EQ(zi_gf2m_poly_eval(nb, b, g, nbb), ZI_ST_OK);
            ASSERT_EQ(zi_gf2m_poly_eval(nb, product, g, expected), ZI_ST_OK);
            ASSERT_EQ(nb->multiply(nb, na, nbb, got), ZI_ST_OK);
            EXPECT_EQ(wordsOf(got.get()), wordsOf(expected.get())) << m;
        }
    }
}

}  // namespace
}  // namespace zel::test
