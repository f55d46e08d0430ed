// Normal bases at the word level: the degree lists against Python, and products against the
// Gauss period itself. An element a maps to sum of a_i beta_i with beta_i the sum of x^e over
// the exponents e of the coset 2^i <u> in GF(2)[x]/(x^p - 1); products there, taken modulo the
// p-th cyclotomic polynomial (all ones), are products in the field. The reference multiplies
// cyclically bit by bit and knows nothing of the library's table.

#include "Gf2TestSupport.h"

#include "kernel/gf2m/gf2m_normal_core.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

namespace zel::test {
namespace {

using Bits = std::vector<std::uint64_t>;

// Rounds up to whole 64-bit words: 64 bits take one word and 65 take two.
int wordsOf(int bits) { return (bits + 63) / 64; }
bool bitOf(const Bits& v, int i) { return ((v[static_cast<std::size_t>(i / 64)] >> (i % 64)) & 1U) != 0; }
void flip(Bits& v, int i) { v[static_cast<std::size_t>(i / 64)] ^= std::uint64_t{1} << (i % 64); }

// Reference multiplication in GF(2)[x]/(x^p - 1) with p = t*m + 1. The constructor builds the
// cosets, image() maps an element to a p-bit polynomial through them, and product() multiplies two
// such images. The results can be compared bit for bit because both leave the coefficient of x^0
// clear.
class GaussPeriod {
public:
    GaussPeriod(int m, int t) : m_m(m), m_p(t * m + 1), m_cosets(static_cast<std::size_t>(m)) {
        int u = 1;
        // Finds u of order exactly t modulo p, and keeps u = 1 for type 1. The search has no upper
        // limit, so p must be prime: then the powers of g return to 1 and an element of order t
        // exists. For m = 2, t = 2, p is 5; 2 and 3 have order 4, and 4 has order 2, so u = 4.
        for (int g = 2; t > 1; ++g) {
            int order = 1;
            for (long long x = g; x != 1; x = x * g % m_p) ++order;
            if (order == t) {
                u = g;
                break;
            }
        }
        // Coset i holds the t exponents 2^i * u^j mod p. With p = 5 and u = 4 these are {1, 4} for
        // i = 0 and {2, 3} for i = 1. For a prime p no exponent is 0, which product() relies on.
        for (int i = 0; i < m; ++i) {
            long long twoI = 1;
            for (int k = 0; k < i; ++k) twoI = twoI * 2 % m_p;
            long long x = twoI;
            for (int j = 0; j < t; ++j, x = x * u % m_p) m_cosets[static_cast<std::size_t>(i)].push_back(static_cast<int>(x));
        }
    }

    // The image of an element in the library's layout (a_i at word bit m-1-i).
    Bits image(const Bits& e) const {
        Bits v(static_cast<std::size_t>(wordsOf(m_p)), 0);
        // Coefficient a_0 sits in the highest used bit, m - 1, so the index runs against the bit
        // order.
        for (int i = 0; i < m_m; ++i) {
            if (!bitOf(e, m_m - 1 - i)) continue;
            for (int x : m_cosets[static_cast<std::size_t>(i)]) flip(v, x);
        }
        return v;
    }

    // a * b modulo x^p - 1, then modulo the all-ones polynomial: a set x^0 flips every bit.
    Bits product(const Bits& a, const Bits& b) const {
        Bits c(a.size(), 0);
        // Exponents add modulo p because x^p = 1, and equal terms cancel because flip is an
        // exclusive or.
        for (int e = 0; e < m_p; ++e) {
            if (!bitOf(a, e)) continue;
            for (int f = 0; f < m_p; ++f) {
                if (bitOf(b, f)) flip(c, (e + f) % m_p);
            }
        }
        // The all-ones polynomial is zero in the field, so adding it changes the form but not the
        // value. It clears x^0 and gives the one form image() can produce. For m = 2, t = 1, p =
        // 3, x * x^2 gives x^0, which becomes x + x^2, the image of the element one.
        if (bitOf(c, 0)) {
            for (int e = 0; e < m_p; ++e) flip(c, e);
        }
        return c;
    }

private:
    int m_m;
    int m_p;
    std::vector<std::vector<int>> m_cosets;
};

Bits randomElement(std::mt19937_64& rng, int m) {
    Bits e(static_cast<std::size_t>(wordsOf(m)), 0);
    for (auto& w : e) w = rng();
    // Bits above m must be clear, since whole words are compared later. The guard matters for a
    // multiple of 64, where the mask would be zero and wipe the top word.
    if (m % 64 != 0) e.back() &= (std::uint64_t{1} << (m % 64)) - 1;
    return e;
}

// Extension degree m and Gauss period type t; t*m + 1 must be prime for GaussPeriod to work.
struct Basis {
    int m;
    int t;
};

class NormalCoreProducts : public ::testing::TestWithParam<Basis> {};

TEST_P(NormalCoreProducts, ProductsAreProductsOfTheGaussPeriods) {
    const auto [m, t] = GetParam();
    std::vector<std::int32_t> table(static_cast<std::size_t>(zi::nb::tableEntries(m, zi::nb::tableWidth(t))));
    ASSERT_EQ(zi::nb::gaussianTable(m, t, table.data(), static_cast<int>(table.size())), ZI_ST_OK);
    const GaussPeriod reference(m, t);
    // Seeding from m and t gives each basis its own operands, repeated on every run.
    std::mt19937_64 rng(static_cast<std::uint64_t>(m * 31 + t));
    Bits work(static_cast<std::size_t>(zi::nb::workWords(m)), 0);
    // The reference takes on the order of p^2 steps, and degree 571 with type 10 already has p =
    // 5711.
    const int rounds = m > 300 ? 2 : 4;
    for (int round = 0; round < rounds; ++round) {
        const Bits a = randomElement(rng, m);
        const Bits b = randomElement(rng, m);
        Bits c(a.size(), 0);
        zi::nb::multiply(m, zi::nb::tableWidth(t), table.data(), a.data(), b.data(), c.data(), work.data());
        // Multiplying and then mapping must equal mapping and then multiplying.
        EXPECT_EQ(reference.image(c), reference.product(reference.image(a), reference.image(b))) << m << " round " << round;
        // Squaring has its own routine, so it is held against the general product of a with
        // itself.
        Bits square(a.size(), 0), aa(a.size(), 0);
        zi::nb::square(m, a.data(), square.data());
        zi::nb::multiply(m, zi::nb::tableWidth(t), table.data(), a.data(), a.data(), aa.data(), work.data());
        EXPECT_EQ(square, aa) << m;
    }
}

INSTANTIATE_TEST_SUITE_P(Bases, NormalCoreProducts,
                         ::testing::Values(Basis{163, 4}, Basis{233, 2}, Basis{283, 6}, Basis{409, 4}, Basis{571, 10},
                                           Basis{155, 2}, Basis{162, 1}, Basis{100, 1}, Basis{113, 2}, Basis{2, 1},
                                           Basis{2, 2}, Basis{3, 2}, Basis{4, 1}, Basis{65, 2}, Basis{191, 2}, Basis{10, 1}),
                         [](const auto& info) { return std::to_string(info.param.m) + "_type" + std::to_string(info.param.t); });

TEST(NormalCore, OneIsAllOnesAndSquaringMTimesIsTheIdentity) {
    for (const Basis b : {Basis{163, 4}, Basis{162, 1}, Basis{113, 2}, Basis{65, 2}}) {
        const int m = b.m;
        std::vector<std::int32_t> table(static_cast<std::size_t>(zi::nb::tableEntries(m, zi::nb::tableWidth(b.t))));
        ASSERT_EQ(zi::nb::gaussianTable(m, b.t, table.data(), static_cast<int>(table.size())), ZI_ST_OK);
        // The sum of all beta_i is x + ... + x^(p-1), which equals 1 modulo the all-ones
        // polynomial, so one has every coefficient set.
        Bits one(static_cast<std::size_t>(wordsOf(m)), ~std::uint64_t{0});
        if (m % 64 != 0) one.back() = (std::uint64_t{1} << (m % 64)) - 1;
        Bits work(static_cast<std::size_t>(zi::nb::workWords(m)), 0);
        std::mt19937_64 rng(5);
        const Bits a = randomElement(rng, m);
        Bits c(a.size(), 0);
        zi::nb::multiply(m, zi::nb::tableWidth(b.t), table.data(), a.data(), one.data(), c.data(), work.data());
        EXPECT_EQ(c, a) << m;
        zi::nb::square(m, one.data(), c.data());
        EXPECT_EQ(c, one) << m;
        c = a;
        // In GF(2^m), a^(2^m) = a. Each step writes over its own input, so square must also work
        // in place.
        for (int i = 0; i < m; ++i) zi::nb::square(m, c.data(), c.data());
        EXPECT_EQ(c, a) << m;
        // Bits above m are no part of the element.
        Bits dirty = a;
        if (m % 64 != 0) dirty.back() |= ~((std::uint64_t{1} << (m % 64)) - 1);
        Bits fromDirty(a.size(), 0), fromClean(a.size(), 0);
        zi::nb::square(m, dirty.data(), fromDirty.data());
        zi::nb::square(m, a.data(), fromClean.data());
        EXPECT_EQ(fromDirty, fromClean) << m;
    }
}

TEST(NormalCore, TablesRefuseDegreesWithoutABasisAndSmallCapacity) {
    std::vector<std::int32_t> table(2000);
    EXPECT_EQ(zi::nb::gaussianTable(7, 2, table.data(), 2000), ZiStatus{1009});  // 15 is not prime
    EXPECT_EQ(zi::nb::gaussianTable(7, 1, table.data(), 2000), ZiStatus{1009});  // 8 is not prime
    // Only the stated capacity is too small, by one entry; the vector itself is longer. The status
    // differs from the one for a missing basis.
    EXPECT_EQ(zi::nb::gaussianTable(163, 4, table.data(), zi::nb::tableEntries(163, 4) - 1), ZiStatus{2002});
}

TEST(NormalCore, TheOptimalNormalBasisDegreeListsMatchPython) {
    const auto expected = gf2Python(
        "(lambda isp, order: ("
        "' '.join(str(m) for m in range(2, 594) if isp(2*m+1) and (order(2*m+1) == 2*m or ((2*m+1) % 4 == 3 and order(2*m+1) == m))),"
        "' '.join(str(m) for m in range(2, 587) if isp(m+1) and order(m+1) == m)))"
        "(lambda n: n > 1 and all(n % d for d in range(2, int(n**0.5) + 1)),"
        " lambda p: next(k for k in range(1, p) if pow(2, k, p) == 1))",
        {{"0"}});
    // The oracle prints decimal lists as text: split them back into numbers.
    std::istringstream answer(expected[0]);
    std::vector<int> all;
    for (int v; answer >> v;) all.push_back(v);
    std::vector<int> typeII, typeI;
    // The loop runs past the oracle's last degrees, so an extra degree accepted up to 600 would
    // break the comparison below.
    for (int m = 2; m <= 600; ++m) {
        if (zi::nb::hasOnbTypeII(m)) typeII.push_back(m);
        if (zi::nb::hasOnbTypeI(m)) typeI.push_back(m);
    }
    EXPECT_EQ(typeII.size(), 112u);
    EXPECT_EQ(typeI.size(), 45u);
    std::vector<int> both = typeII;
    both.insert(both.end(), typeI.begin(), typeI.end());
    EXPECT_EQ(both, all);
    EXPECT_FALSE(zi::nb::hasOnbTypeII(7));
    EXPECT_FALSE(zi::nb::hasOnbTypeI(7));
    EXPECT_EQ(typeII.front(), 2);
    EXPECT_EQ(typeII.back(), 593);
    EXPECT_EQ(typeI.back(), 586);
}

}  // namespace
}  // namespace zel::test
