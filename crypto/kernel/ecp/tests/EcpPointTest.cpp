// Scalar multiplication on the NIST curves: CAVP key pairs (d -> Q) through both roads, the
// scalars at the edges of the order against python3-cryptography (on the base point and on
// another one), and the point additions with the point at infinity on either side.

#include "kernel/ecp/ecp_point.h"

#include "harness/Vectors.h"
#include "kernel/ecp/ecp_comb.h"
#include "MpaTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

namespace zel::test {
namespace {

using namespace zi::ecp;

const std::map<std::string, std::string> kOracleCurve = {
    {"P-192", "SECP192R1"}, {"P-224", "SECP224R1"}, {"P-256", "SECP256R1"},
    {"P-384", "SECP384R1"}, {"P-521", "SECP521R1"},
};

class EcpPoint : public ::testing::Test {
protected:
    void TearDown() override { expectAllWiped(ledger); }

    void setCurve(const std::string& name) {
        const CurveParams* params = namedCurve(name.c_str());
        ASSERT_NE(params, nullptr) << name;
        ASSERT_EQ(curveSetup(mem, *params, &curve), ZI_ST_OK);
        pointFromAffine(curve, curve.gx, curve.gy, &g);
    }

    // "x y" of an affine result in hexadecimal, "infinity" for the point at infinity.
    std::string affine(const JPoint& p) {
        Element x, y;
        if (!pointToAffine(curve, p, x, y)) return "infinity";
        Num<Z_MPA_INT> nx(mem), ny(mem);
        EXPECT_EQ(fieldToNumber(curve.f, x, nx.get()), ZI_ST_OK);
        EXPECT_EQ(fieldToNumber(curve.f, y, ny.get()), ZI_ST_OK);
        EXPECT_TRUE(pointOnCurve(curve, x, y));
        return nx.hex() + " " + ny.hex();
    }

    // Both roads' results, which must agree; on a curve's own base point also the comb's
    // public road (the verifiers').
    std::string multiply(const Bytes& k, const JPoint& p) {
        JPoint pub, sec;
        EXPECT_EQ(scalarMulPublic(mem, curve, k.data(), k.size(), p, &pub), ZI_ST_OK);
        EXPECT_EQ(scalarMulSecret(mem, curve, k.data(), k.size(), p, &sec), ZI_ST_OK);
        const std::string a = affine(pub), b = affine(sec);
        EXPECT_EQ(a, b) << "the two roads differ";
        if (const CombTable* comb = baseComb(mem, curve, p)) {
            std::uint64_t kw[kMaxOrderWords];
            EXPECT_EQ(scalarReduce(curve, k.data(), k.size(), kw), ZI_ST_OK);
            JPoint combed;
            combMulPublic(curve, *comb, kw, &combed);
            EXPECT_EQ(affine(combed), a) << "the comb's public road differs";
        }
        return a;
    }

    LedgerMem ledger;
    Z_MEM* mem = ledger.get();
    Curve curve;
    JPoint g;
};

std::string trimmed(const std::string& hex) {
    const auto first = hex.find_first_not_of('0');
    return first == std::string::npos ? "0" : hex.substr(first);
}

TEST_F(EcpPoint, CavpKeyPairsThroughBothRoads) {
    int checked = 0;
    // The curve stands in its own bracket line before the method's, so the file is read here.
    std::ifstream file(vectorsRoot() / "asymmetric/ECDSA/FIPS_186-3/KeyPair.rsp");
    ASSERT_TRUE(file) << "KeyPair.rsp missing";
    std::string line, curveName, d, qx;
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("[", 0) == 0 && line.find(']') != std::string::npos) {
            const std::string name = line.substr(1, line.find(']') - 1);
            if (name.rfind("P-", 0) == 0) {
                curveName = name;
                setCurve(curveName);
            } else if (name.size() < 6 && name[1] == '-') {
                curveName.clear();  // binary curves
            }
            continue;
        }
        if (curveName.empty()) continue;
        if (line.rfind("d = ", 0) == 0) d = line.substr(4);
        else if (line.rfind("Qx = ", 0) == 0) qx = line.substr(5);
        else if (line.rfind("Qy = ", 0) == 0) {
            EXPECT_EQ(multiply(fromHex(d), g), trimmed(qx) + " " + trimmed(line.substr(5))) << curveName << " d=" << d;
            ++checked;
        }
    }
    EXPECT_GT(checked, 0);
}

TEST_F(EcpPoint, EdgeScalarsMatchTheOracle) {
    for (const auto& [name, oracleName] : kOracleCurve) {
        setCurve(name);
        Num<Z_MPA_INT> n(mem);
        ASSERT_EQ(zi_mpa_ensure_words(curve.orderWords, n.get()), ZI_ST_OK);
        std::memcpy(n->words, curve.n, sizeof(std::uint64_t) * static_cast<std::size_t>(curve.orderWords));
        n->length = curve.orderWords;
        const std::string nHex = n.hex();
        // k: 0, 1, 2, n - 1, n, n + 1, all ones over the field's width, a short scalar, and
        // n - 2j, whose last window may meet the sum below it.
        const auto ks = python(
            "(0, 1, 2, a - 1, a, a + 1, (1 << (8 * b)) - 1, 0x10001) + "
            "tuple(a - 2 * j for j in range(1, 17))",
            {{nHex, [&] {
                  char width[8];
                  std::snprintf(width, sizeof width, "%x", curve.fieldBytes);
                  return std::string(width);
              }()}});
        std::istringstream in(ks[0]);
        std::vector<std::vector<std::string>> rows;
        std::vector<std::string> ours;
        for (std::string k; in >> k;) {
            if (k.size() % 2) k = "0" + k;
            ours.push_back(multiply(fromHex(k), g));
            rows.push_back({k, nHex});
        }
        const std::string ec = "__import__('cryptography.hazmat.primitives.asymmetric.ec', fromlist=['ec'])";
        const auto expected =
            python("(0, 0) if a % b == 0 else (lambda q: (q.x, q.y))(" + ec + ".derive_private_key(a % b, " + ec + "." +
                       oracleName + "()).public_key().public_numbers())",
                   rows);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // The oracle writes the point at infinity as (0, 0), which lies on none of these curves.
            const std::string want = expected[i] == "0 0" ? "infinity" : expected[i];
            EXPECT_EQ(ours[i], want) << name << " k=" << rows[i][0];
        }
    }
}

// A point other than the base point takes the window of signed digits on the secret road (the
// base point has its comb). k = n - 2j for small j: where the last digit is -j, the sum of the
// last window meets its entry (on P-521 at j = 9), which only the masked doubling gets right.
TEST_F(EcpPoint, ScalarsNearTheOrderOnAnotherPointMatchTheOracle) {
    for (const auto& [name, oracleName] : kOracleCurve) {
        setCurve(name);
        // P = 2G, affine.
        JPoint twice;
        pointDouble(curve, g, &twice);
        Element x, y;
        ASSERT_TRUE(pointToAffine(curve, twice, x, y));
        JPoint p;
        pointFromAffine(curve, x, y, &p);
        Num<Z_MPA_INT> n(mem);
        ASSERT_EQ(zi_mpa_ensure_words(curve.orderWords, n.get()), ZI_ST_OK);
        std::memcpy(n->words, curve.n, sizeof(std::uint64_t) * static_cast<std::size_t>(curve.orderWords));
        n->length = curve.orderWords;
        const std::string nHex = n.hex();
        const auto ks = python("tuple(a - 2 * j for j in range(1, 17)) + (a - 1, 1, 0x1f)", {{nHex, "0"}});
        std::istringstream in(ks[0]);
        std::vector<std::vector<std::string>> rows;
        std::vector<std::string> ours;
        for (std::string k; in >> k;) {
            if (k.size() % 2) k = "0" + k;
            ours.push_back(multiply(fromHex(k), p));
            rows.push_back({k, nHex});
        }
        // k (2G) = (2k mod n) G.
        const std::string ec = "__import__('cryptography.hazmat.primitives.asymmetric.ec', fromlist=['ec'])";
        const auto expected = python("(lambda q: (q.x, q.y))(" + ec + ".derive_private_key(2 * a % b, " + ec + "." +
                                         oracleName + "()).public_key().public_numbers())",
                                     rows);
        for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(ours[i], expected[i]) << name << " k=" << rows[i][0];
    }
}

TEST_F(EcpPoint, AdditionWithInfinityOnEitherSideGivesTheOtherPoint) {
    setCurve("P-256");
    JPoint infinity, sum;
    pointSetInfinity(&infinity);
    // A point at infinity whose X and Y are not zero, as doubling leaves them.
    pointDouble(curve, infinity, &infinity);
    const std::string gText = affine(g);
    pointAdd(curve, g, infinity, &sum);
    EXPECT_EQ(affine(sum), gText);
    pointAdd(curve, infinity, g, &sum);
    EXPECT_EQ(affine(sum), gText);
    // P + P doubles, P + (-P) is infinity.
    JPoint twice, minus = g;
    pointDouble(curve, g, &twice);
    pointAdd(curve, g, g, &sum);
    EXPECT_EQ(affine(sum), affine(twice));
    fieldNeg(curve.f, g.y, minus.y);
    pointAdd(curve, g, minus, &sum);
    EXPECT_EQ(affine(sum), "infinity");
}

}  // namespace
}  // namespace zel::test
