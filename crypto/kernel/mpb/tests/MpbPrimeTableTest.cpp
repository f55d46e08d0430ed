// Library B's primality tests against sympy and `openssl prime -checks 64` on random tables,
// with the Carmichael numbers and strong pseudoprimes that a weak test accepts, and the Lucas
// pseudoprimes that the Lucas test alone accepts (sympy's is_lucas_prp). Too slow for the
// instrumented builds, which run the smaller cases of MpbPrimeTest.cpp.

#include "MpbTestSupport.h"

#include "harness/Process.h"

#include <gtest/gtest.h>

#include <sstream>

namespace zel::test {
namespace {

// Hexadecimal numbers with sympy's verdict, one per line: "hex 0|1".
std::vector<std::pair<std::string, int>> readVerdicts(const std::string& text) {
    std::vector<std::pair<std::string, int>> rows;
    std::istringstream in(text);
    std::string hex;
    int verdict = 0;
    while (in >> hex >> verdict) rows.emplace_back(hex, verdict);
    return rows;
}

// The random table: primes, odd numbers, semiprimes, Carmichael numbers (Chernick's
// (6k+1)(12k+1)(18k+1) for large ones) and strong pseudoprimes to several bases.
const char* kTableScript = R"(
import random, sympy
random.seed(35)
rows = []
for bits in (64, 128, 256, 512, 768, 1024):
    for _ in range(6):
        rows.append(sympy.randprime(2**(bits-1), 2**bits))
        rows.append(random.getrandbits(bits) | (1 << (bits-1)) | 1)
    for _ in range(3):
        h = bits // 2
        rows.append(sympy.randprime(2**(h-1), 2**h) * sympy.randprime(2**(h-1), 2**h))
rows += [561, 1105, 1729, 2465, 2821, 6601, 8911, 41041, 825265, 321197185]
k, found = 2**40, 0
while found < 3:
    k += 1
    if all(sympy.isprime(m * k + 1) for m in (6, 12, 18)):
        rows.append((6*k+1) * (12*k+1) * (18*k+1))
        found += 1
rows += [2047, 3277, 4033, 4681, 8321, 3215031751, 3825123056546413051, 318665857834031151167461]
rows += [3, 5, 7, 11, 13, 65537, 2**127 - 1, 2**521 - 1, 2**89 + 1]
for n in rows:
    print(format(n, 'x'), int(sympy.isprime(n)))
)";

const std::vector<std::pair<std::string, int>>& table() {
    static const auto rows = readVerdicts(runPython(kTableScript));
    return rows;
}

TEST_F(PrimeTest, MillerRabinVariantsAgreeWithSympyAndOpenssl) {
    std::vector<std::string> args = {"prime", "-hex", "-checks", "64"};
    for (const auto& [hex, verdict] : table()) args.push_back(hex);
    std::istringstream openssl(runOpenssl(args));
    std::string line;
    for (const auto& [hex, verdict] : table()) {
        ASSERT_TRUE(std::getline(openssl, line));
        const bool opensslPrime = line.find("is not prime") == std::string::npos;
        ASSERT_EQ(opensslPrime, verdict != 0) << "the two oracles disagree on " << hex;
        Z_MPB_INT* n = f.number(hex);
        // Enough rounds that a composite passes with probability below 2^-40.
        int general = -1, fips3 = -1, fips2 = -1;
        ASSERT_EQ(zi_mpb_is_probable_prime(&general, &m_gen, n, 20, f.ctx()), ZI_ST_OK);
        ASSERT_EQ(zi_mpb_mr_test(&m_gen, n, 20, f.ctx(), &fips3), ZI_ST_OK);
        ASSERT_EQ(zi_mpb_mr_test_186_2(&fips2, n, &m_gen, f.ctx()), ZI_ST_OK);
        EXPECT_EQ(general, verdict) << hex;
        EXPECT_EQ(fips3, verdict) << hex;
        EXPECT_EQ(fips2, verdict) << hex;
    }
}

TEST_F(PrimeTest, LucasTestAloneAgreesWithSympy) {
    std::vector<std::string> rows;
    for (int n : {323, 377, 1159, 1829, 3827, 5459, 5777}) rows.push_back(std::to_string(n));
    for (const auto& [hex, verdict] : table()) rows.push_back("0x" + hex);
    rows.push_back("0x" + std::string("19"));  // 25, a perfect square
    rows.push_back("0x" + std::string("4c1"));  // 1217 = 1217, a prime
    std::string script = "import sympy\nfor n in [" ;
    for (const auto& r : rows) script += r + ",";
    script += "]:\n    print(format(n, 'x'), int(sympy.ntheory.primetest.is_lucas_prp(n)))\n";
    const auto expected = readVerdicts(runPython(script));
    ASSERT_EQ(expected.size(), rows.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        int flag = -1;
        ASSERT_EQ(zi_mpb_lucas_test(&m_gen, f.number(expected[i].first), 0, f.ctx(), &flag), ZI_ST_OK);
        EXPECT_EQ(flag, expected[i].second) << expected[i].first;
        if (i < 7) {
            EXPECT_EQ(flag, 1) << "the Lucas pseudoprime " << expected[i].first << " passes alone";
        }
    }
}

}  // namespace
}  // namespace zel::test
