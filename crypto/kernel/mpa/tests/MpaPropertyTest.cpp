// Property runs of library A against Python's integers, for both word sizes: operands of 1 to
// 17 words (every kernel size, equal and unequal lengths, random, all-ones and single-bit
// shapes), every produced value checked for the record's invariant, and the ledger memory
// object checked at the end for blocks released without being zeroed over their whole size.

#include "MpaTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace zel::test {
namespace {

using namespace zi::mpa;

template <class N>
class MpaProperty : public ::testing::Test {};
TYPED_TEST_SUITE(MpaProperty, NumberTypes);

// Python's answers for one row (a, b, c, n, w, k), in the order the test produces its own.
constexpr const char* kOracle =
    "(a + b, abs(a - b), a * b, a * a, a // b, a % b, a * b % d, (a + c) % d, (a - c) % d, math.gcd(a, b), "
    "a % e, (a % d) * (c % d) % d, (a % d) * (a % d) % d, pow(a, -1, d) if math.gcd(a, d) == 1 else -1, "
    "a << g)";

Shape shapeOf(std::mt19937_64& rng) {
    switch (rng() % 4) {
    case 0: return Shape::AllOnes;
    case 1: return Shape::SingleBit;
    default: return Shape::Random;
    }
}

TYPED_TEST(MpaProperty, OperationsAgreeWithPythonIntegers) {
    using N = TypeParam;
    using W = WordOf<N>;
    LedgerMem ledger;
    Z_MEM* mem = ledger.get();
    std::mt19937_64 rng(sizeof(W) * 1000 + 7);
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> ours;
    {
        Num<N> r(mem), q(mem), rem(mem), t(mem), u(mem), v(mem), nx(mem), ny(mem);
        auto produced = [&](const N* x) {
            EXPECT_TRUE(normalised(x));
            return hexOfNumber(x);
        };
        for (int round = 0; round < 400; ++round) {
            // Equal lengths every other round, so that each kernel size is reached.
            const int la = 1 + static_cast<int>(rng() % 17);
            const int lb = round % 2 == 0 ? la : 1 + static_cast<int>(rng() % 17);
            const int lc = 1 + static_cast<int>(rng() % 17);
            Num<N> a(mem, randomHex<N>(rng, la, shapeOf(rng)));
            Num<N> b(mem, randomHex<N>(rng, lb, shapeOf(rng)));
            Num<N> c(mem, randomHex<N>(rng, lc, shapeOf(rng)));
            if (isZero(b.get())) {
                ASSERT_EQ(setWord(W{1}, b.get()), ZI_ST_OK);
            }
            // An odd modulus above 1 from b.
            Num<N> n(mem, b.hex());
            n->words[0] |= 1;
            if (isOne(n.get())) {
                ASSERT_EQ(setWord(W{3}, n.get()), ZI_ST_OK);
            }
            const W w = static_cast<W>(rng()) | 1;
            const int k = static_cast<int>(rng() % 200);
            std::string row;

            ASSERT_EQ(add(a.get(), b.get(), r.get()), ZI_ST_OK);
            row += produced(r.get());
            const bool aLarger = cmp(a.get(), b.get()) >= 0;
            ASSERT_EQ(sub(aLarger ? a.get() : b.get(), aLarger ? b.get() : a.get(), r.get()), ZI_ST_OK);
            row += " " + produced(r.get());
            ASSERT_EQ(mul(a.get(), b.get(), r.get()), ZI_ST_OK);
            ASSERT_EQ(mulSchoolbook(a.get(), b.get(), t.get()), ZI_ST_OK);
            EXPECT_EQ(hexOfNumber(r.get()), hexOfNumber(t.get()))
                << "kernel and schoolbook differ, " << la << "x" << lb;
            row += " " + produced(r.get());
            ASSERT_EQ(square(a.get(), r.get()), ZI_ST_OK);
            row += " " + produced(r.get());
            ASSERT_EQ(divmod(a.get(), b.get(), q.get(), rem.get()), ZI_ST_OK);
            row += " " + produced(q.get()) + " " + produced(rem.get());
            ASSERT_EQ(modMul(a.get(), b.get(), n.get(), r.get()), ZI_ST_OK);
            row += " " + produced(r.get());
            ASSERT_EQ(modAdd(a.get(), c.get(), n.get(), r.get()), ZI_ST_OK);
            row += " " + produced(r.get());
            ASSERT_EQ(modSub(a.get(), c.get(), n.get(), r.get()), ZI_ST_OK);
            row += " " + produced(r.get());
            ASSERT_EQ(gcd(a.get(), b.get(), r.get()), ZI_ST_OK);
            row += " " + produced(r.get());
            W residue = 0;
            ASSERT_EQ(modWord(a.get(), w, &residue), ZI_ST_OK);
            {
                Num<N> asNumber(mem);
                ASSERT_EQ(setWord(residue, asNumber.get()), ZI_ST_OK);
                row += " " + asNumber.hex();
            }

            // Montgomery: x and y reduced, into the form and back, product and square.
            W nInv = 0;
            ASSERT_EQ(montNegInv(n.get(), &nInv), ZI_ST_OK);
            ASSERT_EQ(mod(a.get(), n.get(), u.get()), ZI_ST_OK);
            ASSERT_EQ(mod(c.get(), n.get(), v.get()), ZI_ST_OK);
            ASSERT_EQ(toMont(u.get(), n.get(), nx.get()), ZI_ST_OK);
            EXPECT_TRUE(normalised(nx.get()));
            ASSERT_EQ(toMont(v.get(), n.get(), ny.get()), ZI_ST_OK);
            ASSERT_EQ(fromMont(nx.get(), n.get(), nInv, t.get()), ZI_ST_OK);
            EXPECT_EQ(produced(t.get()), u.hex()) << "Montgomery round trip";
            ASSERT_EQ(montMul(nx.get(), ny.get(), n.get(), nInv, t.get()), ZI_ST_OK);
            ASSERT_EQ(fromMont(t.get(), n.get(), nInv, r.get()), ZI_ST_OK);
            row += " " + produced(r.get());
            ASSERT_EQ(montSqr(nx.get(), n.get(), nInv, t.get()), ZI_ST_OK);
            ASSERT_EQ(montMul(nx.get(), nx.get(), n.get(), nInv, q.get()), ZI_ST_OK);
            EXPECT_EQ(produced(t.get()), produced(q.get())) << "mont_sqr differs from mont_mul(a, a)";
            ASSERT_EQ(fromMont(t.get(), n.get(), nInv, r.get()), ZI_ST_OK);
            row += " " + produced(r.get());

            // The inverse, or -1 where there is none.
            const ZiStatus rc = modInv(a.get(), n.get(), r.get());
            if (rc == ZI_ST_OK) {
                row += " " + produced(r.get());
            } else {
                EXPECT_TRUE(rc == ZI_MPA_ST_NO_INVERSE || rc == ZI_MPA_ST_INVERSE_OF_MODULUS) << rc.number();
                row += " -1";
            }

            // Shift round trip: left by k, compared, right by k gives a back.
            ASSERT_EQ(copy(a.get(), r.get()), ZI_ST_OK);
            ASSERT_EQ(lshift(k, r.get()), ZI_ST_OK);
            row += " " + produced(r.get());
            rshift(k, r.get());
            EXPECT_EQ(produced(r.get()), a.hex()) << "shift round trip by " << k;
            ASSERT_EQ(shr1Into(a.get(), t.get()), ZI_ST_OK);
            ASSERT_EQ(lshift(1, t.get()), ZI_ST_OK);
            if ((a->words[0] & 1) != 0) {
                ASSERT_EQ(addWord(W{1}, t.get()), ZI_ST_OK);
            }
            EXPECT_EQ(produced(t.get()), a.hex()) << "halving round trip";
            // (a + b) - b = a, in place.
            ASSERT_EQ(copy(a.get(), t.get()), ZI_ST_OK);
            ASSERT_EQ(addTo(b.get(), t.get()), ZI_ST_OK);
            ASSERT_EQ(subFrom(b.get(), t.get()), ZI_ST_OK);
            EXPECT_EQ(produced(t.get()), a.hex()) << "(a + b) - b";

            ours.push_back(row);
            Num<N> wordNumber(mem);
            ASSERT_EQ(setWord(w, wordNumber.get()), ZI_ST_OK);
            char shift[16];
            std::snprintf(shift, sizeof shift, "%x", k);
            rows.push_back({a.hex(), b.hex(), c.hex(), n.hex(), wordNumber.hex(), shift});
        }
    }
    const std::vector<std::string> expected = python(kOracle, rows);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(ours[i], expected[i]) << "a=" << rows[i][0] << " b=" << rows[i][1] << " c=" << rows[i][2]
                                        << " n=" << rows[i][3];
    }
    expectAllWiped(ledger);
}

}  // namespace
}  // namespace zel::test
