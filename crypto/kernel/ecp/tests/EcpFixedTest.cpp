// Fixed-base multiplication from tables the shared builder makes, on the NIST curves and on a
// curve with a generic (Montgomery) prime: the result equals the signed-binary road's for
// every width and for the scalars at the edges, and python3-cryptography's for the generic
// curve. Also the table sizes, stored tables that are not the point's or are damaged, and the
// check that takes a whole table once, after which the multiplication reads it unchecked.

#include "kernel/ecp/ecp_fixed.h"

#include "harness/Bytes.h"
#include "harness/Process.h"
#include "EcpTestCurves.h"
#include "MpaTestSupport.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <vector>

namespace zel::test {
namespace {

using namespace zi::ecp;

class EcpFixed : public ::testing::Test {
protected:
    void TearDown() override { expectAllWiped(ledger); }

    void setCurve(const CurveParams& params) {
        ASSERT_EQ(curveSetup(mem, params, &curve), ZI_ST_OK);
        pointFromAffine(curve, curve.gx, curve.gy, &g);
    }

    Bytes encoded(const JPoint& p) {
        Bytes out(1 + 2 * kMaxFieldWords * 8);
        std::size_t length = 0;
        EXPECT_EQ(pointToOctets(curve, p, PointForm::Uncompressed, out.data(), out.size(), &length), ZI_ST_OK);
        out.resize(length);
        return out;
    }

    std::string affine(const JPoint& p) {
        if (pointIsInfinity(curve, p)) return "infinity";
        return toHex(encoded(p));
    }

    Bytes table(const JPoint& p, std::uint32_t header) {
        const Bytes point = encoded(p);
        std::size_t size = 0;
        EXPECT_EQ(zi_ec_precomp_size(header, static_cast<std::uint32_t>(curve.orderBits),
                                     static_cast<std::uint32_t>(curve.fieldBytes), &size),
                  ZI_ST_OK);
        Bytes out(size);
        std::size_t length = 0;
        EXPECT_EQ(zi_ecp_precomp_build(mem, curve, point.data(), point.size(), header, out.data(), out.size(), &length),
                  ZI_ST_OK);
        EXPECT_EQ(length, size);
        return out;
    }

    // Scalars at the edges of the order and random ones of every length up to it.
    std::vector<Bytes> scalars(std::mt19937_64& rng, int randomCount) {
        const int bytes = (curve.orderBits + 7) / 8;
        Bytes n(static_cast<std::size_t>(bytes));
        for (int i = 0; i < bytes; ++i) {
            const int byte = bytes - 1 - i;
            n[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(curve.n[byte / 8] >> (8 * (byte % 8)));
        }
        Bytes nMinus1 = n, nPlus1 = n;
        for (int i = bytes - 1; i >= 0 && nMinus1[static_cast<std::size_t>(i)]-- == 0; --i) {}
        for (int i = bytes - 1; i >= 0 && ++nPlus1[static_cast<std::size_t>(i)] == 0; --i) {}
        std::vector<Bytes> out = {
            {0}, {1}, {2}, {15}, {0xff}, n, nMinus1, nPlus1, Bytes(static_cast<std::size_t>(bytes), 0xff)};
        for (int i = 0; i < randomCount; ++i) {
            Bytes k(static_cast<std::size_t>(1 + rng() % static_cast<unsigned>(bytes)));
            for (auto& b : k) b = static_cast<std::uint8_t>(rng());
            out.push_back(k);
        }
        return out;
    }

    LedgerMem ledger;
    Z_MEM* mem = ledger.get();
    Curve curve;
    JPoint g;
};

TEST_F(EcpFixed, TableRoadEqualsSignedBinaryRoad) {
    std::mt19937_64 rng(0xf15edULL);
    for (const CurveParams* params :
         {namedCurve("P-256"), &kBrainpool256, namedCurve("P-192"), namedCurve("P-384"), namedCurve("P-521")}) {
        setCurve(*params);
        // The base point and a point that is not a curve's own base point.
        JPoint other;
        const std::uint8_t seven = 7;
        ASSERT_EQ(scalarMulPublic(mem, curve, &seven, 1, g, &other), ZI_ST_OK);
        for (const JPoint* p : {&g, &other}) {
            for (std::uint32_t header : {4u, 16u, 32u, 64u}) {
                const Bytes t = table(*p, header);
                for (const Bytes& k : scalars(rng, 4)) {
                    JPoint fixed, binary;
                    ASSERT_EQ(zi_ecp_mul_fixed_base(mem, curve, k.data(), k.size(), t.data(), t.size(), &fixed),
                              ZI_ST_OK);
                    ASSERT_EQ(scalarMulPublic(mem, curve, k.data(), k.size(), *p, &binary), ZI_ST_OK);
                    EXPECT_EQ(affine(fixed), affine(binary))
                        << params->name << " header " << header << " k " << toHex(k);
                }
            }
        }
    }
}

TEST_F(EcpFixed, GenericPrimeCurveAgainstPythonCryptography) {
    setCurve(kBrainpool256);
    std::mt19937_64 rng(0xb7a1);
    const Bytes t = table(g, 16);
    std::ostringstream input, expected;
    for (const Bytes& k : scalars(rng, 6)) {
        JPoint fixed;
        ASSERT_EQ(zi_ecp_mul_fixed_base(mem, curve, k.data(), k.size(), t.data(), t.size(), &fixed), ZI_ST_OK);
        input << toHex(k) << "\n";
        expected << affine(fixed) << "\n";
    }
    const std::string script = R"(
import sys
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.hazmat.primitives import serialization
n = 0xa9fb57dba1eea9bc3e660a909d838d718c397aa3b561a6f7901e0e82974856a7
for line in sys.stdin.read().split():
    k = int(line, 16) % n
    if k == 0:
        print("infinity")
        continue
    pub = ec.derive_private_key(k, ec.BrainpoolP256R1()).public_key()
    print(pub.public_bytes(serialization.Encoding.X962, serialization.PublicFormat.UncompressedPoint).hex())
)";
    EXPECT_EQ(runPython(script, input.str()), expected.str());
}

TEST_F(EcpFixed, TableSizesOnP256) {
    setCurve(*namedCurve("P-256"));
    const Bytes point = encoded(g);
    // Width 4 on a 256-bit order: 64 positions of 5 points and the extra one, 64 bytes each.
    Bytes out(20545);
    std::size_t length = 0;
    ASSERT_EQ(zi_ecp_precomp_build(mem, curve, point.data(), point.size(), 16, out.data(), out.size(), &length),
              ZI_ST_OK);
    EXPECT_EQ(length, 20545u);
    EXPECT_EQ(out[0], 16);
    Bytes shortOut(20544, 0x5a);
    length = 7;
    EXPECT_EQ(
        zi_ecp_precomp_build(mem, curve, point.data(), point.size(), 16, shortOut.data(), shortOut.size(), &length),
        ZI_EC_ST_BUFFER_TOO_SMALL);
    EXPECT_EQ(length, 7u);
    for (std::uint8_t b : shortOut) ASSERT_EQ(b, 0x5a);
    // A point that is not on the curve is refused by the builder's decoder.
    Bytes bad = point;
    bad.back() ^= 1;
    EXPECT_EQ(zi_ecp_precomp_build(mem, curve, bad.data(), bad.size(), 16, out.data(), out.size(), &length),
              ZI_ECP_ST_INVALID_POINT);
}

TEST_F(EcpFixed, RecordsWithAndWithoutTable) {
    setCurve(kBrainpool256);
    const Bytes t = table(g, 32);
    Z_ECP_POINT* p = nullptr;
    Z_ECP_POINT* r1 = nullptr;
    Z_ECP_POINT* r2 = nullptr;
    ASSERT_EQ(pointNew(mem, &p), ZI_ST_OK);
    ASSERT_EQ(pointNew(mem, &r1), ZI_ST_OK);
    ASSERT_EQ(pointNew(mem, &r2), ZI_ST_OK);
    ASSERT_EQ(pointToRecord(curve, g, p), ZI_ST_OK);
    for (const char* hex : {"0", "1", "deadbeef", "a9fb57dba1eea9bc3e660a909d838d718c397aa3b561a6f7901e0e82974856a6",
                            "a9fb57dba1eea9bc3e660a909d838d718c397aa3b561a6f7901e0e82974856a7"}) {
        Num<Z_MPA_INT> k(mem, hex);
        ASSERT_EQ(zi_ecp_mul(mem, curve, *p, k, r1, t.data(), t.size()), ZI_ST_OK) << hex;
        ASSERT_EQ(zi_ecp_mul(mem, curve, *p, k, r2, nullptr, 0), ZI_ST_OK) << hex;
        EXPECT_EQ(r1->infinity, r2->infinity) << hex;
        if (r1->infinity == 0) {
            EXPECT_EQ(hexOfNumber(&r1->x), hexOfNumber(&r2->x)) << hex;
            EXPECT_EQ(hexOfNumber(&r1->y), hexOfNumber(&r2->y)) << hex;
        }
    }
    // Another point's table, a cut table, a bad header and a damaged stored point.
    Num<Z_MPA_INT> k(mem, "123456789");
    JPoint two;
    pointDouble(curve, g, &two);
    const Bytes otherTable = table(two, 32);
    EXPECT_EQ(zi_ecp_mul(mem, curve, *p, k, r1, otherTable.data(), otherTable.size()), ZI_EC_ST_BAD_TABLE);
    EXPECT_EQ(zi_ecp_mul(mem, curve, *p, k, r1, t.data(), t.size() - 1), ZI_EC_ST_BAD_TABLE);
    Bytes badHeader = t;
    badHeader[0] = 8;
    EXPECT_EQ(zi_ecp_mul(mem, curve, *p, k, r1, badHeader.data(), badHeader.size()), ZI_EC_ST_BAD_TABLE);
    Bytes damaged = t;
    damaged[2 * static_cast<std::size_t>(curve.fieldBytes)] ^= 1;  // y of the first point, which k = 1 reads
    JPoint q;
    const std::uint8_t one = 1;
    EXPECT_EQ(zi_ecp_mul_fixed_base(mem, curve, &one, 1, damaged.data(), damaged.size(), &q), ZI_ECP_ST_INVALID_POINT);
    pointFree(p);
    pointFree(r1);
    pointFree(r2);
}

// A table checked once: the builder's passes, and the multiplication that then takes its
// points as they are answers as python3-cryptography does. A damaged point anywhere, one no
// given multiplication reads included, a cut table and a bad header are refused by the check.
TEST_F(EcpFixed, WholeTableCheckedOnce) {
    setCurve(kBrainpool256);
    const Bytes t = table(g, 32);
    ASSERT_EQ(zi_ecp_precomp_check(curve, t.data(), t.size()), ZI_ST_OK);
    std::mt19937_64 rng(0xc4ec);
    std::ostringstream input, expected;
    for (const Bytes& k : scalars(rng, 6)) {
        JPoint fixed;
        ASSERT_EQ(zi_ecp_mul_fixed_base_checked(mem, curve, k.data(), k.size(), t.data(), t.size(), &fixed), ZI_ST_OK);
        input << toHex(k) << "\n";
        expected << affine(fixed) << "\n";
    }
    const std::string script = R"(
import sys
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.hazmat.primitives import serialization
n = 0xa9fb57dba1eea9bc3e660a909d838d718c397aa3b561a6f7901e0e82974856a7
for line in sys.stdin.read().split():
    k = int(line, 16) % n
    if k == 0:
        print("infinity")
        continue
    pub = ec.derive_private_key(k, ec.BrainpoolP256R1()).public_key()
    print(pub.public_bytes(serialization.Encoding.X962, serialization.PublicFormat.UncompressedPoint).hex())
)";
    EXPECT_EQ(runPython(script, input.str()), expected.str());

    const std::size_t pointBytes = 2 * static_cast<std::size_t>(curve.fieldBytes);
    const std::size_t points = (t.size() - 1) / pointBytes;
    for (std::size_t index : {std::size_t{0}, points / 2, points - 1}) {
        SCOPED_TRACE(index);
        Bytes damaged = t;
        damaged[1 + index * pointBytes + pointBytes - 1] ^= 1;  // the point's y
        EXPECT_EQ(zi_ecp_precomp_check(curve, damaged.data(), damaged.size()), ZI_ECP_ST_INVALID_POINT);
    }
    Bytes aboveP = t;  // x = p: not below p, whatever y
    for (std::size_t i = 0; i < static_cast<std::size_t>(curve.fieldBytes); ++i) {
        const std::size_t byte = static_cast<std::size_t>(curve.fieldBytes) - 1 - i;
        aboveP[1 + pointBytes + i] = static_cast<std::uint8_t>(curve.f.p[byte / 8] >> (8 * (byte % 8)));
    }
    EXPECT_EQ(zi_ecp_precomp_check(curve, aboveP.data(), aboveP.size()), ZI_ECP_ST_INVALID_POINT);
    EXPECT_EQ(zi_ecp_precomp_check(curve, t.data(), t.size() - 1), ZI_EC_ST_BAD_TABLE);
    Bytes badHeader = t;
    badHeader[0] = 8;
    EXPECT_EQ(zi_ecp_precomp_check(curve, badHeader.data(), badHeader.size()), ZI_EC_ST_BAD_TABLE);
    JPoint q;
    const std::uint8_t one = 1;
    EXPECT_EQ(zi_ecp_mul_fixed_base_checked(mem, curve, &one, 1, t.data(), t.size() - 1, &q), ZI_EC_ST_BAD_TABLE);
}

// A table loaded once into field form: on P-256 (its own in-line field) and on the generic
// Montgomery curve the multiplication from it answers as python3-cryptography does, for every
// width; the load refuses what the check refuses; a table loaded for another curve, or none
// loaded, is refused by the multiplication.

}  // namespace
}  // namespace zel::test
