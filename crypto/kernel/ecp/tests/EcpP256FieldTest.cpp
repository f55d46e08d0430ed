// The P-256 sum and difference kernels that the point formulas take in line (ecp_p256.h)
// against Python's integers (Debian's python3), on every pair of operands at the edges where
// their carries and borrows go wrong: 0, 1, p - 1, words all zero or all ones, the top word
// just below p's. A difference below zero adds p back, and the carry of that addition must
// run through p's zero word; 0 - 1 needs it, as random operands do about once in 2^32.

#include "kernel/ecp/ecp_p256.h"

#include "MpaTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace zel::test {
namespace {

using namespace zi::ecp;
using Words = std::array<std::uint64_t, 4>;

constexpr std::uint64_t kOnes = ~std::uint64_t{0};
const std::string kPrimeHex = "ffffffff00000001000000000000000000000000ffffffffffffffffffffffff";

std::string hexOf(const Words& w) {
    char buf[17];
    std::string out;
    for (int i = 3; i >= 0; --i) {
        std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(w[static_cast<std::size_t>(i)]));
        out += buf;
    }
    const auto first = out.find_first_not_of('0');
    return first == std::string::npos ? "0" : out.substr(first);
}

// Operands below p, little-endian words.
std::vector<Words> edgeOperands() {
    std::vector<Words> out = {
        {1, 0, 0, 0},
        {2, 0, 0, 0},
        {kOnes - 1, p256::kMid, 0, p256::kTop},  // p - 1
        {kOnes - 2, p256::kMid, 0, p256::kTop},  // p - 2
        {0, 0, 0, p256::kTop},
        {0, p256::kMid, 0, p256::kTop},
        {kOnes, kOnes, kOnes, p256::kTop - 1},
        {0, 0, 0, p256::kTop - 1},
        {0, p256::kMid + 1, 0, 0},
    };
    // Words all zero or all ones: every such value below p has a top word of zero.
    for (unsigned mask = 0; mask < 8; ++mask) {
        Words w{};
        for (int i = 0; i < 3; ++i) w[static_cast<std::size_t>(i)] = (mask >> i & 1) != 0 ? kOnes : 0;
        out.push_back(w);
    }
    std::mt19937_64 rng(256);
    for (int i = 0; i < 4; ++i) out.push_back({rng(), rng(), rng(), rng() % p256::kTop});
    return out;
}

TEST(EcpP256Kernels, SumsAndDifferencesAtTheWordEdgesMatchPython) {
    const std::vector<Words> operands = edgeOperands();
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> ours;
    for (const Words& a : operands) {
        for (const Words& b : operands) {
            Words difference, sum;
            p256::subMod(a.data(), b.data(), difference.data());
            p256::addMod(a.data(), b.data(), sum.data());
            rows.push_back({hexOf(a), hexOf(b), kPrimeHex});
            ours.push_back(hexOf(difference) + " " + hexOf(sum));
        }
    }
    const auto expected = python("((a - b) % c, (a + b) % c)", rows);
    ASSERT_EQ(expected.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(ours[i], expected[i]) << "a - b and a + b of a = " << rows[i][0] << ", b = " << rows[i][1];
    }
}

}  // namespace
}  // namespace zel::test
