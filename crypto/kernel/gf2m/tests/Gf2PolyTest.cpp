// Polynomials over GF(2): the byte and packed forms, the arithmetic against Python's integers,
// irreducibility against sympy, and equal-degree splitting.

#include "Gf2mFieldSupport.h"

#include "kernel/digest.h"
#include "kernel/gf2m/gf2m_arith.h"
#include "kernel/rand/seedgen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>

namespace zel::test {
namespace {

// The degree of a polynomial in hexadecimal (0 for zero, as the record keeps it).
int degreeOfHex(const std::string& hex) {
    // Starts from four bits per digit and takes one off for each leading zero bit of the first
    // digit. For 1f that is 8 bits less 3, so degree 4. A zero digit never reaches 8, so the bits
    // > 0 test ends the loop and max turns -1 into 0. The text must have no leading zero digits.
    int bits = static_cast<int>(hex.size()) * 4;
    for (int nibble = std::stoi(hex.substr(0, 1), nullptr, 16); nibble < 8 && bits > 0; nibble <<= 1) --bits;
    return std::max(bits - 1, 0);
}

// Every test draws its memory from one ledger. TearDown runs after the test body, when the local
// polynomials are already destroyed, so the check sees only memory that was not given back.
class Gf2Poly : public ::testing::Test {
protected:
    void TearDown() override { expectLedgerClean(ledger); }
    Z_MEM* mem() { return ledger.get(); }
    LedgerMem ledger;
};

// ---- byte forms ---------------------------------------------------------------------------------

struct ParseCase {
    std::vector<int> exponents;
    std::int32_t kind;
    std::int32_t k1;
    std::int32_t k2;
};

TEST_F(Gf2Poly, ParsesTheSparseKindsAndKeepsEverythingElseAsWords) {
    const ParseCase cases[] = {
        // Its low terms are not x^k1 + x^k2 + x + 1: a general record.
        {{163, 7, 6, 3, 0}, ZI_GF2POLY_GENERAL, 0, 0},
        {{233, 74, 0}, ZI_GF2POLY_TRINOMIAL, 74, 0},
        {{7, 6, 0}, ZI_GF2POLY_TRINOMIAL, 6, 0},
        {{163, 7, 6, 1, 0}, ZI_GF2POLY_PENTANOMIAL, 7, 6},
        {{571, 10, 5, 2, 0}, ZI_GF2POLY_GENERAL, 0, 0},
        {{571, 10, 5, 1, 0}, ZI_GF2POLY_PENTANOMIAL, 10, 5},
        // No constant term, or two middle terms: general.
        {{233, 74}, ZI_GF2POLY_GENERAL, 0, 0},
        {{64, 11, 2, 0}, ZI_GF2POLY_GENERAL, 0, 0},
        {{64, 1, 0}, ZI_GF2POLY_TRINOMIAL, 1, 0},
        {{1, 0}, ZI_GF2POLY_GENERAL, 0, 0},
        {{0}, ZI_GF2POLY_GENERAL, 0, 0},
    };
    // General records must give back the exact input bytes. Sparse records are checked by their
    // exponents, then expanded by an addition, since they have no byte form.
    for (const auto& c : cases) {
        const auto bytes = bytesOfExponents(c.exponents);
        Poly p(mem());
        ASSERT_EQ(zi_gf2poly_parse(bytes.data(), static_cast<std::uint32_t>(bytes.size()), p), ZI_ST_OK);
        EXPECT_EQ(p->degree, c.exponents[0]);
        EXPECT_EQ(p->kind, c.kind) << c.exponents[0];
        if (c.kind == ZI_GF2POLY_GENERAL) {
            EXPECT_EQ(p.hex(), hexOfExponents(c.exponents));
            std::vector<std::uint8_t> out(bytes.size());
            std::uint32_t length = 0;
            ASSERT_EQ(zi_gf2poly_to_bytes(p, static_cast<std::uint32_t>(out.size()), &length, out.data()), ZI_ST_OK);
            EXPECT_EQ(length, bytes.size());
            EXPECT_EQ(out, bytes);
            // A capacity one byte short must be refused.
            EXPECT_EQ(zi_gf2poly_to_bytes(p, length - 1, &length, out.data()), ZI_GF2POLY_ST_BUFFER_TOO_SMALL);
        } else {
            EXPECT_EQ(p->value.exponents.k1, c.k1);
            if (c.kind == ZI_GF2POLY_PENTANOMIAL) {
                EXPECT_EQ(p->value.exponents.k2, c.k2);
            }
            std::uint8_t out[128];
            std::uint32_t length = 0;
            // The buffer is ample, as degree 571 needs only 72 bytes, so the refusal comes from
            // the record kind and not from the size.
            EXPECT_EQ(zi_gf2poly_to_bytes(p, sizeof out, &length, out), ZI_GF2POLY_ST_SPARSE);
            // The sparse record stands for the same polynomial in the arithmetic.
            Poly copy(mem());
            // Adding to an empty record, which is zero, writes the sparse polynomial out as words.
            ASSERT_EQ(zi_gf2poly_add(p, copy, copy), ZI_ST_OK);
            EXPECT_EQ(copy.hex(), hexOfExponents(c.exponents));
        }
    }
}

TEST_F(Gf2Poly, TheGeneralPolynomialOfDegree163WritesTwentyOneBytes) {
    const auto bytes = bytesOfExponents({163, 7, 6, 3, 0});
    Poly p(mem());
    ASSERT_EQ(zi_gf2poly_parse(bytes.data(), static_cast<std::uint32_t>(bytes.size()), p), ZI_ST_OK);
    std::uint8_t out[32];
    std::uint32_t length = 0;
    ASSERT_EQ(zi_gf2poly_to_bytes(p, sizeof out, &length, out), ZI_ST_OK);
    // Bits 0 to 163 are 164 bits, which take 20 full bytes and 4 bits more.
    EXPECT_EQ(length, 21u);
}

TEST_F(Gf2Poly, RefusesAZeroOrMissingLeadingByte) {
    const std::uint8_t leadingZero[] = {0x00, 0x80, 0x01};
    Poly p(mem());
    EXPECT_EQ(zi_gf2poly_parse(leadingZero, sizeof leadingZero, p), ZI_GF2POLY_ST_BAD_INPUT);
    // The length is tested before the first byte is read, so an empty input is refused without
    // touching the data.
    EXPECT_EQ(zi_gf2poly_parse(leadingZero, 0, p), ZI_GF2POLY_ST_BAD_INPUT);
}

TEST_F(Gf2Poly, ReparsingOverASparseRecordOrAWordRecordKeepsNoStaleState) {
    const auto general = bytesOfExponents({163, 7, 6, 3, 0});
    const auto trinomial = bytesOfExponents({233, 74, 0});
    Poly p(mem());
    ASSERT_EQ(zi_gf2poly_parse(general.data(), static_cast<std::uint32_t>(general.size()), p), ZI_ST_OK);
    // The exponents share a union with the word pointer, so parsing must free the words before it
    // stores them. The capacity of 0 checked below keeps a later free from taking the exponents
    // for a pointer.
    ASSERT_EQ(zi_gf2poly_parse(trinomial.data(), static_cast<std::uint32_t>(trinomial.size()), p), ZI_ST_OK);
    EXPECT_EQ(p->kind, ZI_GF2POLY_TRINOMIAL);
    EXPECT_EQ(p->capacity, 0);
    ASSERT_EQ(zi_gf2poly_parse(general.data(), static_cast<std::uint32_t>(general.size()), p), ZI_ST_OK);
    EXPECT_EQ(p.hex(), hexOfExponents({163, 7, 6, 3, 0}));
}

// The low four bits of the packed value hold k2 and the rest k1. A zero k2 means a trinomial;
// otherwise the term x is implied, so 16 * 7 + 6 gives the exponents 7, 6, 1 and 0. Unlike
// parsing, this builds a general record even for sparse shapes.
TEST_F(Gf2Poly, BuildsThePackedSparseForms) {
    struct Case {
        std::int32_t m;
        std::uint32_t packed;
        std::vector<int> exponents;
    };
    const Case cases[] = {
        {233, 16 * 74 + 0, {233, 74, 0}},
        {163, 16 * 7 + 6, {163, 7, 6, 1, 0}},
        {283, 16 * 200 + 2, {283, 200, 2, 1, 0}},
        {2, 16 * 1, {2, 1, 0}},
    };
    for (const auto& c : cases) {
        Poly p(mem());
        ASSERT_EQ(zi_gf2poly_from_packed(c.m, c.packed, p), ZI_ST_OK);
        EXPECT_EQ(p->kind, ZI_GF2POLY_GENERAL);
        EXPECT_EQ(p->degree, c.m);
        EXPECT_EQ(p.hex(), hexOfExponents(c.exponents)) << c.m;
    }
    // Exponents that fall outside the degree or collide would make another polynomial.
    const std::pair<std::int32_t, std::uint32_t> bad[] = {{74, 16 * 74}, {10, 16 * 12}, {163, 16 * 7 + 1},
                                                          {163, 16 * 7 + 9}, {163, 0}, {0, 16}};
    // In order: k1 equal to the degree, k1 above it, k2 equal to the fixed term x, k2 above k1, k1
    // equal to the constant term, and k1 above a degree of 0.
    for (const auto& [m, packed] : bad) {
        Poly p(mem());
        EXPECT_EQ(zi_gf2poly_from_packed(m, packed, p), ZI_GF2POLY_ST_BAD_INPUT) << m << " " << packed;
    }
}

// ---- arithmetic ---------------------------------------------------------------------------------

TEST_F(Gf2Poly, ArithmeticMatchesPythonIntegers) {
    std::mt19937_64 rng(1128);
    // The degrees lie on both sides of the word boundaries at 64 and 128 bits, where carries
    // between words and buffer sizes change. All 14 * 14 pairs go to Python in one call.
    const int degrees[] = {-1, 0, 1, 7, 63, 64, 65, 127, 128, 163, 233, 300, 409, 571};
    std::vector<std::vector<std::string>> rows;
    for (int da : degrees) {
        for (int db : degrees) rows.push_back({randomPolyHex(rng, da), randomPolyHex(rng, db)});
    }
    const auto expected = gf2Python("(a ^ b, mul(a, b), sq(a), gcd(a, b)) + (divmod_(a, b) if b else (0, 0))", rows);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        Poly a(mem(), rows[i][0]);
        Poly b(mem(), rows[i][1]);
        Poly sum(mem()), product(mem()), square(mem()), g(mem()), q(mem()), r(mem());
        ASSERT_EQ(zi_gf2poly_add(a, b, sum), ZI_ST_OK);
        ASSERT_EQ(zi_gf2poly_mul(a, b, product), ZI_ST_OK);
        ASSERT_EQ(zi_gf2poly_sqr(a, square), ZI_ST_OK);
        ASSERT_EQ(zi_gf2poly_gcd(a, b, g), ZI_ST_OK);
        std::string got = sum.hex() + " " + product.hex() + " " + square.hex() + " " + g.hex();
        // Division by zero must fail with its own status. The two zeros stand in for quotient and
        // remainder, as in the oracle's expression, so the row keeps six fields.
        if (zi_gf2poly_is_zero(b)) {
            EXPECT_EQ(zi_gf2poly_divmod(a, b, q, r), ZI_GF2POLY_ST_DIVIDE_BY_ZERO);
            got += " 0 0";
        } else {
            ASSERT_EQ(zi_gf2poly_divmod(a, b, q, r), ZI_ST_OK);
            got += " " + q.hex() + " " + r.hex();
            // A remainder can lose several top coefficients at once, so its degree must be lowered
            // to the highest bit that is really set, or to 0 for a zero remainder.
            EXPECT_EQ(r->degree, degreeOfHex(r.hex()));
        }
        EXPECT_EQ(got, expected[i]) << rows[i][0] << " " << rows[i][1];
        // The degree field follows the value.
        EXPECT_EQ(product->degree, degreeOfHex(product.hex()));
        // Operands of equal degree cancel their top terms, so the degree of the sum must fall
        // below both.
        EXPECT_EQ(sum->degree, degreeOfHex(sum.hex()));
    }
}

// The result takes the place of the first operand in the addition, of the second in the product
// and the gcd, and of the dividend in the division. Each operand is set again once a result has
// overwritten it. The pieces are joined in the order of the oracle's tuple.
TEST_F(Gf2Poly, ResultsMayBeAnOperand) {
    std::mt19937_64 rng(77);
    const std::string a = randomPolyHex(rng, 200);
    const std::string b = randomPolyHex(rng, 130);
    const auto expected = gf2Python("(a ^ b, mul(a, b), sq(a), divmod_(a, b)[1], gcd(a, b))", {{a, b}});
    Poly x(mem(), a), y(mem(), b);
    ASSERT_EQ(zi_gf2poly_add(x, y, x), ZI_ST_OK);
    std::string got = x.hex();
    x.set(a);
    ASSERT_EQ(zi_gf2poly_mul(x, y, y), ZI_ST_OK);
    got += " " + y.hex();
    y.set(b);
    ASSERT_EQ(zi_gf2poly_sqr(x, x), ZI_ST_OK);
    got += " " + x.hex();
    x.set(a);
    Poly q(mem());
    ASSERT_EQ(zi_gf2poly_divmod(x, y, q, x), ZI_ST_OK);
    got += " " + x.hex();
    x.set(a);
    ASSERT_EQ(zi_gf2poly_gcd(x, y, y), ZI_ST_OK);
    got += " " + y.hex();
    EXPECT_EQ(got, expected[0]);
}

TEST_F(Gf2Poly, CopyKeepsTheKind) {
    const auto bytes = bytesOfExponents({163, 7, 6, 1, 0});
    // The target starts out with words of its own, so the copy has to release them before the
    // exponents take over the union. A capacity of 0 afterwards shows that the buffer is gone.
    Poly p(mem()), copy(mem(), "abcdef0123456789abcdef");
    ASSERT_EQ(zi_gf2poly_parse(bytes.data(), static_cast<std::uint32_t>(bytes.size()), p), ZI_ST_OK);
    ASSERT_EQ(zi_gf2poly_copy(p, copy), ZI_ST_OK);
    EXPECT_EQ(copy->kind, ZI_GF2POLY_PENTANOMIAL);
    EXPECT_EQ(copy->capacity, 0);
    EXPECT_EQ(copy->value.exponents.k1, 7);
    EXPECT_EQ(copy->value.exponents.k2, 6);
    // Bit 132 lies in the third word, so the copy must carry more than one word and the degree
    // with them.
    Poly general(mem(), "1f00000000000000000000000000000001"), target(mem());
    ASSERT_EQ(zi_gf2poly_copy(general, target), ZI_ST_OK);
    EXPECT_EQ(target.hex(), "1f00000000000000000000000000000001");
    EXPECT_EQ(target->degree, 132);
}

// ---- irreducibility and splitting ----------------------------------------------------------------

TEST_F(Gf2Poly, IrreducibilityOfTheDegreeFourExamples) {
    Poly good(mem(), hexOfExponents({4, 1, 0}));
    // x^4 + 1 is (x + 1)^4 over GF(2).
    Poly bad(mem(), hexOfExponents({4, 0}));
    EXPECT_EQ(zi_gf2poly_is_irreducible(good), ZI_ST_OK);
    EXPECT_EQ(zi_gf2poly_is_irreducible(bad), ZI_GF2POLY_ST_REDUCIBLE);
    Poly found(mem());
    ASSERT_EQ(zi_gf2poly_find_irreducible(4, found), ZI_ST_OK);
    EXPECT_EQ(found.hex(), hexOfExponents({4, 1, 0}));
    // The same record is searched into again, so the result of degree 4 must be fully replaced.
    // For degree 1 the search answers x + 1, hexadecimal 3, and not x, which has no constant term.
    ASSERT_EQ(zi_gf2poly_find_irreducible(1, found), ZI_ST_OK);
    EXPECT_EQ(found.hex(), "3");
    Poly zero(mem()), one(mem(), "1");
    // Constants have no factors of lower degree, yet they do not count as irreducible, so they
    // need an answer of their own.
    EXPECT_EQ(zi_gf2poly_is_irreducible(zero), ZI_GF2POLY_ST_REDUCIBLE);
    EXPECT_EQ(zi_gf2poly_is_irreducible(one), ZI_GF2POLY_ST_REDUCIBLE);
}

TEST_F(Gf2Poly, IrreducibilityMatchesSympy) {
    std::mt19937_64 rng(4242);
    std::vector<std::vector<std::string>> rows;
    // Two random polynomials for each degree from 1 to 70 cover records of one word and of two.
    for (int degree = 1; degree <= 70; ++degree) {
        for (int i = 0; i < 2; ++i) rows.push_back({randomPolyHex(rng, degree)});
    }
    // Squares and products of irreducibles of half the degree, which the loop must still see.
    rows.push_back({hexOfExponents({8, 4, 3, 2, 0})});  // (x^4 + x + 1)^2
    // x^6 + 1 is the square of x^3 + 1.
    rows.push_back({hexOfExponents({6, 0})});
    rows.push_back({hexOfExponents({233, 74, 0})});
    rows.push_back({hexOfExponents({163, 7, 6, 3, 0})});
    rows.push_back({hexOfExponents({160, 7, 6, 3, 0})});
    const auto expected = gf2Python("irreducible(a)", rows);
    int irreducibleCount = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        Poly f(mem(), rows[i][0]);
        // Any status other than OK counts as a no, so an unexpected error on an irreducible input
        // shows up as a mismatch.
        const bool irreducible = zi_gf2poly_is_irreducible(f) == ZI_ST_OK;
        irreducibleCount += irreducible ? 1 : 0;
        EXPECT_EQ(irreducible ? "1" : "0", expected[i]) << rows[i][0];
    }
    // Without enough irreducible inputs, a function that always says no could pass the comparison.
    EXPECT_GT(irreducibleCount, 5);  // the sample exercises both answers
}

TEST_F(Gf2Poly, IrreducibilityOfSparseRecords) {
    const auto bytes = bytesOfExponents({233, 74, 0});
    Poly f(mem());
    ASSERT_EQ(zi_gf2poly_parse(bytes.data(), static_cast<std::uint32_t>(bytes.size()), f), ZI_ST_OK);
    // Makes sure the next call really gets a record that holds exponents and no words.
    ASSERT_EQ(f->kind, ZI_GF2POLY_TRINOMIAL);
    EXPECT_EQ(zi_gf2poly_is_irreducible(f), ZI_ST_OK);
}

// Equal-degree splitting: the input is a product of count distinct irreducibles, each of degree t,
// and the call must return one of them. With t = 2 and count 1 the product is x^2 + x + 1 itself,
// so the input is already the answer. With t = 1 and count 2 it is x(x + 1) = x^2 + x, hexadecimal
// 6.
TEST_F(Gf2Poly, SplitFindsAnIrreducibleFactorOfTheGivenDegree) {
    // Products of distinct irreducibles of one degree t, found by the oracle.
    struct Case {
        int t;
        int count;
    };
    const Case cases[] = {{1, 2}, {2, 1}, {3, 2}, {4, 3}, {5, 4}, {8, 5}, {13, 3}};
    std::vector<std::vector<std::string>> rows;
    // The numbers are sent as decimal text, but the helper reads its inputs as hexadecimal. The
    // expression formats them back to hexadecimal digits and reads those as decimal, so 13 arrives
    // as 0x13 and becomes 13 again.
    for (const auto& c : cases) rows.push_back({std::to_string(c.t), std::to_string(c.count)});
    const auto products = gf2Python(
        "(lambda t, n: (lambda irr: (lambda p: (p,) + tuple(irr))(__import__('functools').reduce(mul, irr, 1)))("
        "list(__import__('itertools').islice((q for q in range(1 << t, 1 << (t + 1)) if irreducible(q)), n))))(int(format(a, 'x')), int(format(b, 'x')))",
        rows);
    // One generator serves all the cases, so adding or moving a case changes the random draws of
    // those after it.
    SeedGen random(mem(), 9);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        std::istringstream parts(products[i]);
        std::string product;
        // Each answer holds the product first and then its factors, separated by spaces.
        parts >> product;
        std::vector<std::string> factors;
        for (std::string f; parts >> f;) factors.push_back(f);
        Poly f(mem(), product), factor(mem());
        ASSERT_EQ(zi_gf2poly_split(f, cases[i].t, factor, random.get()), ZI_ST_OK) << cases[i].t;
        EXPECT_EQ(factor->degree, cases[i].t);
        // Which factor comes out depends on the random trials, so any one from the list is
        // accepted.
        EXPECT_NE(std::find(factors.begin(), factors.end(), factor.hex()), factors.end()) << factor.hex();
    }
}

TEST_F(Gf2Poly, SplitGivesUpWhenNoFactorOfThatDegreeExists) {
    // x^4 + x + 1 is irreducible: it has no factor of degree 2, and every trial fails.
    SeedGen random(mem(), 3);
    Poly f(mem(), hexOfExponents({4, 1, 0})), factor(mem());
    // That the call returns at all is part of the check: with no factor to find, only a limit on
    // the trials can end the search.
    EXPECT_EQ(zi_gf2poly_split(f, 2, factor, random.get()), ZI_GF2POLY_ST_NO_SPLIT);
}

}  // namespace
}  // namespace zel::test

namespace zel::test {
namespace {

// ---- field descriptors -------------------------------------------------------------------------------

TEST_F(Gf2Poly, DescriptorsFromPackedFormsWriteTheirPolynomial) {
    // This plain record is set up by hand and must be cleared by hand at the end, before TearDown
    // checks the ledger.
    Z_EC_FIELD_DESC d;
    zi_ec_field_desc_init(mem(), &d);
    ASSERT_EQ(zi_ec_field_desc_set_packed(&d, 233, 16 * 74), ZI_ST_OK);
    EXPECT_EQ(d.state, ZI_EC_FIELD_POLY);
    std::uint8_t out[80];
    std::uint32_t length = 0;
    std::int32_t fieldType = 0;
    ASSERT_EQ(zi_ec_field_desc_to_bytes(&d, &fieldType, sizeof out, &length, out), ZI_ST_OK);
    EXPECT_EQ(fieldType, ZI_EC_FIELD_TYPE_POLY);
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + length), bytesOfExponents({233, 74, 0}));
    // x^233 + x^74 + 1 takes 30 bytes, so a capacity of 29 must be refused.
    EXPECT_EQ(zi_ec_field_desc_to_bytes(&d, &fieldType, length - 1, &length, out), ZI_GF2POLY_ST_BUFFER_TOO_SMALL);
    // The arithmetic object reduces by the same polynomial: z^233 = z^74 + 1.
    Z_GF2M_ARITH* arith = nullptr;
    // The test never releases this object itself; it only clears the descriptor, which has to take
    // the object with it.
    ASSERT_EQ(zi_ec_field_desc_get_arith(&d, &arith), ZI_ST_OK);
    EXPECT_EQ(arith->m, 233);
    // A bad packed value leaves the descriptor empty.
    EXPECT_EQ(zi_ec_field_desc_set_packed(&d, 233, 16 * 240), ZI_GF2POLY_ST_BAD_INPUT);
    EXPECT_EQ(d.state, ZI_EC_FIELD_EMPTY);
    EXPECT_EQ(zi_ec_field_desc_to_bytes(&d, &fieldType, sizeof out, &length, out), ZI_GF2POLY_ST_BAD_STATE);
    // A parsed sparse polynomial has no byte form.
    const auto trinomial = bytesOfExponents({233, 74, 0});
    std::int32_t degree = 0;
    ASSERT_EQ(zi_ec_field_desc_set(&d, ZI_EC_FIELD_TYPE_POLY, trinomial.data(), static_cast<std::uint32_t>(trinomial.size()),
                                   &degree),
              ZI_ST_OK);
    // The polynomial is the one written out above from its packed form. Parsing its bytes stores
    // exponents in place of words, and that record cannot be written back.
    EXPECT_EQ(zi_ec_field_desc_to_bytes(&d, &fieldType, sizeof out, &length, out), ZI_GF2POLY_ST_SPARSE);
    // Normal bases write their degree as minimal big-endian bytes.
    const std::uint8_t degreeBytes[] = {0x00, 0x02, 0x3B};
    // The bytes 02 3B are 2 * 256 + 59 = 571. Input may carry a leading zero byte, but output
    // drops it, so two bytes are written and a capacity of one is too small. Setting a normal
    // basis also replaces the polynomial held until now.
    ASSERT_EQ(zi_ec_field_desc_set(&d, ZI_EC_FIELD_TYPE_NORMAL, degreeBytes, sizeof degreeBytes, &degree), ZI_ST_OK);
    ASSERT_EQ(zi_ec_field_desc_to_bytes(&d, &fieldType, sizeof out, &length, out), ZI_ST_OK);
    EXPECT_EQ(fieldType, ZI_EC_FIELD_TYPE_NORMAL);
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + length), (std::vector<std::uint8_t>{0x02, 0x3B}));
    EXPECT_EQ(zi_ec_field_desc_to_bytes(&d, &fieldType, 1, &length, out), ZI_GF2POLY_ST_BUFFER_TOO_SMALL);
    zi_ec_field_desc_clear(&d);
}

}  // namespace
}  // namespace zel::test
