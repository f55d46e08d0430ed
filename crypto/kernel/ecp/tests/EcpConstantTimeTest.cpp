// The secret-scalar road runs the same instructions whatever the scalar: valgrind's callgrind
// counts the instructions of one multiplication (inside scalarMulSecret only, so start-up and
// curve set-up are left out) for scalars of different bit patterns and lengths, and the counts
// must be equal. A fault that branches on the scalar's bits or its length changes the count.
// Both roads are counted on every curve: the base point's comb and the window of any other
// point, each over its curve's own field arithmetic; and on P-521 the field inverse that makes
// a secret point affine (by divsteps), for field elements of the same bit patterns. (The
// other curves' inverses are left out: their wipes go through the C library's memset, whose
// count follows the stack's alignment, which the probe's argument lengths shift.)

#include "harness/Process.h"
#include "harness/TempDir.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace zel::test {
namespace {

// The instructions counted in one probe run.
std::uint64_t countInstructions(const std::string& curve, const std::string& scalarHex, const std::string& point,
                                const std::string& outFile) {
    return zel::test::countInstructions({ECP_CT_PROBE, curve, scalarHex, point},
                                        point == "inverse" ? "*fieldInv*" : "*scalarMulSecret*", outFile);
}

struct CurveScalars {
    const char* curve;
    std::string order;  // hexadecimal
};

std::string repeated(const std::string& unit, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += unit;
    return out;
}

TEST(EcpConstantTime, SecretRoadCountsTheSameInstructionsForEveryScalar) {
    const CurveScalars curves[] = {
        {"P-256", "ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551"},
        {"P-384", "ffffffffffffffffffffffffffffffffffffffffffffffffc7634d81f4372ddf581a0db248b0a77aecec196accc52973"},
        {"P-521",
         "01fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffa51868783bf2f966b7fcc0148f709a5d03bb5c9b88"
         "99c47aebb6fb71e91386409"},
    };
    TempDir dir;
    for (const CurveScalars& c : curves) {
        const std::size_t bytes = c.order.size() / 2;
        std::string nMinus1 = c.order;
        nMinus1.back() = static_cast<char>(nMinus1.back() - 1);  // the orders end in an odd digit
        const std::vector<std::pair<std::string, std::string>> scalars = {
            {"one, full width", repeated("00", bytes - 1) + "01"},
            {"one, one byte", "01"},
            {"no bytes", ""},
            {"zero", repeated("00", bytes)},
            {"n - 1", nMinus1},
            {"n", c.order},
            {"all ones", repeated("ff", bytes)},
            {"alternating bits", repeated("a5", bytes)},
            {"top bit only", "80" + repeated("00", bytes - 1)},
            {"sparse", "0001" + repeated("00", bytes - 4) + "0100"},
            {"half width", repeated("5c", bytes / 2)},
        };
        int run = 0;
        std::vector<std::string> roads = {"base", "other"};
        if (std::string(c.curve) == "P-521") roads.push_back("inverse");
        for (const std::string& point : roads) {
            std::map<std::uint64_t, std::vector<std::string>> byCount;
            for (const auto& [name, hex] : scalars)
                byCount[countInstructions(c.curve, hex, point, (dir.path() / ("cg." + std::to_string(run++))).string())]
                    .push_back(name);
            std::ostringstream groups;
            for (const auto& [count, names] : byCount) {
                groups << count << ":";
                for (const auto& n : names) groups << " [" << n << "]";
                groups << "\n";
            }
            EXPECT_EQ(byCount.size(), 1u) << c.curve << " (" << point << " point) instruction counts differ:\n"
                                          << groups.str();
            EXPECT_GT(byCount.begin()->first, point == "inverse" ? 10000u : 100000u)
                << c.curve << " (" << point << " point): the multiplication was not counted";
        }
    }
}

}  // namespace
}  // namespace zel::test
