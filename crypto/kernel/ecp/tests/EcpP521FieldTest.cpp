// The P-521 field in limb form against Python's integers (Debian's python3): the kernels on
// limbs at the edges of the bounds they accept, the rule that 0 is only ever nine zero limbs
// (the point code's zero tests look for zero words), and chains of field operations, where
// each result is the next one's operand, from values near p and near the limbs' edges.

#include "kernel/ecp/ecp_field.h"
#include "kernel/ecp/ecp_p521.h"
#include "kernel/ecp/ecp_p521_inverse.h"

#include "harness/Process.h"
#include "MpaTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace zel::test {
namespace {

using namespace zi::ecp;
using Limbs = std::array<std::uint64_t, p521::kLimbs>;

constexpr std::uint64_t kMask = p521::kLimbMask;
constexpr std::uint64_t kTop = p521::kTopMask;
const std::string kPrimeHex = "1ff" + std::string(128, 'f');

// Limbs k in every place but the top one, which is t.
Limbs filled(std::uint64_t k, std::uint64_t t) {
    Limbs l;
    l.fill(k);
    l.back() = t;
    return l;
}

// Random limbs below the loose bounds; `spill` puts some limbs above 2^58 (2^57 for the top).
Limbs randomLoose(std::mt19937_64& rng, bool spill) {
    Limbs l;
    for (int i = 0; i < p521::kLimbs; ++i) {
        const bool top = i == p521::kLimbs - 1;
        const std::uint64_t mask = top ? kTop : kMask;
        const std::uint64_t bound = top ? p521::kLooseTop : p521::kLooseLimb;
        l[i] = spill && rng() % 3 == 0 ? mask + 1 + rng() % (bound - mask - 1) : rng() & mask;
    }
    return l;
}

// The limbs as hexadecimal numbers, a space before each.
std::string limbsHex(const Limbs& l) {
    std::ostringstream out;
    for (std::uint64_t v : l) out << " " << std::hex << v;
    return out.str();
}

// Every limb below its loose bound.
::testing::AssertionResult loose(const Limbs& l) {
    for (int i = 0; i < p521::kLimbs; ++i) {
        const std::uint64_t bound = i == p521::kLimbs - 1 ? p521::kLooseTop : p521::kLooseLimb;
        if (l[i] >= bound) return ::testing::AssertionFailure() << "limb " << i << " is " << std::hex << l[i];
    }
    return ::testing::AssertionSuccess();
}

bool allZero(const Limbs& l) {
    for (std::uint64_t v : l)
        if (v != 0) return false;
    return true;
}

// Python reads lines "operation r a [b]" (each of r, a, b nine limbs) and prints the value of
// our result r and of the operation on a and b, both reduced mod p.
const char* const kKernelOracle = R"(import sys
p = (1 << 521) - 1
def v(l):
    return sum(x << (58 * i) for i, x in enumerate(l))
for line in sys.stdin:
    t = line.split()
    n = [int(x, 16) for x in t[1:]]
    r, a, b = v(n[0:9]), v(n[9:18]), v(n[18:27])
    e = {'product': a * b, 'square': a * a, 'double': 2 * a, 'sum': a + b, 'difference': a - b,
         'triple': 3 * a, 'quadruple': 4 * a, 'octuple': 8 * a}[t[0]]
    print('%x %x' % (r % p, e % p))
)";

// The P-521 field in limb form, set up from its prime in a ledger that checks every block.
class EcpP521Limbs : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(fieldSetup(prime.get(), &f), ZI_ST_OK);
        ASSERT_EQ(f.kind, FieldKind::P521);
    }
    LedgerMem ledger;
    Z_MEM* mem = ledger.get();
    Num<Z_MPA_INT> prime{mem, kPrimeHex};
    Field f;
};

TEST_F(EcpP521Limbs, KernelsAtTheEdgesOfTheirBoundsMatchPython) {
    std::mt19937_64 rng(521);
    std::vector<Limbs> operands = {
        filled(p521::kLooseLimb - 1, p521::kLooseTop - 1),  // every limb at its bound
        filled(kMask + 1, kTop + 1),                        // 2^58 in every limb
        filled(kMask, kTop),                                // p, written as all ones
        filled(0, 0),
        {1, 0, 0, 0, 0, 0, 0, 0, 0},
        {kMask - 1, kMask, kMask, kMask, kMask, kMask, kMask, kMask, kTop},  // p - 1
        {p521::kLooseLimb - 1, 0, p521::kLooseLimb - 1, 0, p521::kLooseLimb - 1, 0, p521::kLooseLimb - 1, 0,
         p521::kLooseTop - 1},
        {0, 0, 0, 0, 0, 0, 0, 0, p521::kLooseTop - 1},
        {p521::kLooseLimb - 1, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    for (int i = 0; i < 6; ++i) operands.push_back(randomLoose(rng, i % 2 == 0));
    std::ostringstream input;
    std::vector<std::string> labels;
    auto check = [&](const char* op, const Limbs& r, std::size_t i, std::size_t j) {
        EXPECT_TRUE(loose(r)) << op << " of operands " << i << ", " << j;
        input << op << limbsHex(r) << limbsHex(operands[i]) << limbsHex(operands[j]) << "\n";
        labels.push_back(std::string(op) + " of operands " + std::to_string(i) + ", " + std::to_string(j));
    };
    for (std::size_t i = 0; i < operands.size(); ++i) {
        Limbs r;
        p521::sqrLimbs(operands[i].data(), r.data());
        check("square", r, i, i);
        p521::doubleLimbs(operands[i].data(), r.data());
        check("double", r, i, i);
        p521::timesLimbs<3>(operands[i].data(), r.data());
        check("triple", r, i, i);
        p521::timesLimbs<4>(operands[i].data(), r.data());
        check("quadruple", r, i, i);
        p521::timesLimbs<8>(operands[i].data(), r.data());
        check("octuple", r, i, i);
        for (std::size_t j = 0; j < operands.size(); ++j) {
            p521::mulLimbs(operands[i].data(), operands[j].data(), r.data());
            check("product", r, i, j);
            p521::addLimbs(operands[i].data(), operands[j].data(), r.data());
            check("sum", r, i, j);
            p521::subLimbs(operands[i].data(), operands[j].data(), r.data());
            check("difference", r, i, j);
        }
    }
    std::istringstream lines(runPython(kKernelOracle, input.str()));
    std::string line;
    std::size_t n = 0;
    for (; std::getline(lines, line); ++n) {
        ASSERT_LT(n, labels.size());
        std::istringstream words(line);
        std::string ours, theirs;
        words >> ours >> theirs;
        EXPECT_EQ(ours, theirs) << labels[n];
    }
    EXPECT_EQ(n, labels.size()) << "the oracle answered a different number of lines";
}

// Python reads lines "r l" (r nine words, l nine limbs) and prints r and l's value mod p: the
// settled words must be that value exactly, below p.
const char* const kSettleOracle = R"(import sys
p = (1 << 521) - 1
for line in sys.stdin:
    n = [int(x, 16) for x in line.split()]
    r = sum(x << (64 * i) for i, x in enumerate(n[0:9]))
    l = sum(x << (58 * i) for i, x in enumerate(n[9:18]))
    print('%x %x' % (r, l % p))
)";

// The value made of runs of ones, each {its lowest bit, its length}, in canonical limbs (below
// 2^522: the top limb keeps up to 58 bits).
Limbs limbsOf(const std::vector<std::pair<int, int>>& runs) {
    Limbs l{};
    for (const auto& [lowest, length] : runs) {
        for (int at = lowest; at < lowest + length; ++at) {
            l[static_cast<std::size_t>(at / p521::kLimbBits)] |= std::uint64_t{1} << (at % p521::kLimbBits);
        }
    }
    return l;
}

// Settling folds bit 521 back in as 1 at word 0, and that 1 must carry as far as the words'
// ones run: 2^521 + 2^64 - 1 settles to 2^64, 2^521 + 2^512 - 1 to 2^512. The values around
// them, p itself and the largest value the limbs may hold, written in canonical limbs and
// with limbs past 58 bits.
TEST_F(EcpP521Limbs, SettlingCarriesTheFoldedBitThroughTheWords) {
    std::vector<Limbs> values = {
        limbsOf({{521, 1}, {0, 64}}),   // 2^521 + 2^64 - 1
        limbsOf({{521, 1}, {1, 63}}),   // 2^521 + 2^64 - 2
        limbsOf({{521, 1}, {64, 1}}),   // 2^521 + 2^64
        limbsOf({{521, 1}, {0, 63}}),   // 2^521 + 2^63 - 1
        limbsOf({{521, 1}, {0, 128}}),  // 2^521 + 2^128 - 1
        limbsOf({{521, 1}, {0, 192}}),  // 2^521 + 2^192 - 1
        limbsOf({{521, 1}, {0, 512}}),  // 2^521 + 2^512 - 1
        limbsOf({{521, 1}, {0, 520}}),  // 2^521 + 2^520 - 1
        limbsOf({{521, 1}, {0, 521}}),  // 2^522 - 1
        limbsOf({{521, 1}}),            // 2^521
        limbsOf({{521, 1}, {0, 1}}),    // 2^521 + 1
        limbsOf({{0, 521}}),            // p
        limbsOf({{1, 520}}),            // p - 1
        limbsOf({{0, 64}}),             // 2^64 - 1, nothing to fold
        limbsOf({}),
    };
    // 2^521 + 2^64 - 1 again, with limb 0 past 58 bits: 2^58 moved down from limb 1, and
    // with every limb but the top at its loose bound.
    Limbs moved = values[0];
    moved[1] -= 1;
    moved[0] += kMask + 1;
    values.push_back(moved);
    values.push_back(filled(p521::kLooseLimb - 1, p521::kTopMask));
    std::ostringstream input;
    for (const Limbs& value : values) {
        Limbs l = value, r{};
        p521::settleLimbs(l.data(), r.data());
        input << limbsHex(r).substr(1) << limbsHex(value) << "\n";
    }
    std::istringstream lines(runPython(kSettleOracle, input.str()));
    std::string line;
    std::size_t n = 0;
    for (; std::getline(lines, line); ++n) {
        ASSERT_LT(n, values.size());
        std::istringstream words(line);
        std::string ours, theirs;
        words >> ours >> theirs;
        EXPECT_EQ(ours, theirs) << "settled limbs" << limbsHex(values[n]);
    }
    EXPECT_EQ(n, values.size()) << "the oracle answered a different number of lines";
}

TEST_F(EcpP521Limbs, ZeroComesOutOnlyAsZeroLimbs) {
    std::mt19937_64 rng(0x5210);
    std::vector<Limbs> values = {
        {1, 0, 0, 0, 0, 0, 0, 0, 0},
        {kMask - 1, kMask, kMask, kMask, kMask, kMask, kMask, kMask, kTop},  // p - 1
        {5, 0, 0, 0, 0, 0, 0, 0, 0},
        {kMask - 5, kMask, kMask, kMask, kMask, kMask, kMask, kMask, kTop},  // p - 5: with 5, all ones
        filled(p521::kLooseLimb - 1, p521::kLooseTop - 1),
        filled(kMask + 1, kTop + 1),
    };
    for (int i = 0; i < 8; ++i) values.push_back(randomLoose(rng, i % 2 == 0));
    for (std::size_t i = 0; i < values.size(); ++i) {
        const Limbs& a = values[i];
        Limbs r, minus;
        p521::subLimbs(a.data(), a.data(), r.data());
        EXPECT_TRUE(allZero(r)) << "a - a, value " << i;
        fieldNeg(f, a.data(), minus.data());
        p521::addLimbs(a.data(), minus.data(), r.data());
        EXPECT_TRUE(allZero(r)) << "a + (-a), value " << i;
        p521::addLimbs(minus.data(), a.data(), r.data());
        EXPECT_TRUE(allZero(r)) << "(-a) + a, value " << i;
        // The same value written otherwise: 2^58 moved from limb 1 down to limb 0.
        if (a[1] > 0 && a[0] < p521::kLooseLimb - kMask - 1) {
            Limbs other = a;
            other[1] -= 1;
            other[0] += kMask + 1;
            p521::subLimbs(a.data(), other.data(), r.data());
            EXPECT_TRUE(allZero(r)) << "a - a written otherwise, value " << i;
            EXPECT_TRUE(fieldEqual(f, a.data(), other.data())) << i;
        }
        const Limbs zero{};
        p521::mulLimbs(a.data(), zero.data(), r.data());
        EXPECT_TRUE(allZero(r)) << "a 0, value " << i;
        // A sum of a value with itself (the doubling road) is never 0.
        fieldAdd(f, a.data(), a.data(), r.data());
        EXPECT_FALSE(allZero(r)) << "a + a, value " << i;
        EXPECT_FALSE(fieldIsZero(f, r.data())) << i;
        p521::mulLimbs(a.data(), a.data(), r.data());
        EXPECT_FALSE(allZero(r)) << "a a, value " << i;
        EXPECT_FALSE(fieldIsZero(f, r.data())) << i;
        // Nor is a small multiple, which takes no look for p either.
        p521::timesLimbs<3>(a.data(), r.data());
        EXPECT_FALSE(fieldIsZero(f, r.data())) << "3a, value " << i;
        p521::timesLimbs<8>(a.data(), r.data());
        EXPECT_FALSE(fieldIsZero(f, r.data())) << "8a, value " << i;
    }
    // Zero doubled, or times 8, stays nine zero limbs.
    Limbs zero{}, doubled;
    fieldAdd(f, zero.data(), zero.data(), doubled.data());
    EXPECT_TRUE(allZero(doubled));
    p521::timesLimbs<8>(zero.data(), doubled.data());
    EXPECT_TRUE(allZero(doubled));
    // 5 + (p - 5) is p in every limb: the sum must clear it.
    Limbs r;
    p521::addLimbs(values[2].data(), values[3].data(), r.data());
    EXPECT_TRUE(allZero(r));
    EXPECT_TRUE(fieldIsZero(f, r.data()));
    // Nine all-ones limbs are p, which the zero test weighs as zero too.
    const Limbs p = filled(kMask, kTop);
    EXPECT_TRUE(fieldIsZero(f, p.data()));
    EXPECT_TRUE(fieldEqual(f, p.data(), Limbs{}.data()));
    EXPECT_FALSE(fieldEqual(f, values[0].data(), Limbs{}.data()));
}

TEST_F(EcpP521Limbs, ChainsOfFieldOperationsMatchPython) {
    // Starting values near p, at the limbs' edges (2^58 k - 1 and 2^58 k), at the words'
    // edges, and random ones.
    std::vector<std::string> starts = {"0", "1", "2", "3"};
    const auto edges = python(
        "(b - 1, b - 2, b - (1 << 58), b - (1 << 464), 1 << 520, (1 << 520) - 1, (1 << 464) - 1, 1 << 464, "
        "(1 << 58) - 1, 1 << 58, (1 << 512) - 1, b >> 1, (1 << 116) - 1)",
        {{"0", kPrimeHex}});
    std::istringstream in(edges[0]);
    for (std::string v; in >> v;) starts.push_back(v);
    std::mt19937_64 rng(0xc4a1);
    for (int i = 0; i < 8; ++i) {
        Num<Z_MPA_INT> a(mem, randomHex<Z_MPA_INT>(rng, p521::kLimbs, i % 2 == 0 ? Shape::AllOnes : Shape::Random));
        ASSERT_EQ(zi_mpa_mod(a.get(), prime.get(), a.get()), ZI_ST_OK);
        starts.push_back(a.hex());
    }
    std::ostringstream script;
    script << R"(p = (1 << 521) - 1
def chain(a, b):
    t = a * b % p
    u = (t + a) % p
    u2 = (u - b) % p
    w = u2 * u2 % p
    t2 = (t - w) % p
    t3 = 2 * t2 % p
    w2 = t3 * u2 % p
    w3 = -w2 % p
    w4 = (w3 + b) % p
    w5 = w4 * w4 % p
    i = pow(w5, p - 2, p)
    return (t, u, u2, w, t2, t3, w2, w3, w4, w5, i, i * w5 % p)
)";
    std::vector<std::string> ours;
    for (std::size_t i = 0; i < starts.size(); ++i) {
        const std::string& av = starts[i];
        const std::string& bv = starts[(i * 5 + 3) % starts.size()];
        Num<Z_MPA_INT> a(mem, av), b(mem, bv), out(mem);
        Element x, y, t, u, w;
        ASSERT_EQ(fieldFromNumber(f, a.get(), x), ZI_ST_OK);
        ASSERT_EQ(fieldFromNumber(f, b.get(), y), ZI_ST_OK);
        std::string line;
        auto take = [&](const std::uint64_t* v) {
            Limbs l;
            std::copy(v, v + p521::kLimbs, l.begin());
            EXPECT_TRUE(loose(l)) << av;
            ASSERT_EQ(fieldToNumber(f, v, out.get()), ZI_ST_OK);
            line += (line.empty() ? "" : " ") + out.hex();
        };
        // Each result is an operand of the next step: products' limbs feed sums, sums' feed
        // products, and differences wrap below zero.
        fieldMul(f, x, y, t);  // t = a b
        take(t);
        fieldAdd(f, t, x, u);  // u = t + a
        take(u);
        fieldSub(f, u, y, u);  // u2 = u - b
        take(u);
        fieldSqr(f, u, w);  // w = u2^2
        take(w);
        fieldSub(f, t, w, t);  // t2 = t - w
        take(t);
        fieldAdd(f, t, t, t);  // t3 = 2 t2
        take(t);
        fieldMul(f, t, u, w);  // w2 = t3 u2
        take(w);
        fieldNeg(f, w, w);  // w3 = -w2
        take(w);
        fieldAdd(f, w, y, w);  // w4 = w3 + b
        take(w);
        fieldSqr(f, w, w);  // w5 = w4^2
        take(w);
        fieldInv(f, w, u);  // w5^-1 (0 for 0)
        take(u);
        fieldMul(f, u, w, u);  // 1 unless w5 is 0
        take(u);
        EXPECT_EQ(fieldEqual(f, x, y), av == bv) << av;
        EXPECT_EQ(fieldIsZero(f, x), av == "0") << av;
        script << "print(' '.join('%x' % v for v in chain(0x" << av << ", 0x" << bv << ")))\n";
        ours.push_back(line);
    }
    std::istringstream expected(runPython(script.str()));
    std::string line;
    std::size_t i = 0;
    for (; std::getline(expected, line); ++i) {
        ASSERT_LT(i, ours.size());
        EXPECT_EQ(ours[i], line) << "a = " << starts[i];
    }
    EXPECT_EQ(i, ours.size());
}

// The inverse by divsteps against Python's pow(a, p - 2, p), on the plain words and through the
// limb field: powers of two at the edges of the 58-bit and 62-bit limbs and of the words, values
// next to 0 and p, long runs of ones, and random values.
TEST_F(EcpP521Limbs, InverseMatchesPython) {
    std::vector<std::vector<std::string>> rows;
    const auto edges = python(
        "(0, 1, 2, 3, b - 1, b - 2, b - 3, (b + 1) // 2, (b - 1) // 2, 1 << 520, (1 << 520) + 1, b - (1 << 459), "
        "(1 << 62) - 1, 1 << 62, 1 << 58, (1 << 464) - 1, 1 << 496, (1 << 496) - 1, 1 << 124, (1 << 64) - 1, "
        "b // 3, b // 5, int('a5' * 65, 16))",
        {{"0", kPrimeHex}});
    std::istringstream in(edges[0]);
    for (std::string v; in >> v;) rows.push_back({v, kPrimeHex});
    std::mt19937_64 rng(0x1e5);
    for (int i = 0; i < 24; ++i) {
        Num<Z_MPA_INT> a(mem, randomHex<Z_MPA_INT>(rng, p521::kLimbs, i % 3 == 0 ? Shape::AllOnes : Shape::Random));
        ASSERT_EQ(zi_mpa_mod(a.get(), prime.get(), a.get()), ZI_ST_OK);
        rows.push_back({a.hex(), kPrimeHex});
    }
    const auto expected = python("pow(a, b - 2, b)", rows);
    ASSERT_EQ(expected.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        Num<Z_MPA_INT> a(mem, rows[i][0]), out(mem);
        Element x, plain, inverse;
        ASSERT_EQ(fieldFromNumber(f, a.get(), x), ZI_ST_OK);
        fieldInv(f, x, inverse);
        ASSERT_EQ(fieldToNumber(f, inverse, out.get()), ZI_ST_OK);
        EXPECT_EQ(out.hex(), expected[i]) << "field inverse of " << rows[i][0];
        fieldOut(f, x, plain);
        p521::inverseWords(plain, plain);  // in place
        fieldIn(f, plain, x);
        ASSERT_EQ(fieldToNumber(f, x, out.get()), ZI_ST_OK);
        EXPECT_EQ(out.hex(), expected[i]) << "word inverse of " << rows[i][0];
    }
}

}  // namespace
}  // namespace zel::test
