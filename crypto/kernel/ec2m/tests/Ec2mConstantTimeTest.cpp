// The secret-scalar ladder runs the same instructions whatever the scalar: valgrind's
// callgrind counts the instructions of one multiplication (inside zi_gf2m_scalar_mul_secret
// only, so start-up and curve set-up are left out) for scalars below n of different bit
// patterns and lengths, on every kind of field (general polynomial, trinomial, pentanomial,
// normal basis), and the counts must be equal. A fault that branches on the scalar's bits, its
// length or a coordinate's value changes the count.

#include "Ec2mTestSupport.h"

#include "harness/Process.h"
#include "harness/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace zel::test {
namespace {

struct ProbeCurve {
    std::string name;
    std::string field;  // the polynomial in hexadecimal, or "normalM"
    std::string a, b, x, y, n;
};

// The instructions counted in one probe run.
std::uint64_t countInstructions(const ProbeCurve& c, const std::string& scalarHex, const std::string& outFile) {
    SCOPED_TRACE(c.name + " k=" + scalarHex);
    return zel::test::countInstructions({EC2M_CT_PROBE, c.field, c.a, c.b, c.x, c.y, c.n, scalarHex},
                                        "*zi_gf2m_scalar_mul_secret*", outFile);
}

class Ec2mConstantTime : public Ec2mFixture {
protected:
    // The probe's arguments for the fixture's current curve and field text.
    ProbeCurve probeCurve(const std::string& name, const std::string& field) {
        Num<Z_MPA_INT> n(mem);
        EXPECT_EQ(zi_mpa_copy(curve->n(), n.get()), ZI_ST_OK);
        return {name,
                field,
                curve->hex(curve->a()),
                curve->hex(curve->b()),
                curve->hex(&curve->g()->x),
                curve->hex(&curve->g()->y),
                n.hex()};
    }
};

TEST_F(Ec2mConstantTime, LadderCountsTheSameInstructionsForEveryScalar) {
    std::vector<ProbeCurve> curves;
    // B-163: the general polynomial z^163 + z^7 + z^6 + z^3 + 1; K-233: a trinomial; B-283: a
    // pentanomial; K-163 over the Gaussian normal basis of type 4.
    for (const char* name : {"B-163", "K-233", "B-283"}) {
        setCurve(name);
        const BinaryCurveParams params = opensslCurveParams(
            std::find_if(binaryCurveNames().begin(), binaryCurveNames().end(), [&](const BinaryCurveName& c) {
                return c.nist == name;
            })->openssl);
        curves.push_back(probeCurve(name, toHex(params.polynomial)));
    }
    curve = std::make_unique<Ec2mCurve>(mem);
    curve->setUpNormalKoblitz("K-163");
    ASSERT_EQ(curve->work()->arith->kind, ZI_GF2M_KIND_NORMAL);
    curves.push_back(probeCurve("K-163 normal basis", "normal163"));

    TempDir dir;
    int run = 0;
    for (const ProbeCurve& c : curves) {
        // Scalars below n: the edges, single words, sparse and dense patterns, and halves.
        const auto scalars = python("(1, 0, a - 1, a - 2, a >> 1, (a - 1) & (((1 << 640) - 1) // 3), 1 << (a.bit_length() - 2), "
                                    "(1 << 64) - 1, (1 << 128) + 1, pow(0x9e3779b97f4a7c15, 5, a))",
                                    {{c.n}});
        std::istringstream in(scalars[0]);
        std::map<std::uint64_t, std::vector<std::string>> byCount;
        for (std::string k; in >> k;)
            byCount[countInstructions(c, k, (dir.path() / ("cg." + std::to_string(run++))).string())].push_back(k);
        std::ostringstream groups;
        for (const auto& [count, names] : byCount) {
            groups << count << ":";
            for (const auto& k : names) groups << " [" << k << "]";
            groups << "\n";
        }
        EXPECT_EQ(byCount.size(), 1u) << c.name << " instruction counts differ:\n"
                                      << groups.str() << "probe arguments: " << c.field << " " << c.a << " " << c.b
                                      << " " << c.x << " " << c.y << " " << c.n;
        EXPECT_GT(byCount.begin()->first, 100000u) << c.name << ": the multiplication was not counted";
    }
}

}  // namespace
}  // namespace zel::test
