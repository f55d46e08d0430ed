// Library A on the curve primes, for both word sizes: the per-curve inverses against the
// generic one, every inverse checked by Python; square roots modulo primes of each class
// (3 mod 4, 5 mod 8, and P-224's prime, 1 mod 8, which takes the Lucas road) checked by
// squaring, with the non-residues agreeing with sympy's Jacobi symbol.

#include "MpaTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

namespace zel::test {
namespace {

using namespace zi::mpa;

// Typed tests that run the same checks for each number type in NumberTypes. Random inputs are
// reduced modulo the prime, handed to the library, and gathered in rows beside the library's own
// answers in ours; a single Python call then judges all the rows, so the two vectors must stay in
// step. Small hand-worked cases cover the statuses and the values where a result wraps or becomes
// zero.
const std::string kP192 = "fffffffffffffffffffffffffffffffeffffffffffffffff";
const std::string kP224 = "ffffffffffffffffffffffffffffffff000000000000000000000001";
const std::string kP256 = "ffffffff00000001000000000000000000000000ffffffffffffffffffffffff";
const std::string kP384 =
    "fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffeffffffff0000000000000000ffffffff";
const std::string kP521 = "1ff" + std::string(128, 'f');
// 2^255 - 19: 5 mod 8.
const std::string kP25519 = "7fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffed";

// TearDown runs after the test body's locals are destroyed, so the ledger is judged once the
// numbers are gone. The ledger is declared before mem because members are initialised in that
// order and mem is taken from it.
template <class N>
class MpaCurvePrimes : public ::testing::Test {
protected:
    void TearDown() override { expectAllWiped(ledger); }
    LedgerMem ledger;
    Z_MEM* mem = ledger.get();
};
TYPED_TEST_SUITE(MpaCurvePrimes, NumberTypes);

TYPED_TEST(MpaCurvePrimes, PerCurveInversesMatchTheGenericOne) {
    using N = TypeParam;
    using F = NistFieldWords<N>;
    using Inverse = std::function<ZiStatus(const N*, const N*, N*)>;
    // One std::function type lets the table hold four different instantiations of modInv. kP224
    // has no entry here; it is used for the square roots below.
    const struct {
        const std::string& prime;
        Inverse inverse;
    } curves[] = {
        {kP192, modInv<N, F::p192>},
        {kP256, modInv<N, F::p256>},
        {kP384, modInv<N, F::p384>},
        {kP521, modInv<N, F::p521>},
    };
    std::mt19937_64 rng(77);
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> ours;
    for (const auto& curve : curves) {
        Num<N> p(this->mem, curve.prime), generic(this->mem), copy(this->mem);
        // Four bits for each hexadecimal digit, rounded up to whole words. The 131 digits of kP521
        // count as 524 bits, which makes 9 words of 64 bits or 17 of 32.
        const int words = (static_cast<int>(curve.prime.size()) * 4 + kWordBits<N> - 1) / kWordBits<N>;
        for (int i = 0; i < 40; ++i) {
            Num<N> a(this->mem, randomHex<N>(rng, words, i % 5 == 0 ? Shape::SingleBit : Shape::Random));
            // A random value of the prime's width can exceed the prime, so it is reduced first, in
            // place.
            ASSERT_EQ(mod(a.get(), p.get(), a.get()), ZI_ST_OK);
            // Zero has no inverse. Skipping it here adds to neither vector, so the indexes still
            // match, and its status is checked after the loop.
            if (isZero(a.get())) continue;
            ASSERT_EQ(modInv(a.get(), p.get(), generic.get()), ZI_ST_OK);
            ASSERT_EQ(curve.inverse(a.get(), p.get(), copy.get()), ZI_ST_OK);
            EXPECT_EQ(copy.hex(), generic.hex());
            EXPECT_TRUE(normalised(copy.get()));
            rows.push_back({a.hex(), p.hex()});
            ours.push_back(copy.hex());
        }
        // The failures agree too: zero, and the prime itself.
        Num<N> zero(this->mem, "0");
        EXPECT_EQ(curve.inverse(zero.get(), p.get(), copy.get()), ZI_MPA_ST_NO_INVERSE);
        // The prime is passed unreduced: it is zero modulo itself, yet it has a status of its own,
        // different from that of a plain 0.
        EXPECT_EQ(curve.inverse(p.get(), p.get(), copy.get()), ZI_MPA_ST_INVERSE_OF_MODULUS);
    }
    // In the expression a and b stand for the first and second column of each row.
    const auto expected = python("pow(a, -1, b)", rows);
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(ours[i], expected[i]) << rows[i][0] << " mod " << rows[i][1];
}

TYPED_TEST(MpaCurvePrimes, SquareRootsSquareBackAndNonResiduesAgreeWithJacobi) {
    using N = TypeParam;
    std::mt19937_64 rng(91);
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> ours;
    // The three short primes are 13, 17 and 7, one for each class: 5 mod 8, 1 mod 8 and 3 mod 4.
    // The strings of the braced list live until the loop ends, so the reference stays valid.
    for (const std::string& prime :
         {kP192, kP224, kP256, kP384, kP521, kP25519, std::string("d"), std::string("11"), std::string("7")}) {
        Num<N> p(this->mem, prime), y(this->mem);
        const int words = (static_cast<int>(prime.size()) * 4 + kWordBits<N> - 1) / kWordBits<N>;
        for (int i = 0; i < 12; ++i) {
            Num<N> g(this->mem, randomHex<N>(rng, words, Shape::Random));
            ASSERT_EQ(mod(g.get(), p.get(), g.get()), ZI_ST_OK);
            // Even rounds square g, so a root must exist; odd rounds keep the random value, which
            // may or may not have one.
            if (i % 2 == 0) {  // a square
                ASSERT_EQ(modMul(g.get(), g.get(), p.get(), g.get()), ZI_ST_OK);
            }
            const ZiStatus rc = sqrtMod(g.get(), p.get(), y.get());
            if (rc == ZI_MPA_ST_NOT_A_SQUARE) {
                ours.push_back("-1 -");
            } else {
                ASSERT_EQ(rc, ZI_ST_OK);
                EXPECT_TRUE(normalised(y.get()));
                // The root must come back reduced, not merely congruent to a right answer.
                EXPECT_LT(cmp(y.get(), p.get()), 0);
                // The expected pair is the Jacobi symbol and y^2 - g modulo p. For g = 0 the
                // symbol is 0 although the root 0 exists, hence the separate case.
                ours.push_back(std::string(isZero(g.get()) ? "0" : "1") + " 0");
            }
            // Without a root the second column is just a filler "0"; the Python expression does
            // not use b when the symbol is -1.
            rows.push_back({g.hex(), rc == ZI_ST_OK ? y.hex() : "0", p.hex()});
        }
    }
    // Non-residues: (jacobi -1, "-"); roots: (jacobi 1, y^2 - g = 0 mod p).
    const auto expected = python("(jacobi_symbol(a, c), (b * b - a) % c if jacobi_symbol(a, c) != -1 else 0)", rows);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        std::string want = expected[i];
        // Python prints "-1 0" for a non-residue. It is rewritten to the form stored above, where
        // no y was there to be squared.
        if (want.rfind("-1 ", 0) == 0) want = "-1 -";
        EXPECT_EQ(ours[i], want) << "g=" << rows[i][0] << " p=" << rows[i][2];
    }
}

TYPED_TEST(MpaCurvePrimes, SquareRootEdges) {
    using N = TypeParam;
    Num<N> y(this->mem);
    const struct {
        const char *g, *p;
        const char *root, *otherRoot;
    } roots[] = {{"4", "7", "2", "5"}, {"4", "d", "2", "b"}, {"4", "11", "2", "f"}, {"0", "11", "0", "0"}};
    // Both roots are accepted, since y and p - y square to the same value: modulo 13, 2^2 = 4 and
    // 11^2 = 121 = 9 * 13 + 4.
    for (const auto& row : roots) {
        Num<N> g(this->mem, row.g), p(this->mem, row.p);
        ASSERT_EQ(sqrtMod(g.get(), p.get(), y.get()), ZI_ST_OK) << row.p;
        EXPECT_TRUE(y.hex() == row.root || y.hex() == row.otherRoot) << y.hex() << " mod " << row.p;
    }
    Num<N> three(this->mem, "3"), seven(this->mem, "7");
    // The squares modulo 7 are 0, 1, 2 and 4, so 3 has no root.
    EXPECT_EQ(sqrtMod(three.get(), seven.get(), y.get()), ZI_MPA_ST_NOT_A_SQUARE);

    // Lucas parameters with P^2 - 4Q = 0 are refused.
    Num<N> P(this->mem, "2"), Q(this->mem, "1"), k(this->mem, "5"), V(this->mem);
    EXPECT_EQ(lucasV(P.get(), Q.get(), k.get(), seven.get(), V.get()), ZI_MPA_ST_LUCAS_DEGENERATE);

    // x - w below zero wraps modulo p.
    Num<N> p(this->mem, "65"), x(this->mem, "3");
    // p is 101 here: 3 - 8 = -5, and 101 - 5 = 96, which is 60 in hexadecimal.
    ASSERT_EQ(modSubWord(WordOf<N>{8}, p.get(), x.get()), ZI_ST_OK);
    EXPECT_EQ(x.hex(), "60");
    // When p divides w - x the result is 0, a reduced value, not p itself.
    Num<N> five(this->mem, "5"), low(this->mem, "3");
    ASSERT_EQ(modSubWord(WordOf<N>{8}, five.get(), low.get()), ZI_ST_OK);
    EXPECT_EQ(low.hex(), "0");
    Num<N> zero(this->mem, "0");
    // Computing p - 0 would give p, which is not a reduced value; the negative of zero has to be
    // 0.
    ASSERT_EQ(modNeg(zero.get(), p.get(), x.get()), ZI_ST_OK);
    EXPECT_EQ(x.hex(), "0");

    // Modulo 2^10: a root below 2^8 whose square is 17.
    Num<N> seventeen(this->mem, "11"), root(this->mem);
    ASSERT_EQ(sqrtModPow2(seventeen.get(), 10, root.get()), ZI_ST_OK);
    // An odd square has four roots modulo 2^10: x, -x and both plus 512. Just one lies below 256.
    // For 17 it is 233, as 233^2 = 54289 = 53 * 1024 + 17.
    EXPECT_LT(numBits(root.get()), 9);
    Num<N> squared(this->mem), mask(this->mem, "400");
    ASSERT_EQ(square(root.get(), squared.get()), ZI_ST_OK);
    ASSERT_EQ(mod(squared.get(), mask.get(), squared.get()), ZI_ST_OK);
    EXPECT_EQ(squared.hex(), "11");
    Num<N> notOneMod8(this->mem, "13");
    // Hexadecimal 13 is 19, which is 3 mod 8, while every odd square is 1 mod 8.
    EXPECT_EQ(sqrtModPow2(notOneMod8.get(), 10, root.get()), ZI_MPA_ST_NOT_A_SQUARE);
}

TYPED_TEST(MpaCurvePrimes, SquareRootsModuloPowersOfTwo) {
    using N = TypeParam;
    std::mt19937_64 rng(13);
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> ours;
    for (int i = 0; i < 60; ++i) {
        // Gives exponents from 4 to 303, so the moduli run from part of one word to several words.
        const int bits = 4 + static_cast<int>(rng() % 300);
        Num<N> x(this->mem, randomHex<N>(rng, (bits + kWordBits<N> - 1) / kWordBits<N>, Shape::Random));
        // An odd x makes its square 1 mod 8, so the root asked for below is known to exist. It
        // need not be x itself.
        x->words[0] |= 1;
        Num<N> g(this->mem), root(this->mem), modulus(this->mem);
        ASSERT_EQ(square(x.get(), g.get()), ZI_ST_OK);
        ASSERT_EQ(setPow2(bits, modulus.get()), ZI_ST_OK);
        ASSERT_EQ(mod(g.get(), modulus.get(), g.get()), ZI_ST_OK);
        ASSERT_EQ(sqrtModPow2(g.get(), bits, root.get()), ZI_ST_OK);
        char text[16];
        // Written in hexadecimal like the other columns; 303 is 12f, well within the buffer.
        std::snprintf(text, sizeof text, "%x", bits);
        rows.push_back({g.hex(), root.hex(), text});
        // Both conditions in the Python expression must hold: the root squares back to g, and it
        // is the one below 2^(bits - 2).
        ours.push_back("1 1");
    }
    const auto expected = python("(int((b * b - a) % (1 << c) == 0), int(b < (1 << (c - 2))))", rows);
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(ours[i], expected[i]) << rows[i][0] << " bits " << rows[i][2];
}

}  // namespace
}  // namespace zel::test
