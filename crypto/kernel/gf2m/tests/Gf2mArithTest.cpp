// Polynomial-basis arithmetic for every kind of reduction polynomial against the carry-less
// reference of the test support: multiply (both records), square, both inverses, the choice of
// reduction, the window count of the general reduction, and set-up failures.

#include "kernel/gf2m/gf2m_ct.h"
#include "kernel/gf2m/gf2poly.h"

#include "base/cpu_features.h"

#include "Gf2mTestSupport.h"
#include "MpaTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace zel::test {
namespace {

// One row of the parameterised suite: the exponents build the field in SetUp, while kind, reduce
// and invert are what the set-up is expected to choose for it.
struct FieldCase {
    const char* name;
    std::vector<int> exponents;
    std::int32_t kind;
    ZiGf2mReduce reduce;
    ZiGf2mInvert invert;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the name of a failing row
// instead of its raw bytes.
void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.name; }

// The number of terms alone does not settle the kind: {163, 8, 2, 1, 0} is expected as a
// pentanomial, {163, 7, 6, 3, 0} as general. Sizes run from m = 7, which fits one word, to m =
// 571, which takes nine, with m = 128 filling its last word exactly.
const FieldCase kFields[] = {
    {"general z^163+z^7+z^6+z^3+1", {163, 7, 6, 3, 0}, ZI_GF2M_KIND_GENERAL, zi_gf2m_reduce_general, zi_gf2m_inv_exp},
    {"low trinomial z^233+z^74+1", {233, 74, 0}, ZI_GF2M_KIND_TRINOMIAL, zi_gf2m_reduce_tri_low, zi_gf2m_inv_tri},
    {"high trinomial z^7+z^6+1", {7, 6, 0}, ZI_GF2M_KIND_TRINOMIAL, zi_gf2m_reduce_tri_high, zi_gf2m_inv_tri},
    {"pentanomial z^163+z^8+z^2+z+1", {163, 8, 2, 1, 0}, ZI_GF2M_KIND_PENTANOMIAL, zi_gf2m_reduce_penta_low,
     zi_gf2m_inv_penta},
    {"pentanomial z^571+z^10+z^5+z^2+1 (general)", {571, 10, 5, 2, 0}, ZI_GF2M_KIND_GENERAL, zi_gf2m_reduce_general,
     zi_gf2m_inv_exp},
    {"trinomial z^409+z^87+1", {409, 87, 0}, ZI_GF2M_KIND_TRINOMIAL, zi_gf2m_reduce_tri_low, zi_gf2m_inv_tri},
    {"pentanomial z^283+z^12+z^7+z^5+1 (general)", {283, 12, 7, 5, 0}, ZI_GF2M_KIND_GENERAL, zi_gf2m_reduce_general,
     zi_gf2m_inv_exp},
    {"high pentanomial z^11+z^10+z^3+z+1", {11, 10, 3, 1, 0}, ZI_GF2M_KIND_PENTANOMIAL, zi_gf2m_reduce_penta_high,
     zi_gf2m_inv_penta},
    {"trinomial z^127+z+1", {127, 1, 0}, ZI_GF2M_KIND_TRINOMIAL,
     zi_gf2m_reduce_tri_low, zi_gf2m_inv_tri},
    {"pentanomial at a word edge z^128+z^7+z^2+z+1", {128, 7, 2, 1, 0}, ZI_GF2M_KIND_PENTANOMIAL,
     zi_gf2m_reduce_penta_low, zi_gf2m_inv_penta},
};

class Gf2mArith : public ::testing::TestWithParam<FieldCase> {
protected:
    // The descriptor is initialised before anything can fail, so TearDown may clear it even when
    // an assertion here ends the set-up early. In that case GoogleTest skips the test body.
    void SetUp() override {
        zi_ec_field_desc_init(mem, &desc);
        Poly f;
        for (int e : GetParam().exponents) polyFlip(f, e);
        field = f;
        m = polyDegree(f);
        const auto bytes = polyBytes(f);
        std::int32_t degree = 0;
        ASSERT_EQ(zi_ec_field_desc_set(&desc, ZI_EC_FIELD_TYPE_POLY, bytes.data(),
                                       static_cast<std::uint32_t>(bytes.size()), &degree),
                  ZI_ST_OK);
        // The degree reported by the library must agree with the reference's own count, since m
        // sizes every element in the tests.
        ASSERT_EQ(degree, m);
        ASSERT_EQ(zi_ec_field_desc_get_arith(&desc, &arith), ZI_ST_OK);
    }
    void TearDown() override {
        // The descriptor gives its blocks back before the ledger is checked; in the other order
        // they would still count as held.
        zi_ec_field_desc_clear(&desc);
        expectAllWiped(ledger);
    }

    // The operands: random elements, and the edges (0, 1, z^(m-1), all ones).
    std::vector<Poly> operands(int randomCount) {
        // The seed depends on m alone, so each field sees the same operands on every run.
        std::mt19937_64 rng(static_cast<std::uint64_t>(m) * 7919);
        // The order matters to callers: index 0 is zero, and the inverse test starts at index 1 to
        // pass over it.
        std::vector<Poly> out = {Poly{}, polyFromExponents({0}), polyFromExponents({m - 1})};
        Poly ones;
        for (int i = 0; i < m; ++i) polyFlip(ones, i);
        out.push_back(ones);
        for (int i = 0; i < randomCount; ++i) out.push_back(randomPoly(rng, m));
        // All operands get the full word count, (163 + 63) / 64 = 3 for m = 163, because vectors
        // of different lengths never compare equal even when the extra words are zero.
        for (auto& p : out) p.resize(static_cast<std::size_t>((m + 63) / 64), 0);
        return out;
    }

    // The ledger is declared ahead of mem because members are initialised in declaration order and
    // mem is taken from it.
    LedgerMem ledger;
    Z_MEM* mem = ledger.get();
    Z_EC_FIELD_DESC desc{};
    // Obtained from desc and not freed separately: clearing the descriptor is the only release in
    // this fixture.
    Z_GF2M_ARITH* arith = nullptr;
    Poly field;
    int m = 0;
};

TEST_P(Gf2mArith, SetUpChoosesTheKindsOperations) {
    EXPECT_EQ(arith->kind, GetParam().kind);
    EXPECT_EQ(arith->reduce, GetParam().reduce);
    EXPECT_EQ(arith->invert, GetParam().invert);
    EXPECT_EQ(arith->square, zi_gf2m_sqr);
    // The expected multiplication depends on the processor running the test, so the same question
    // is asked of the feature test here.
    const bool clmul = zi_cpu_has_feature(ZI_CPU_PCLMUL) != 0;
    EXPECT_EQ(arith->multiply, clmul ? zi_gf2m_mul_clmul : zi_gf2m_mul);
}

TEST_P(Gf2mArith, MultiplyMatchesTheReferenceOnBothRecords) {
    // The records are called directly instead of through arith->multiply, so the software product
    // is covered even where the set-up prefers the carry-less instruction. That third record joins
    // only where the processor can execute it.
    std::vector<ZiGf2mMultiply> records = {zi_gf2m_mul, zi_gf2m_mul_ct};
    if (zi_cpu_has_feature(ZI_CPU_PCLMUL)) records.push_back(zi_gf2m_mul_clmul);
    const auto xs = operands(12);
    Elem a(mem, m), b(mem, m), r(mem, m);
    for (ZiGf2mMultiply multiply : records) {
        for (std::size_t i = 0; i < xs.size(); ++i) {
            // There are 4 + 12 = 16 operands, and 5 has no common factor with 16, so each one
            // serves exactly once as y. The first pass pairs zero with index 3, all ones; the
            // fourth pairs all ones with index 2, z^(m-1).
            const Poly& y = xs[(i * 5 + 3) % xs.size()];
            // Both operands are loaded anew on each pass, because the in-place call below
            // overwrites a with the product.
            a.set(xs[i]);
            b.set(y);
            ASSERT_EQ(multiply(arith, a, b, r), ZI_ST_OK);
            EXPECT_EQ(r.value(), polyMulMod(xs[i], y, field)) << "operand " << i;
            // The result may be an operand.
            ASSERT_EQ(multiply(arith, a, b, a), ZI_ST_OK);
            EXPECT_EQ(a.value(), r.value());
        }
    }
    // For m = 163 an element of 164 bits also takes three words, so a comparison of word counts
    // would not notice the mismatch; the bit sizes have to differ.
    Elem wrong(mem, m + 1);
    EXPECT_EQ(arith->multiply(arith, a, wrong, r), ZI_GF2M_ST_SIZE_MISMATCH);
}

TEST_P(Gf2mArith, SquareMatchesTheReference) {
    Elem a(mem, m), r(mem, m), p(mem, m);
    for (const Poly& x : operands(12)) {
        a.set(x);
        ASSERT_EQ(arith->square(arith, a, r), ZI_ST_OK);
        EXPECT_EQ(r.value(), polyMulMod(x, x, field));
        // The general product gets the same record for both operands, which ties the squaring to
        // the multiplication as well as to the reference.
        ASSERT_EQ(arith->multiply(arith, a, a, p), ZI_ST_OK);
        EXPECT_EQ(p.value(), r.value());
        ASSERT_EQ(zi_gf2m_sqr_ct(arith, a, p), ZI_ST_OK);
        EXPECT_EQ(p.value(), r.value()) << "constant-time square";
    }
}

TEST_P(Gf2mArith, InversesMatchTheReference) {
    Elem a(mem, m), r(mem, m), check(mem, m);
    const auto xs = operands(40);
    for (std::size_t i = 1; i < xs.size(); ++i) {
        if (polyDegree(xs[i]) < 0) continue;  // zero has no inverse
        a.set(xs[i]);
        // The inverse is the one element whose reference product with a is 1.
        ASSERT_EQ(arith->invert(arith, a, r), ZI_ST_OK);
        // Kept apart because r is reused for the other two inversions, which must reproduce this
        // value.
        const Poly want = r.value();
        EXPECT_EQ(polyMulMod(xs[i], want, field), polyMod(polyFromExponents({0}), field)) << "operand " << i;
        // The product check alone would also accept an inverse plus a multiple of the field
        // polynomial; the degree bound demands the reduced form.
        EXPECT_EQ(polyDegree(want) < m, true);
        ASSERT_EQ(arith->multiply(arith, a, r, check), ZI_ST_OK);
        EXPECT_EQ(zi_gf2m_elem_cmp_one(check), 0);
        // The exponentiation form serves every kind with the same result.
        ASSERT_EQ(zi_gf2m_inv_exp(arith, a, r), ZI_ST_OK);
        EXPECT_EQ(r.value(), want);
        ASSERT_EQ(zi_gf2m_inv_ct(arith, a, r), ZI_ST_OK);
        EXPECT_EQ(r.value(), want) << "constant-time inverse";
    }
    // Zero answers zero in both forms rather than looping.
    a.set({});
    ASSERT_EQ(arith->invert(arith, a, r), ZI_ST_OK);
    EXPECT_EQ(r.value(), Poly(static_cast<std::size_t>((m + 63) / 64), 0));
}

TEST_P(Gf2mArith, ConstantTimeMultiplyWithoutTheCarryLessInstruction) {
    // A processor without PCLMULQDQ: the masked software product serves the constant-time road.
    constexpr std::uint32_t kSse2 = 1u << 26;
    // SetUp has already run, so arith was built under the real processor's features. Only calls
    // made after this line see the synthetic ones, which is why the test calls zi_gf2m_mul_ct
    // itself.
    SyntheticCpu cpu("GenuineIntel", 0x000306A9, 0, kSse2);
    ASSERT_EQ(zi_cpu_has_feature(ZI_CPU_PCLMUL), 0);
    const auto xs = operands(8);
    Elem a(mem, m), b(mem, m), r(mem, m);
    for (std::size_t i = 0; i < xs.size(); ++i) {
        // With 4 + 8 = 12 operands the partner index cycles through 1, 4, 7 and 10: the element
        // one and three random ones.
        const Poly& y = xs[(i * 3 + 1) % xs.size()];
        a.set(xs[i]);
        b.set(y);
        ASSERT_EQ(zi_gf2m_mul_ct(arith, a, b, r), ZI_ST_OK);
        EXPECT_EQ(r.value(), polyMulMod(xs[i], y, field)) << "operand " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, Gf2mArith, ::testing::ValuesIn(kFields));

// Fixture for the tests that build and clear their own descriptors; only the memory ledger is
// shared, and it is checked after each test.
class Gf2mArithSetup : public ::testing::Test {
protected:
    void TearDown() override { expectAllWiped(ledger); }
    LedgerMem ledger;
    Z_MEM* mem = ledger.get();
};

TEST_F(Gf2mArithSetup, GeneralReductionWindowsFor163) {
    // J = floor((2m - 4 floor(m/4) - 1) / 4): 42 windows of 4 bits from bit 160 to bit 327.
    Z_EC_FIELD_DESC d;
    zi_ec_field_desc_init(mem, &d);
    const auto f = polyBytes(polyFromExponents({163, 7, 6, 3, 0}));
    std::int32_t degree = 0;
    ASSERT_EQ(zi_ec_field_desc_set(&d, ZI_EC_FIELD_TYPE_POLY, f.data(), static_cast<std::uint32_t>(f.size()), &degree),
              ZI_ST_OK);
    Z_GF2M_ARITH* arith = nullptr;
    ASSERT_EQ(zi_ec_field_desc_get_arith(&d, &arith), ZI_ST_OK);
    // The field holds the highest window index, not the count, hence the inclusive loop bound
    // below. Window 41 starts at bit 160 + 4 * 41 = 324, the highest degree a product of two
    // 163-bit elements can reach.
    EXPECT_EQ(arith->windows, 41);
    // Entry (i, v) is the reduction of v z^(160 + 4i) above z^163: window 0's value 1 is z^160,
    // below m, so zero; value 8 is z^163 = r(z).
    EXPECT_EQ(Poly(arith->window_table[1].words, arith->window_table[1].words + 3), (Poly{0, 0, 0}));
    // 0xC9 has bits 7, 6, 3 and 0 set, the terms of the field polynomial below z^163.
    EXPECT_EQ(Poly(arith->window_table[8].words, arith->window_table[8].words + 3), (Poly{0xC9, 0, 0}));
    const Poly f163 = polyFromExponents({163, 7, 6, 3, 0});
    for (int i = 0; i <= 41; ++i) {
        for (int v = 1; v < 16; ++v) {
            Poly high;
            for (int b = 0; b < 4; ++b) {
                // Window 0 straddles the degree: its bits 160 to 162 are already reduced and add
                // nothing. Value 9 there covers z^160 and z^163, so its entry equals that of value
                // 8.
                if (((v >> b) & 1) && 160 + 4 * i + b >= 163) polyFlip(high, 160 + 4 * i + b);
            }
            // Each window takes 16 consecutive entries, indexed by the 4-bit value.
            const Z_GF2M_ELEM& e = arith->window_table[i * 16 + v];
            EXPECT_EQ(Poly(e.words, e.words + 3), polyMod(high, f163)) << "window " << i << " value " << v;
        }
    }
    zi_ec_field_desc_clear(&d);
}

TEST_F(Gf2mArithSetup, NormalBasisAndEmptyDescriptorsAreRefused) {
    Z_GF2M_ARITH arith;
    zi_gf2m_arith_init(mem, &arith);
    EXPECT_EQ(arith.kind, ZI_GF2M_KIND_EMPTY);
    Z_EC_FIELD_DESC d;
    zi_ec_field_desc_init(mem, &d);
    EXPECT_EQ(zi_gf2m_arith_setup_poly(&d, &arith), ZI_GF2M_ST_UNSUPPORTED);
    // The degree 571 as two big-endian bytes, 0x02 * 256 + 0x3B.
    const std::uint8_t degree[2] = {0x02, 0x3B};
    std::int32_t m = 0;
    ASSERT_EQ(zi_ec_field_desc_set(&d, ZI_EC_FIELD_TYPE_NORMAL, degree, 2, &m), ZI_ST_OK);
    // The descriptor now holds a valid field, yet the polynomial set-up must still refuse it
    // because of its type.
    EXPECT_EQ(zi_gf2m_arith_setup_poly(&d, &arith), ZI_GF2M_ST_UNSUPPORTED);
    zi_gf2m_arith_clear(&arith);
    zi_ec_field_desc_clear(&d);
}

TEST_F(Gf2mArithSetup, FailedAllocationLeavesNothingBehind) {
    // Every allocation of the set-up in turn fails; the descriptor stays without an object and
    // the ledger sees every block back, wiped.
    const auto f = polyBytes(polyFromExponents({163, 8, 2, 1, 0}));
    for (int budget = 0; budget < 80; ++budget) {
        FailingMem failing(ledger);
        failing.budget(budget);
        Z_EC_FIELD_DESC d;
        zi_ec_field_desc_init(failing.get(), &d);
        std::int32_t degree = 0;
        // Success is the zero status, so the branch is taken when the set itself ran out of
        // memory. The descriptor must then be empty, and the pass ends without a clear; a block
        // left behind would show in the next live() check or in TearDown.
        if (zi_ec_field_desc_set(&d, ZI_EC_FIELD_TYPE_POLY, f.data(), static_cast<std::uint32_t>(f.size()), &degree)) {
            EXPECT_EQ(d.state, ZI_EC_FIELD_EMPTY);
            continue;
        }
        Z_GF2M_ARITH* arith = nullptr;
        const ZiStatus rc = zi_ec_field_desc_get_arith(&d, &arith);
        // Small budgets end here; once the budget covers the whole set-up, the object is made and
        // the pass only checks that clearing releases it.
        if (rc) {
            EXPECT_EQ(rc, ZI_GF2M_ST_NO_MEMORY);
            EXPECT_EQ(d.arith, nullptr);
        }
        zi_ec_field_desc_clear(&d);
        // Checked within the loop, so that a leak is reported with the budget that caused it.
        EXPECT_EQ(ledger.live(), 0u) << "budget " << budget;
    }
}

}  // namespace
}  // namespace zel::test
