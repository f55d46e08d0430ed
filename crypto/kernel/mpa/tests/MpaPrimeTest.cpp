// Probable primes, the Jacobi symbol, the prime search and numbers below a bound, against
// sympy's isprime, jacobi_symbol and primerange and Python's integers, over tables of
// Carmichael numbers, strong pseudoprimes to small bases, perfect squares (which no Lucas
// parameter fits) and large primes.

#include "MpaTestSupport.h"

#include "harness/Process.h"
#include "kernel/mpa/mpa_prime.h"
#include "kernel/rand/seedgen.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

namespace zel::test {
namespace {

using namespace zi::mpa;
using N = Z_MPA_INT;

// Both constants are bare hexadecimal digits without a prefix, the form in which Num reads a
// number and the Python rows carry one.
const std::string kP256 = "ffffffff00000001000000000000000000000000ffffffffffffffffffffffff";
const std::string kN256 = "ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551";
const std::string kM127 = "7fffffffffffffffffffffffffffffff";  // 2^127 - 1

// Fixture shared by the tests. TearDown runs after the test body has returned, so the numbers and
// generators local to it are already destroyed when the ledger is checked, while the ledger
// itself, a member, is still alive.
class MpaPrime : public ::testing::Test {
protected:
    void TearDown() override { expectAllWiped(ledger); }
    // Must stay above mem: members are initialised in the order of declaration, and mem's
    // initialiser calls ledger.get().
    LedgerMem ledger;
    Z_MEM* mem = ledger.get();
};

// A number written as a Python expression, in hexadecimal.
std::string hexOfText(const std::string& expression) {
    // format with 'x' gives lower-case digits without 0x. print adds a line end, which the loop
    // below strips so that the text can be parsed as a number or joined to another.
    std::string out = runPython("print(format(" + expression + ", 'x'))");
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// Cancel callback that asks for a stop on its first call. The argument must point to an int, which
// counts the polls; a nonzero return means cancel.
std::int32_t stopAtOnce(void* calls) {
    ++*static_cast<int*>(calls);
    return 1;
}
// The counterpart of stopAtOnce: it counts the poll and lets the work go on by returning zero.
[[nodiscard]] std::int32_t neverStop(void* calls) {
    ++*static_cast<int*>(calls);
    return 0;
}

TEST_F(MpaPrime, ProbablePrimeAgreesWithSympyOnTheHardCases) {
    std::vector<std::string> table = {
        "0", "1", "2", "3", "4", "5", "9", "f", "19", "31",
        // Carmichael numbers: 561, 1105, 1729, 2465, 2821, 6601, 8911, 41041, 825265
        "231", "451", "6c1", "9a1", "b05", "19c9", "22cf", "a051", "c97b1",
        // strong pseudoprimes to base 2: 2047, 3277, 4033, 4681, 8321
        "7ff", "ccd", "fc1", "1249", "2081",
        // to bases 2, 3, 5, 7, 11 (2152302898747) and to every base up to 37
        // (318665857834031151167461)
        "1f51f8a7a3b", "437ad6b3d08e8e8f3c65",
        // squares of Wieferich primes, strong pseudoprimes to base 2: 1093^2, 3511^2
        "123a99", "bc18d1",
        // large primes: 2^127 - 1, P-256's p and n, 2^521 - 1
        kM127, kP256, kN256, "1ff" + std::string(128, 'f'),
        // a product of two large primes, and 2^127 + 1
        hexOfText("(2**127 - 1) * (2**89 - 1)"), "80000000000000000000000000000001"};
    // A fixed seed gives the same table on each run, so a failure can be repeated.
    std::mt19937_64 rng(130);
    for (int words : {1, 2, 4, 8}) {
        // The extra digit 1 makes the number odd, as it turns x into 16x + 1: a4 becomes a41.
        // Without it about half the random entries would be even and say little about the test.
        for (int i = 0; i < 12; ++i) table.push_back(randomHex<N>(rng, words, Shape::Random) + "1");
    }
    // primes below and at the round-count boundary: Mersenne 2^1279 - 1 and its neighbour
    table.push_back(hexOfText("2**1279 - 1"));
    // Composite whatever its size: 2 is -1 modulo 3 and 1279 is odd, so 2^1279 + 1 is 0 modulo 3.
    table.push_back(hexOfText("2**1279 + 1"));
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> ours;
    for (const std::string& hex : table) {
        Num<N> n(mem, hex);
        // Neither 0 nor 1, so a call that returned OK without writing its answer would show up as
        // a mismatch.
        int prime = -1;
        ASSERT_EQ(zi_mpa_is_probable_prime(n.get(), &prime, nullptr), ZI_ST_OK) << hex;
        rows.push_back({hex});
        ours.push_back(std::to_string(prime));
    }
    // In the expression, a is the first column of a row. int() turns True and False into 1 and 0,
    // the text that std::to_string gives for our answers.
    const auto expected = python("int(__import__('sympy').isprime(a))", rows);
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(ours[i], expected[i]) << rows[i][0];
}

TEST_F(MpaPrime, RoundCountChangesAt1536Bits) {
    // The two sides of the boundary: 1535 bits still take eight rounds, 1536 bits take six.
    EXPECT_EQ(zi_mpa_prime_rounds(1535), 8);
    EXPECT_EQ(zi_mpa_prime_rounds(1536), 6);
    EXPECT_EQ(zi_mpa_prime_rounds(256), 8);
    // A 1536-bit prime passes with its six rounds.
    Num<N> p(mem, hexOfText("__import__('sympy').nextprime(2**1535)"));
    // 2^1535 has bit 1535 set and so is 1536 bits long. The check makes sure that the prime found
    // above it has not left that length, or the test would miss the boundary.
    ASSERT_EQ(zi_mpa_num_bits(p.get()), 1536);
    int prime = 0;
    ASSERT_EQ(zi_mpa_is_probable_prime(p.get(), &prime, nullptr), ZI_ST_OK);
    EXPECT_EQ(prime, 1);
}

TEST_F(MpaPrime, LucasSearchRefusesPerfectSquares) {
    // No D has Jacobi symbol -1 modulo a square: without the square check these never return.
    for (const char* expression : {"9", "25", "49", "1093**2", "3511**2", "(2**61 - 1)**2", "(2**127 - 1)**2"}) {
        Num<N> n(mem, hexOfText(expression));
        int result = -1;
        ASSERT_EQ(zi_mpa_lucas_test(n.get(), &result, nullptr), ZI_ST_OK) << expression;
        EXPECT_EQ(result, 0) << expression;
    }
}

// The list holds odd numbers only. Its last three are the composites 561, 1729 and 2047: the first
// two are Carmichael numbers and the third passes the strong test to base 2, so the Lucas test has
// to reject them by itself.
TEST_F(MpaPrime, LucasAloneAgreesWithSympyOnOddNumbers) {
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> ours;
    for (const std::string& hex : {std::string("3"), std::string("5"), std::string("7"), std::string("b"), kM127, kP256,
                                   std::string("231"), std::string("6c1"), std::string("7ff")}) {
        Num<N> n(mem, hex);
        int result = -1;
        ASSERT_EQ(zi_mpa_lucas_test(n.get(), &result, nullptr), ZI_ST_OK) << hex;
        rows.push_back({hex});
        ours.push_back(std::to_string(result));
    }
    // None of these is a Lucas pseudoprime: the test agrees with primality.
    const auto expected = python("int(__import__('sympy').isprime(a))", rows);
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(ours[i], expected[i]) << rows[i][0];
}

TEST_F(MpaPrime, SquareTestAgreesWithIsqrt) {
    std::mt19937_64 rng(7);
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> ours;
    for (int i = 0; i < 60; ++i) {
        // a has one to five words, so the squares reach about ten.
        Num<N> a(mem, randomHex<N>(rng, 1 + i % 5, Shape::Random)), sq(mem);
        // Even rounds test a true square, odd rounds the random number itself, so both answers are
        // exercised.
        if (i % 2 == 0) ASSERT_EQ(square(a.get(), sq.get()), ZI_ST_OK);
        else ASSERT_EQ(copy(a.get(), sq.get()), ZI_ST_OK);
        int result = -1;
        ASSERT_EQ(zi_mpa_is_square(sq.get(), &result), ZI_ST_OK);
        rows.push_back({sq.hex()});
        ours.push_back(std::to_string(result));
    }
    // The squares 0, 1, 4 and 9 with close neighbours that are not squares, where an error of one
    // in the root would show.
    for (const char* small : {"0", "1", "2", "3", "4", "8", "9"}) {
        Num<N> a(mem, small);
        int result = -1;
        ASSERT_EQ(zi_mpa_is_square(a.get(), &result), ZI_ST_OK);
        rows.push_back({small});
        ours.push_back(std::to_string(result));
    }
    // isqrt rounds down, so squaring the root gives a back just for squares: for 8 the root is 2
    // and 2^2 is 4, hence 0.
    const auto expected = python("int(math.isqrt(a) ** 2 == a)", rows);
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(ours[i], expected[i]) << rows[i][0];
}

TEST_F(MpaPrime, JacobiAgreesWithSympy) {
    std::mt19937_64 rng(11);
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> ours;
    // An ASSERT in here leaves only the lambda. A failed call therefore adds to neither list, and
    // rows and ours keep matching indexes.
    auto check = [&](const std::string& a, const std::string& n) {
        Num<N> x(mem, a), y(mem, n);
        // 2 is no possible value of the symbol, so an answer left unwritten cannot pass.
        int symbol = 2;
        ASSERT_EQ(zi_mpa_jacobi(&symbol, x.get(), y.get(), nullptr), ZI_ST_OK);
        rows.push_back({x.hex(), y.hex()});
        ours.push_back(symbol < 0 ? "-1" : std::to_string(symbol));
    };
    for (int i = 0; i < 80; ++i) {
        // The final digit 1 keeps n odd, which the Jacobi symbol requires. The lengths of n and a
        // cycle with periods 4 and 5, so the 80 rounds go through all 20 pairs of lengths four
        // times.
        const std::string n = randomHex<N>(rng, 1 + i % 4, Shape::Random) + "1";
        check(randomHex<N>(rng, 1 + (i + 1) % 5, Shape::Random), n);  // a above n too
    }
    // Modulo 1 the symbol is 1 even for a = 0, while modulo 7 a zero gives 0.
    check("0", "1");
    check("0", "7");
    check("e", "15");  // common factor 7
    check("5", kP256);
    check(kN256, kP256);
    // The rule for the factor 2 depends on n modulo 8: 7 gives 1, and hexadecimal b, which is 11
    // and so 3 modulo 8, gives -1.
    check("2", "7");
    check("2", "b");
    const auto expected = python("jacobi_symbol(a, b)", rows);
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(ours[i], expected[i]) << rows[i][0] << " / " << rows[i][1];
}

TEST_F(MpaPrime, ModExpAgreesWithPythonAndRefusesAnEvenModulus) {
    std::mt19937_64 rng(5);
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> ours;
    for (int i = 0; i < 40; ++i) {
        // The three lengths cycle separately, so the base is at times longer than the modulus and
        // has to be reduced. The digit 1 added to m keeps it odd.
        Num<N> b(mem, randomHex<N>(rng, 1 + i % 6, Shape::Random)), e(mem, randomHex<N>(rng, 1 + i % 3, Shape::Random)),
            m(mem, randomHex<N>(rng, 1 + i % 5, Shape::Random) + "1"), r(mem);
        ASSERT_EQ(zi_mpa_mod_exp(b.get(), e.get(), m.get(), r.get()), ZI_ST_OK);
        EXPECT_TRUE(normalised(r.get()));
        rows.push_back({b.hex(), e.hex(), m.hex()});
        ours.push_back(r.hex());
    }
    const auto expected = python("pow(a, b, c)", rows);
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(ours[i], expected[i]) << rows[i][2];
    // These are hexadecimal, so the modulus is 16. The call must report it by its status.
    Num<N> b(mem, "3"), e(mem, "5"), even(mem, "10"), r(mem);
    EXPECT_EQ(zi_mpa_mod_exp(b.get(), e.get(), even.get(), r.get()), ZI_MPA_ST_EXP_SETUP);
}

TEST_F(MpaPrime, CancelledByTheCallbackAndReentryRestored) {
    int calls = 0;
    // A record at rest has reentry equal to argument, so both start as the address of calls.
    Z_CANCEL_CB stop{stopAtOnce, &calls, &calls};
    Num<N> p(mem, kP256);
    int result = -1;
    EXPECT_EQ(zi_mpa_is_probable_prime(p.get(), &result, &stop), ZI_MPA_ST_CANCELLED);
    // The first nonzero answer ends the test, with no second poll.
    EXPECT_EQ(calls, 1);
    // The cancelled path too must put the record back to rest; otherwise later calls would take it
    // as still in use and no longer poll it.
    EXPECT_EQ(stop.reentry, stop.argument);
    // While the record is marked as inside a call, the test does not poll it again.
    Z_CANCEL_CB inside{stopAtOnce, &calls, &stop};
    // Here reentry differs from argument, which marks the record as in use. If it were polled,
    // stopAtOnce would cancel the run and calls would rise to 2; instead all eight rounds finish.
    EXPECT_EQ(zi_mpa_miller_rabin(8, p.get(), &result, &inside), ZI_ST_OK);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(calls, 1);
    // Jacobi on long numbers polls every 32 steps.
    Num<N> a(mem, hexOfText("3**300")), n(mem, hexOfText("5**290 * 7 + 2"));
    int symbol = 0;
    calls = 0;
    Z_CANCEL_CB go{neverStop, &calls, &calls};
    ASSERT_EQ(zi_mpa_jacobi(&symbol, a.get(), n.get(), &go), ZI_ST_OK);
    EXPECT_GT(calls, 0);
    // stop was restored after the cancellation above, so it can be used again and is polled here.
    EXPECT_EQ(zi_mpa_jacobi(&symbol, a.get(), n.get(), &stop), ZI_MPA_ST_CANCELLED);
}

// Owns a seeded generator from construction to destruction. It must not be copied, since both
// destructors would then free the same m_g. The constructor uses EXPECT because gtest's ASSERT
// macros return from the function and cannot be used in constructors.
class Md5Gen {
public:
    Md5Gen(Z_MEM* mem, const std::string& seed) {
        EXPECT_EQ(zi_md5_seedgen_init(&m_g, mem), ZI_ST_OK);
        EXPECT_EQ(zi_seedgen_seed(m_g, reinterpret_cast<const std::uint8_t*>(seed.data()),
                                  static_cast<std::uint32_t>(seed.size())),
                  ZI_ST_OK);
    }
    ~Md5Gen() { zi_md5_seedgen_free(m_g); }
    Z_SEEDGEN* get() { return m_g; }

private:
    Z_SEEDGEN* m_g = nullptr;
};

// Two generators with the same seed yield the same bytes: one feeds the function under test, the
// other shows what it drew. They stay in step only while both take the same number of bytes per
// bound; one wrong length would also spoil the rows after it.
TEST_F(MpaPrime, RandomBelowReducesTheLittleEndianDraw) {
    Md5Gen ours(mem, "below"), twin(mem, "below");
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> got;
    for (const std::string& bound : {std::string("7"), std::string("100000001"), kP256, kN256,
                                     std::string("1ff") + std::string(128, 'f'), std::string("1")}) {
        Num<N> n(mem, bound), out(mem);
        ASSERT_EQ(zi_mpa_random_below(ours.get(), out.get(), n.get()), ZI_ST_OK);
        EXPECT_LT(cmp(out.get(), n.get()), 0);
        // The same bytes from the twin: 4 ceil(ceil(bits / 8) / 4) of them.
        const std::uint32_t bytes = 4 * ((static_cast<std::uint32_t>(zi_mpa_num_bits(n.get())) + 31) / 32);
        std::vector<std::uint8_t> drawn(bytes);
        ASSERT_EQ(zi_seedgen_output(twin.get(), drawn.data(), bytes), ZI_ST_OK);
        std::string hex;
        // Walks from the last byte to the first, so drawn bytes 01 02 03 04 become the text
        // 04030201.
        for (auto it = drawn.rbegin(); it != drawn.rend(); ++it) {
            static const char* digits = "0123456789abcdef";
            hex += digits[*it >> 4];
            hex += digits[*it & 15];
        }
        rows.push_back({hex, n.hex()});  // the draw written big-endian: its little-endian value
        got.push_back(out.hex());
    }
    const auto expected = python("a % b", rows);
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(got[i], expected[i]) << rows[i][1];
    Num<N> zero(mem, "0"), out(mem);
    EXPECT_EQ(zi_mpa_random_below(ours.get(), out.get(), zero.get()), ZI_MPA_ST_ZERO_BOUND);
}

TEST_F(MpaPrime, SegmentSieveLeavesExactlyTheOddPrimesBelow64515) {
    std::uint8_t state[ZI_PRIME_TABLE_COUNT];
    std::uint8_t sieve[ZI_PRIME_SEGMENT];
    // The state is set up once, before the loop, and the same array goes to each call, with the
    // segments taken in rising order and without gaps.
    std::memset(state, 3, sizeof state);
    state[0] = 0;
    std::vector<std::string> found;
    std::vector<std::string> firstSegment;
    // The comparison with primerange relies on ZI_PRIME_SEGMENT dividing 64515 - 3 = 64512. With
    // another size the last segment would run past the bound and could add primes that Python does
    // not list.
    for (std::uint32_t start = 3; start < 64515; start += ZI_PRIME_SEGMENT) {
        ASSERT_EQ(zi_prime_sieve_segment(ZI_PRIME_TABLE_COUNT, start, start + ZI_PRIME_SEGMENT, state, sieve), ZI_ST_OK);
        for (int j = 0; j < ZI_PRIME_SEGMENT; ++j) {
            // Zero means unmarked. j runs over even numbers as well, so the sieve has to mark
            // those too: in the first segment j = 1 stands for 4.
            if (sieve[j] == 0) found.push_back(std::to_string(start + static_cast<std::uint32_t>(j)));
        }
        if (start == 3) firstSegment = found;
    }
    std::string ours;
    for (const auto& p : found) ours += (ours.empty() ? "" : " ") + p;
    std::string expected = runPython("from sympy import primerange\nprint(' '.join(str(p) for p in primerange(3, 64515)))");
    while (!expected.empty() && expected.back() == '\n') expected.pop_back();
    // Without this check, an empty answer from Python would equal an empty result of ours.
    EXPECT_FALSE(expected.empty());
    // Compared as a bool, so a failure prints the count and not two lists of thousands of primes.
    EXPECT_TRUE(ours == expected) << found.size() << " numbers left unmarked";
    EXPECT_EQ(firstSegment.front(), "3");
    // The next prime is 521, so this also pins where the first segment ends.
    EXPECT_EQ(firstSegment.back(), "509");
}

TEST_F(MpaPrime, SeedUnitsFollowTheSixteenBitLayout) {
    const std::vector<std::uint8_t> seed = {0x81, 0x02, 0x93, 0x04, 0xa5, 0x06, 0xb7, 0x08, 0xc9, 0x0a, 0xdb, 0x0c};
    std::string seedHex;
    for (std::uint8_t b : seed) {
        static const char* digits = "0123456789abcdef";
        seedHex += digits[b >> 4];
        seedHex += digits[b & 15];
    }
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> ours;
    // The sizes fall on both sides of a remainder of 8. For 17 bits the top unit is 9300 and the
    // value 93008102; for 25 bits it is 9304 and the value 93048102. Nothing is masked to the bit
    // count: one bit gives 8100.
    for (int bits : {1, 8, 9, 16, 17, 24, 25, 32, 40, 48, 65, 96}) {
        Num<N> out(mem);
        ASSERT_EQ(zi_seed_to_mpa_units(seed.data(), static_cast<std::uint32_t>(seed.size()), bits, out.get()),
                  ZI_ST_OK);
        char bitsHex[16];
        std::snprintf(bitsHex, sizeof bitsHex, "%x", bits);
        // The last column is the seed's length, 12 in hexadecimal, from which the model counts its
        // byte positions.
        rows.push_back({seedHex, bitsHex, "c"});
        ours.push_back(out.hex());
    }
    // A model written from the description: unit i is bytes 2i (high) and 2i + 1; a top unit
    // of a size whose remainder mod 16 is 1 to 8 is its first byte and a zero.
    const auto expected = python(
        "sum(((((a >> (8 * (c - 1 - 2 * i))) & 255) << 8) | (0 if (i == (b + 15) // 16 - 1 and 1 <= b % 16 <= 8)"
        " else (a >> (8 * (c - 2 - 2 * i))) & 255)) << (16 * i) for i in range((b + 15) // 16))",
        rows);
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(ours[i], expected[i]) << "bits " << rows[i][1];
    Num<N> out(mem);
    // 33 bits need three units, and three bytes do not even fill the second.
    EXPECT_EQ(zi_seed_to_mpa_units(seed.data(), 3, 33, out.get()), ZI_MPA_ST_BUFFER_TOO_SMALL);
}

// The first prime of the window by Python: the candidate made of the seed bytes (big-endian),
// then the first x = candidate + 2i, i < 500, that sympy calls prime and passes the gcd filter.
const char* kSearchOracle =
    "(lambda x: next((y for y in range(x, x + 1000, 2) if __import__('sympy').isprime(y)"
    " and math.gcd(y - e, c) == 1), 8))((a % (1 << b)) | (1 << (b - 1)) | (d << (b - 2)) | 1)";

TEST_F(MpaPrime, SearchFindsTheFirstPrimeOfTheWindow) {
    std::mt19937_64 rng(2026);
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> ours;
    struct Case {
        int bits, secondBit, subtractOne;
        const char* e;
    };
    // 161 and 521 bits are no whole number of bytes, so the top seven bits of those seeds must be
    // dropped. An e of 1 switches the gcd filter off, since every gcd with 1 is 1.
    for (const Case& c : {Case{32, 0, 0, "1"}, Case{64, 1, 1, "10001"}, Case{161, 1, 0, "3"}, Case{256, 0, 1, "10001"},
                          Case{256, 1, 1, "3"}, Case{521, 0, 1, "1"}}) {
        std::vector<std::uint8_t> seed(static_cast<std::size_t>((c.bits + 7) / 8));
        for (auto& b : seed) b = static_cast<std::uint8_t>(rng());
        std::string seedHex;
        for (std::uint8_t b : seed) {
            static const char* digits = "0123456789abcdef";
            seedHex += digits[b >> 4];
            seedHex += digits[b & 15];
        }
        Num<N> e(mem, c.e), found(mem);
        const ZiStatus rc = zi_prime_search(c.subtractOne, c.secondBit, 0, seed.data(),
                                            static_cast<std::uint32_t>(seed.size()), c.bits, e.get(), found.get(), nullptr);
        // A failed search is recorded by its status number. The oracle answers 8 for a window
        // without a prime, so only that number would match there.
        ours.push_back(rc == ZI_ST_OK ? found.hex() : std::to_string(rc.number()));
        char bits[16];
        std::snprintf(bits, sizeof bits, "%x", c.bits);
        // The oracle names the columns a to e in this order, so its c is the exponent and its e is
        // subtractOne: with 1 it demands gcd(p - 1, exponent) = 1, with 0 gcd(p, exponent) = 1. A
        // secondBit of 0 leaves that bit as the seed has it; it does not clear it.
        rows.push_back({seedHex, bits, c.e, std::to_string(c.secondBit), std::to_string(c.subtractOne)});
    }
    const auto expected = python(kSearchOracle, rows);
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(ours[i], expected[i]) << rows[i][0];
}

TEST_F(MpaPrime, SearchReadsTheSeedInSixteenBitUnits) {
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> ours;
    for (int bits : {72, 160, 200}) {
        // Whole units of two bytes: 72 bits take 10 bytes, 160 take 20 and 200 take 26. 72 and 200
        // leave a remainder of 8 and so use the shortened top unit, while 160 fills its units.
        std::vector<std::uint8_t> seed(static_cast<std::size_t>((bits + 15) / 16 * 2));
        for (std::size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<std::uint8_t>(37 * i + bits);
        // The units' value (checked on its own above) goes to the oracle as the seed number.
        Num<N> units(mem), e(mem, "10001"), found(mem);
        ASSERT_EQ(zi_seed_to_mpa_units(seed.data(), static_cast<std::uint32_t>(seed.size()), bits, units.get()),
                  ZI_ST_OK);
        const ZiStatus rc = zi_prime_search(1, 1, ZI_PRIME_SEED_UNITS, seed.data(),
                                            static_cast<std::uint32_t>(seed.size()), bits, e.get(), found.get(), nullptr);
        ours.push_back(rc == ZI_ST_OK ? found.hex() : std::to_string(rc.number()));
        char bitsHex[16];
        std::snprintf(bitsHex, sizeof bitsHex, "%x", bits);
        rows.push_back({units.hex(), bitsHex, "10001", "1", "1"});
    }
    const auto expected = python(kSearchOracle, rows);
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(ours[i], expected[i]) << "bits " << rows[i][1];
}

TEST_F(MpaPrime, SearchReportsAWindowWithoutPrimeAndStopsWhenCancelled) {
    // 1693182318746371 is followed by a gap of 1132: the 500 odd numbers after it are composite.
    const std::uint64_t start = 1693182318746373ULL;
    std::vector<std::uint8_t> seed(7);
    // Writes the number big-endian into 7 bytes, with shifts from 48 down to 0.
    for (int i = 0; i < 7; ++i) seed[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(start >> (8 * (6 - i)));
    Num<N> e(mem, "1"), found(mem);
    EXPECT_EQ(zi_prime_search(0, 1, 0, seed.data(), 7, 51, e.get(), found.get(), nullptr),
              ZI_MPA_ST_NO_PRIME_IN_WINDOW);
    int calls = 0;
    Z_CANCEL_CB stop{stopAtOnce, &calls, &calls};
    std::vector<std::uint8_t> other(32, 0x5a);
    EXPECT_EQ(zi_prime_search(0, 0, 0, other.data(), 32, 256, e.get(), found.get(), &stop), ZI_MPA_ST_CANCELLED);
    // 256 bits need 32 bytes, so 31 is the longest seed that must be refused.
    EXPECT_EQ(zi_prime_search(0, 0, 0, other.data(), 31, 256, e.get(), found.get(), nullptr),
              ZI_MPA_ST_BUFFER_TOO_SMALL);
}

}  // namespace
}  // namespace zel::test
