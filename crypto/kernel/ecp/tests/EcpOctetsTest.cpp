// Point encodings: decompression against OpenSSL's compressed points, the public-point
// check against CAVP's PKV cases, round trips in all three forms, and malformed encodings
// from outside refused.

#include "kernel/ecp/ecp_octets.h"

#include "harness/Vectors.h"
#include "MpaTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

namespace zel::test {
namespace {

using namespace zi::ecp;

// Runs the point decoder and encoder on known answers and hand-made bad input, using a fixture
// that holds one curve at a time and a ledger-backed memory context. Each test picks a curve with
// setCurve first, because both encoding and decoding read the fixture's curve. The file-driven
// tests build or read an encoding, decode it to a point, then either encode it again in other
// forms or check it as a public point. They also count the records they used, so a file with no
// usable records cannot pass. After each test the ledger is checked for wiped memory.
const std::map<std::string, std::string> kCurveOfOracleName = {
    {"SECP192R1", "P-192"}, {"SECP224R1", "P-224"}, {"SECP256R1", "P-256"},
    {"SECP384R1", "P-384"}, {"SECP521R1", "P-521"},
};

// Pads with leading zeros to two digits per byte, so that coordinates can be joined at fixed
// offsets. For 32 bytes, a 63-digit value gains one zero; a 65-digit value becomes 66 digits,
// which makes an uncompressed encoding 66 bytes instead of 65.
std::string padded(const std::string& hex, int bytes) {
    // A value wider than the field stays wider (and is refused by its length), in whole bytes.
    if (hex.size() >= static_cast<std::size_t>(2 * bytes)) return hex.size() % 2 ? "0" + hex : hex;
    return std::string(2 * bytes - hex.size(), '0') + hex;
}

class EcpOctets : public ::testing::Test {
protected:
    // Runs after each test body while the fixture's members are still alive, so the ledger can
    // still be examined.
    void TearDown() override { expectAllWiped(ledger); }
    // Returns void because gtest's ASSERT macros can only be used in functions that do.
    void setCurve(const std::string& name) {
        const CurveParams* params = namedCurve(name.c_str());
        ASSERT_NE(params, nullptr) << name;
        ASSERT_EQ(curveSetup(mem, *params, &curve), ZI_ST_OK);
    }
    std::string encode(const JPoint& p, PointForm form) {
        // Room for the prefix byte and two 66-byte coordinates, the P-521 size; shorter results
        // are cut to the reported length.
        std::uint8_t out[1 + 2 * 66];
        std::size_t length = 0;
        EXPECT_EQ(pointToOctets(curve, p, form, out, sizeof out, &length), ZI_ST_OK);
        return toHex(Bytes(out, out + length));
    }
    LedgerMem ledger;
    // Must stay below ledger: members are initialised in declaration order, and this one is taken
    // from it.
    Z_MEM* mem = ledger.get();
    Curve curve;
};

TEST_F(EcpOctets, CompressedPointsDecompressAndEncodeInEveryForm) {
    int checked = 0;
    for (const VectorRecord& r : loadVectors("asymmetric/EC/compressed_points.txt")) {
        const auto it = kCurveOfOracleName.find(r.text("CURVE"));
        if (it == kCurveOfOracleName.end()) continue;
        setCurve(it->second);
        const Bytes point = r.bytes("POINT");
        JPoint p;
        ASSERT_EQ(pointFromOctets(mem, curve, point.data(), point.size(), &p), ZI_ST_OK) << r.line;
        const std::string x = padded(r.text("X"), curve.fieldBytes), y = padded(r.text("Y"), curve.fieldBytes);
        EXPECT_EQ(encode(p, PointForm::Uncompressed), "04" + x + y) << r.line;
        EXPECT_EQ(encode(p, PointForm::Compressed), toHex(point)) << r.line;
        const std::string hybrid = encode(p, PointForm::Hybrid);
        // The hybrid prefix carries the parity of y just as the compressed one does: 02 pairs with
        // 06 for even y, 03 with 07 for odd.
        EXPECT_EQ(hybrid, (point[0] == 0x02 ? "06" : "07") + x + y) << r.line;
        // The hybrid and uncompressed forms read back to the same point.
        JPoint back;
        const Bytes h = fromHex(hybrid);
        ASSERT_EQ(pointFromOctets(mem, curve, h.data(), h.size(), &back), ZI_ST_OK);
        EXPECT_EQ(encode(back, PointForm::Compressed), toHex(point));
        ++checked;
    }
    EXPECT_GT(checked, 0);
}

TEST_F(EcpOctets, PublicKeyValidationFollowsCavp) {
    std::ifstream file(vectorsRoot() / "asymmetric/ECDSA/FIPS_186-3/PKV.rsp");
    ASSERT_TRUE(file) << "PKV.rsp missing";
    std::string line, curveName, qx, qy;
    int checked = 0;
    while (std::getline(file, line)) {
        // getline leaves the carriage return of a CRLF line in place, and it would otherwise end
        // up among the hex digits of qx or qy.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("[", 0) == 0) {
            // For "[P-192]" the bracket is found at 6, so five characters from index 1 give
            // "P-192".
            curveName = line.substr(1, line.find(']') - 1);
            if (curveName.rfind("P-", 0) == 0) {
                setCurve(curveName);
            } else {
                // An empty name makes the loop skip every record up to the next section header.
                curveName.clear();
            }
            continue;
        }
        if (curveName.empty()) continue;
        if (line.rfind("Qx = ", 0) == 0) qx = line.substr(5);
        else if (line.rfind("Qy = ", 0) == 0) qy = line.substr(5);
        else if (line.rfind("Result = ", 0) == 0) {
            // "Result = " is nine characters long, so index 9 holds the first letter of the
            // verdict.
            const bool valid = line[9] == 'P';
            const Bytes encoded = fromHex("04" + padded(qx, curve.fieldBytes) + padded(qy, curve.fieldBytes));
            JPoint q;
            ZiStatus st = pointFromOctets(mem, curve, encoded.data(), encoded.size(), &q);
            // A bad key may be refused by the decoder or by this check, and either way the status
            // must be the same.
            if (st == ZI_ST_OK) st = publicPointCheck(curve, q);
            EXPECT_EQ(st == ZI_ST_OK, valid) << curveName << " " << qx << " " << line;
            if (!valid) {
                EXPECT_EQ(st, ZI_ECP_ST_INVALID_POINT);
            }
            ++checked;
        }
    }
    EXPECT_GT(checked, 0);
}

TEST_F(EcpOctets, MalformedEncodingsAreRefused) {
    setCurve("P-256");
    JPoint g;
    pointFromAffine(curve, curve.gx, curve.gy, &g);
    const Bytes good = fromHex(encode(g, PointForm::Uncompressed));
    const Bytes goodCompressed = fromHex(encode(g, PointForm::Compressed));
    const std::string p = "ffffffff00000001000000000000000000000000ffffffffffffffffffffffff";
    // The uncompressed form is the prefix at 0, x at 1 to 32 and y at 33 to 64.
    const std::string gy = toHex(Bytes(good.begin() + 33, good.end()));
    const std::string gx = toHex(Bytes(good.begin() + 1, good.begin() + 33));
    struct Case {
        const char* what;
        Bytes bytes;
    };
    Bytes wrongPrefix = good;
    wrongPrefix[0] = 0x05;
    Bytes offCurve = good;
    // For a given x only y and p - y are on the curve, so a change of one in y leaves it here.
    offCurve.back() ^= 1;
    Bytes wrongHybridParity = good;
    // Picks the prefix that contradicts y: an odd last byte gives 06, an even one 07.
    wrongHybridParity[0] = static_cast<std::uint8_t>(0x06 + ((good.back() & 1) ^ 1));
    Bytes compressedLong = goodCompressed;
    compressedLong.push_back(0);
    const Case cases[] = {
        {"empty", {}},
        {"infinity byte", {0x00}},
        {"wrong prefix", wrongPrefix},
        {"one byte short", Bytes(good.begin(), good.end() - 1)},
        {"one byte long", [&] { Bytes b = good; b.push_back(0); return b; }()},
        {"compressed one byte long", compressedLong},
        {"off the curve", offCurve},
        {"x equal to p", fromHex("04" + p + gy)},
        {"y equal to p", fromHex("04" + gx + p)},
        {"compressed x equal to p", fromHex("02" + p)},
        {"hybrid with the wrong parity", wrongHybridParity},
        // x = 1 has no point on P-256 (1 - 3 + b is not a square there, by Euler's criterion).
        {"compressed x without a point", fromHex("02" + std::string(63, '0') + "1")},
    };
    for (const Case& c : cases) {
        JPoint q;
        EXPECT_EQ(pointFromOctets(mem, curve, c.bytes.data(), c.bytes.size(), &q), ZI_ECP_ST_INVALID_POINT) << c.what;
    }
    // Infinity has no encoding, and a buffer one byte short is refused.
    JPoint infinity;
    pointSetInfinity(&infinity);
    std::uint8_t out[65];
    std::size_t length = 0;
    // The buffer has the full 65 bytes, so the refusal can only come from the point itself.
    EXPECT_EQ(pointToOctets(curve, infinity, PointForm::Uncompressed, out, sizeof out, &length), ZI_ECP_ST_INFINITY);
    EXPECT_EQ(pointToOctets(curve, g, PointForm::Uncompressed, out, 64, &length), ZI_ECP_ST_BUFFER_TOO_SMALL);
}

}  // namespace
}  // namespace zel::test
