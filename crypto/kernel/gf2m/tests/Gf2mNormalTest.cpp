// Normal bases in the arithmetic object, checked against the polynomial basis: an element a of
// the polynomial basis of f maps to a(beta) in the normal basis whose normal element beta has
// f as its field polynomial (type II: f_m of f_0 = 1, f_1 = x + 1, f_i = x f_(i-1) + f_(i-2);
// type I: x^m + ... + x + 1), so products, squares, inverses and traces must agree across the
// map. The polynomial-basis side is the descriptor's own arithmetic.

#include "Gf2mFieldSupport.h"

#include "kernel/gf2m/gf2_poly.h"
#include "kernel/gf2m/gf2m_normal.h"
#include "kernel/gf2m/gf2m_normal_core.h"
#include "kernel/rand/seedgen.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

namespace zel::test {
namespace {

// The field polynomial of the optimal normal basis of degree m, as exponents.
std::vector<int> onbFieldPolynomial(int m, bool typeII) {
    // The exponents come out from the highest to 0 in both branches, so the result reads like the
    // lists written by hand below, such as {163, 7, 6, 3, 0}.
    std::vector<int> exponents;
    if (!typeII) {
        for (int i = m; i >= 0; --i) exponents.push_back(i);
        return exponents;
    }
    // Index k of each vector is the coefficient of x^k. By hand, f_2 = x(x + 1) + 1 gives
    // exponents {2, 1, 0}, and f_3 = x f_2 + f_1 = x^3 + x^2 + 1 gives {3, 2, 0}, because the two
    // x terms cancel.
    std::vector<char> previous{1}, current{1, 1};  // f_0 = 1, f_1 = x + 1
    for (int i = 2; i <= m; ++i) {
        std::vector<char> next(current.size() + 1, 0);
        // Multiplying by x moves each coefficient up one place. The XOR that follows adds f_(i-2)
        // over GF(2); that vector is two entries shorter than next, so the index stays in range.
        for (std::size_t k = 0; k < current.size(); ++k) next[k + 1] = current[k];
        for (std::size_t k = 0; k < previous.size(); ++k) next[k] ^= previous[k];
        previous = current;
        current = next;
    }
    for (int i = m; i >= 0; --i) {
        if (current[static_cast<std::size_t>(i)] != 0) exponents.push_back(i);
    }
    return exponents;
}

class Gf2mNormal : public ::testing::Test {
protected:
    // Runs after the locals of the test body are destroyed, so whatever they took from the ledger
    // must have been given back by then. The ledger is a fixture member because it has to outlive
    // them.
    void TearDown() override { expectLedgerClean(ledger); }
    Z_MEM* mem() { return ledger.get(); }
    LedgerMem ledger;
};

TEST_F(Gf2mNormal, SetsUpTheKnownDegreesAndRefusesOthers) {
    // Not all of these have an optimal normal basis: for 163, neither 164 nor 327 = 3 * 109 is
    // prime, so that degree needs a more general table. The setup must still give the same
    // function pointers for each degree.
    for (int m : {163, 233, 283, 409, 571, 155, 158, 162, 191, 209, 210, 239, 100, 113, 2, 3, 4, 593, 586}) {
        Field field(mem(), m);
        ASSERT_EQ(field.status(), ZI_ST_OK) << m;
        EXPECT_EQ(field.arith()->kind, ZI_GF2M_KIND_NORMAL);
        EXPECT_EQ(field.arith()->m, m);
        EXPECT_EQ(field.arith()->multiply, zi_nb_mul);
        EXPECT_EQ(field.arith()->square, zi_nb_sqr);
        EXPECT_EQ(field.arith()->invert, zi_gf2m_inv_exp);
    }
    // Besides small degrees, the list takes 594, one above the largest degree accepted in the loop
    // before, and the degenerate 0 and 1. Refusal has to show up as a status, so arith() is not
    // touched here.
    for (int m : {7, 8, 1, 0, 594, 600, 1000}) {
        Field field(mem(), m);
        EXPECT_EQ(field.status(), ZI_GF2M_ST_UNSUPPORTED) << m;
    }
}

// typeII chooses which field polynomial onbFieldPolynomial builds, and it must match the basis the
// library sets up for m. For m = 2 both formulas give x^2 + x + 1.
struct OnbCase {
    int m;
    bool typeII;
};

class Gf2mNormalAgainstPolynomial : public Gf2mNormal, public ::testing::WithParamInterface<OnbCase> {};

TEST_P(Gf2mNormalAgainstPolynomial, ProductsSquaresInversesAndTracesAgreeAcrossTheMap) {
    const auto [m, typeII] = GetParam();
    // z in this field and beta in the normal one are roots of the same irreducible polynomial, so
    // sending z to beta is a field isomorphism. Building this side from another polynomial of
    // degree m would break each comparison below.
    Field poly(mem(), onbFieldPolynomial(m, typeII));
    Field normal(mem(), m);
    ASSERT_EQ(poly.status(), ZI_ST_OK);
    ASSERT_EQ(normal.status(), ZI_ST_OK);
    Z_GF2M_ARITH* pb = poly.arith();
    Z_GF2M_ARITH* nb = normal.arith();
    // The image of z is beta itself: a_0 = 1, the top bit.
    Element g(mem(), m);
    // Coefficient a_0 sits in the highest used bit, so for m = 155 beta is bit 154, which is bit
    // 26 of word 2. Starting from bit 0 would choose another conjugate.
    g.flip(m - 1);
    // Seeding with the degree keeps a failing case repeatable and gives each parameter its own
    // sequence of elements.
    std::mt19937_64 rng(static_cast<std::uint64_t>(m));
    for (int round = 0; round < 3; ++round) {
        Element a(mem(), m), b(mem(), m), product(mem(), m), square(mem(), m), inverse(mem(), m);
        a.set(randomWords(rng, m));
        b.set(randomWords(rng, m));
        // The three results are computed in the polynomial basis first and carried over
        // afterwards. Each check then compares map(a op b) with map(a) op map(b), so the two sides
        // share only the map.
        ASSERT_EQ(pb->multiply(pb, a, b, product), ZI_ST_OK);
        ASSERT_EQ(pb->square(pb, a, square), ZI_ST_OK);
        ASSERT_EQ(pb->invert(pb, a, inverse), ZI_ST_OK);
        Element na(mem(), m), nbb(mem(), m), expected(mem(), m), got(mem(), m);
        // The bits of a are read as coefficients of a polynomial over GF(2), which is evaluated at
        // beta with the normal-basis arithmetic. That turns a(z) into a(beta).
        ASSERT_EQ(zi_gf2m_poly_eval(nb, a, g, na), ZI_ST_OK);
        ASSERT_EQ(zi_gf2m_poly_eval(nb, b, g, nbb), ZI_ST_OK);
        ASSERT_EQ(zi_gf2m_poly_eval(nb, product, g, expected), ZI_ST_OK);
        ASSERT_EQ(nb->multiply(nb, na, nbb, got), ZI_ST_OK);
        EXPECT_EQ(got.words(), expected.words()) << "product, m = " << m;
        ASSERT_EQ(zi_gf2m_poly_eval(nb, square, g, expected), ZI_ST_OK);
        ASSERT_EQ(nb->square(nb, na, got), ZI_ST_OK);
        EXPECT_EQ(got.words(), expected.words()) << "square, m = " << m;
        ASSERT_EQ(zi_gf2m_poly_eval(nb, inverse, g, expected), ZI_ST_OK);
        ASSERT_EQ(nb->invert(nb, na, got), ZI_ST_OK);
        EXPECT_EQ(got.words(), expected.words()) << "inverse, m = " << m;
        // The trace is the same number in both bases, and in a normal basis the parity.
        int pbTrace = -1, nbTrace = -1;
        // Both outputs start at -1. Were neither written, they would agree with each other but not
        // with the parity, which is 0 or 1.
        ASSERT_EQ(zi_gf2m_trace(pb, a, &pbTrace), ZI_ST_OK);
        ASSERT_EQ(zi_gf2m_trace(nb, na, &nbTrace), ZI_ST_OK);
        int parity = 0;
        // Each basis element beta^(2^i) has trace 1 and the trace is additive, so Tr(a) is the
        // number of set coefficients modulo 2. Three set bits, for instance, give trace 1.
        for (int i = 0; i < m; ++i) parity ^= na.bit(i) ? 1 : 0;
        EXPECT_EQ(pbTrace, nbTrace) << m;
        EXPECT_EQ(nbTrace, parity) << m;
    }
}

// The degree alone becomes the test name, and GoogleTest needs distinct names within a suite, so a
// degree can be listed only once. 65 is the smallest case that needs a second 64-bit word.
INSTANTIATE_TEST_SUITE_P(Onb, Gf2mNormalAgainstPolynomial,
                         ::testing::Values(OnbCase{155, true}, OnbCase{162, false}, OnbCase{100, false}, OnbCase{113, true},
                                           OnbCase{233, true}, OnbCase{2, true}, OnbCase{4, false}, OnbCase{65, true},
                                           OnbCase{191, true}),
                         [](const auto& info) { return std::to_string(info.param.m); });

TEST_F(Gf2mNormal, TheTableFromTheFieldPolynomialIsTheGaussPeriodTable) {
    for (const OnbCase c : {OnbCase{100, false}, OnbCase{113, true}, OnbCase{155, true}, OnbCase{158, true},
                            OnbCase{162, false}, OnbCase{191, true}, OnbCase{209, true}, OnbCase{210, true},
                            OnbCase{239, true}, OnbCase{233, true}, OnbCase{3, true}, OnbCase{4, false}}) {
        const int m = c.m;
        // The descriptor's lists and the field polynomial must name the same type.
        EXPECT_EQ(zi::nb::hasOnbTypeII(m), c.typeII) << m;
        Poly f(mem(), hexOfExponents(onbFieldPolynomial(m, c.typeII)));
        // An optimal normal basis has 2m - 1 nonzero entries in its multiplication table, 199 for
        // m = 100. The different fill values, -1 and -2, keep entries that neither function wrote
        // from comparing equal.
        std::vector<std::int32_t> computed(static_cast<std::size_t>(2 * m - 1), -1), gauss(computed.size(), -2);
        ASSERT_EQ(zi_nb_table_compute(f, 2, static_cast<std::int32_t>(computed.size()), computed.data()), ZI_ST_OK) << m;
        ASSERT_EQ(zi::nb::gaussianTable(m, c.typeII ? 2 : 1, gauss.data(), static_cast<int>(gauss.size())), ZI_ST_OK);
        EXPECT_EQ(computed, gauss) << m;
        // One entry less than needed, 198 instead of 199 for m = 100, must be reported rather than
        // filled partially. This call comes after the comparison because it is given the same
        // buffer.
        EXPECT_EQ(zi_nb_table_compute(f, 2, static_cast<std::int32_t>(computed.size()) - 1, computed.data()),
                  ZI_NB_ST_TABLE_TOO_SMALL);
    }
}

TEST_F(Gf2mNormal, OneIsAllOnesAndSquaringMTimesReturnsTheElement) {
    for (int m : {163, 162, 571}) {
        Field normal(mem(), m);
        ASSERT_EQ(normal.status(), ZI_ST_OK);
        Z_GF2M_ARITH* nb = normal.arith();
        Element one(mem(), m), c(mem(), m), a(mem(), m), product(mem(), m);
        // The sum of all the conjugates beta^(2^i) is the trace of beta, which is 1, so the unit
        // has each coefficient set. Squaring only rotates the coefficients, which leaves that
        // pattern unchanged.
        one.set(allOnes(m));
        ASSERT_EQ(zi_nb_sqr(nb, one, c), ZI_ST_OK);
        EXPECT_EQ(c.words(), one.words());
        std::mt19937_64 rng(3);
        a.set(randomWords(rng, m));
        ASSERT_EQ(zi_nb_mul(nb, a, one, product), ZI_ST_OK);
        EXPECT_EQ(product.words(), a.words());
        ASSERT_EQ(zi_gf2m_elem_copy(a, c), ZI_ST_OK);
        // In GF(2^m), a^(2^m) = a, so m rotations come full circle. Source and destination are the
        // same element, so the loop also requires squaring to work in place.
        for (int i = 0; i < m; ++i) ASSERT_EQ(zi_nb_sqr(nb, c, c), ZI_ST_OK);
        EXPECT_EQ(c.words(), a.words());
        ASSERT_EQ(nb->invert(nb, a, c), ZI_ST_OK);
        ASSERT_EQ(zi_nb_mul(nb, a, c, product), ZI_ST_OK);
        EXPECT_EQ(product.words(), one.words()) << "a * a^-1, m = " << m;
        // The extra bit doesn't change the number of words: 163 and 164 bits both take three, 571
        // and 572 both take nine. The mismatch can therefore be seen only by comparing bit
        // lengths.
        Element wrong(mem(), m + 1);
        EXPECT_EQ(zi_nb_mul(nb, a, wrong, product), ZI_GF2M_ST_SIZE_MISMATCH);
        EXPECT_EQ(zi_nb_sqr(nb, wrong, product), ZI_GF2M_ST_SIZE_MISMATCH);
    }
}

// Every case: odd and even degree, both bases.
TEST_F(Gf2mNormal, TheQuadraticSolverAnswersExactlyWhenTheTraceIsZero) {
    SeedGen random(mem(), 7);
    EXPECT_EQ(random.get()->length, 20u);
    std::vector<std::unique_ptr<Field>> fields;
    // Two polynomial bases, of degree 163 and 100, come before three normal ones, of degree 163,
    // 162 and 233. They share one generator, so reordering the list changes the elements each
    // field gets.
    fields.push_back(std::make_unique<Field>(mem(), std::vector<int>{163, 7, 6, 3, 0}));
    fields.push_back(std::make_unique<Field>(mem(), std::vector<int>{100, 15, 0}));
    fields.push_back(std::make_unique<Field>(mem(), 163));
    fields.push_back(std::make_unique<Field>(mem(), 162));
    fields.push_back(std::make_unique<Field>(mem(), 233));
    std::mt19937_64 rng(11);
    for (auto& field : fields) {
        ASSERT_EQ(field->status(), ZI_ST_OK);
        Z_GF2M_ARITH* o = field->arith();
        const int m = o->m;
        // An element of trace 1: added to any beta it flips the trace, so each round tries both
        // answers.
        Element flipper(mem(), m);
        // Half of all field elements have trace 1, so the limit of 64 draws merely keeps the loop
        // finite if the trace function never reports 1.
        for (int trace = 0, draws = 0; trace == 0 && draws < 64; ++draws) {
            flipper.set(randomWords(rng, m));
            ASSERT_EQ(zi_gf2m_trace(o, flipper, &trace), ZI_ST_OK);
        }
        int solved = 0, refused = 0;
        for (int round = 0; round < 8; ++round) {
            Element beta(mem(), m), z(mem(), m), check(mem(), m);
            beta.set(randomWords(rng, m));
            // The trace is additive, so Tr(beta + flipper) = Tr(beta) + 1. The expected answer
            // still follows the trace measured next, not the round number.
            if (round % 2 == 1) (void)zi_gf2m_elem_add(beta, flipper, beta);
            int trace = -1;
            ASSERT_EQ(zi_gf2m_trace(o, beta, &trace), ZI_ST_OK);
            // Since Tr(z^2) = Tr(z), z^2 + z always has trace 0, and a beta of trace 1 has no
            // solution. Otherwise both z and z + 1 solve it, so the result is put back into the
            // equation instead of being compared with a fixed value.
            const ZiStatus rc = zi_gf2m_solve_quadratic(random.get(), o, beta, z);
            if (trace == 1) {
                EXPECT_EQ(rc, ZI_GF2M_ST_NO_SOLUTION);
                ++refused;
                continue;
            }
            ASSERT_EQ(rc, ZI_ST_OK) << m;
            ASSERT_EQ(o->square(o, z, check), ZI_ST_OK);
            (void)zi_gf2m_elem_add(check, z, check);
            EXPECT_EQ(check.words(), beta.words()) << "z^2 + z != beta, m = " << m << " kind " << o->kind;
            ++solved;
        }
        // Without these two counts the test could pass while seeing only one of the two outcomes.
        EXPECT_GT(solved, 0) << m;
        EXPECT_GT(refused, 0) << m;
    }
}

TEST_F(Gf2mNormal, TheHalfTraceSolvesTheQuadraticForOddDegrees) {
    for (int m : {163, 233}) {
        Field normal(mem(), m);
        Field poly(mem(), m == 163 ? std::vector<int>{163, 7, 6, 3, 0} : std::vector<int>{233, 74, 0});
        for (Field* field : {&normal, &poly}) {
            Z_GF2M_ARITH* o = field->arith();
            // The generator is created anew for each basis, so both get the same words, although
            // these stand for different field elements.
            std::mt19937_64 rng(static_cast<std::uint64_t>(m));
            Element a(mem(), m), h(mem(), m), check(mem(), m), one(mem(), m);
            a.set(randomWords(rng, m));
            if (o->kind == ZI_GF2M_KIND_NORMAL) one.set(allOnes(m));
            else one.flip(0);
            int trace = 0;
            ASSERT_EQ(zi_gf2m_trace(o, a, &trace), ZI_ST_OK);
            ASSERT_EQ(zi_gf2m_half_trace(o, a, h), ZI_ST_OK);
            ASSERT_EQ(o->square(o, h, check), ZI_ST_OK);
            (void)zi_gf2m_elem_add(check, h, check);
            // For odd m, H(a) = a + a^4 + a^16 + ... satisfies H^2 + H = a + Tr(a). With m = 3, H
            // = a + a^4 and a^8 = a, so the sum is a^2 + a^4. Adding one when the trace is 1
            // brings back a.
            if (trace == 1) (void)zi_gf2m_elem_add(check, one, check);
            EXPECT_EQ(check.words(), a.words()) << "H(a)^2 + H(a) != a + Tr(a), m = " << m;
        }
    }
}

TEST_F(Gf2mNormal, PolynomialEvaluationAtZIsTheIdentity) {
    Field poly(mem(), std::vector<int>{163, 7, 6, 3, 0});
    Z_GF2M_ARITH* o = poly.arith();
    Element z(mem(), 163), p(mem(), 163), out(mem(), 163);
    // Bit 1 is z itself. As p has degree below 163, p(z) needs no reduction and must return the
    // very bits of p.
    z.flip(1);
    std::mt19937_64 rng(2);
    p.set(randomWords(rng, 163));
    ASSERT_EQ(zi_gf2m_poly_eval(o, p, z, out), ZI_ST_OK);
    EXPECT_EQ(out.words(), p.words());
}

TEST_F(Gf2mNormal, MatricesInvertMultiplyAndRefuseSingularOrMismatchedOnes) {
    // 70 columns spread each row over two words, the second holding only 6 bits, so both the word
    // crossing and a partly used last word are exercised.
    const int m = 70;
    Z_GF2_MATRIX a, inverse, product, small;
    // Initialised as a group before the first allocation, so that each one is in a known state
    // when it reaches zi_gf2_matrix_free at the end.
    for (Z_GF2_MATRIX* x : {&a, &inverse, &product, &small}) zi_gf2_matrix_init(mem(), x);
    ASSERT_EQ(zi_gf2_matrix_alloc(m, &a), ZI_ST_OK);
    ASSERT_EQ(zi_gf2_matrix_alloc(m, &inverse), ZI_ST_OK);
    ASSERT_EQ(zi_gf2_matrix_alloc(m, &product), ZI_ST_OK);
    ASSERT_EQ(zi_gf2_matrix_alloc(m - 1, &small), ZI_ST_OK);
    std::mt19937_64 rng(17);
    // A unit lower triangular matrix times a unit upper triangular one is invertible.
    Z_GF2_MATRIX lower, upper;
    zi_gf2_matrix_init(mem(), &lower);
    zi_gf2_matrix_init(mem(), &upper);
    ASSERT_EQ(zi_gf2_matrix_alloc(m, &lower), ZI_ST_OK);
    ASSERT_EQ(zi_gf2_matrix_alloc(m, &upper), ZI_ST_OK);
    for (int r = 0; r < m; ++r) {
        for (int c = 0; c < m; ++c) {
            // One draw per position serves both factors: below the diagonal it goes to lower,
            // above it to upper, and on it both get 1. Column 69 is bit 5 of word 1. The OR relies
            // on freshly allocated rows being zero.
            const bool bit = (rng() & 1U) != 0;
            if ((c < r && bit) || c == r) lower.rows[r].words[c / 64] |= std::uint64_t{1} << (c % 64);
            if ((c > r && bit) || c == r) upper.rows[r].words[c / 64] |= std::uint64_t{1} << (c % 64);
        }
    }
    ASSERT_EQ(zi_gf2_matrix_mul(&lower, &upper, &a), ZI_ST_OK);
    ASSERT_EQ(zi_gf2_matrix_invert(&a, &inverse), ZI_ST_OK);
    ASSERT_EQ(zi_gf2_matrix_mul(&a, &inverse, &product), ZI_ST_OK);
    for (int r = 0; r < m; ++r) {
        for (int c = 0; c < m; ++c) {
            EXPECT_EQ(((product.rows[r].words[c / 64] >> (c % 64)) & 1U) != 0, r == c) << r << " " << c;
        }
    }
    // Two equal rows: singular.
    ASSERT_EQ(zi_gf2m_elem_copy(&a.rows[3], &a.rows[40]), ZI_ST_OK);
    EXPECT_EQ(zi_gf2_matrix_invert(&a, &inverse), ZI_GF2_MATRIX_ST_SINGULAR);
    // a is singular by now, yet the size status is expected, so the dimensions have to be checked
    // before any elimination.
    EXPECT_EQ(zi_gf2_matrix_invert(&a, &small), ZI_GF2_MATRIX_ST_SIZE);
    EXPECT_EQ(zi_gf2_matrix_mul(&a, &small, &product), ZI_GF2_MATRIX_ST_SIZE);
    // These are plain structs with no owner, so they are released by hand before TearDown looks at
    // the ledger.
    for (Z_GF2_MATRIX* x : {&a, &inverse, &product, &small, &lower, &upper}) zi_gf2_matrix_free(x);
}

}  // namespace
}  // namespace zel::test
