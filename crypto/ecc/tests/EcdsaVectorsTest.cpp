// ECDSA on the prime curves against every case of the CAVP SigVer and SigGen files.

#include "EcdsaTestSupport.h"

#include "ecc/ecdsa_der.h"
#include "harness/Vectors.h"

namespace zel::test {
namespace {

// Each record is verified twice, first as r || s and then as DER made from the same bytes, and
// both runs must agree with the file's Result.
TEST(EcdsaVectors, SigVerOnThePrimeCurves) {
    int checked = 0;
    for (const VectorRecord& record : loadVectors("asymmetric/ECDSA/FIPS_186-3/SigVer.rsp")) {
        std::string curveName, digestName;
        if (!primeSection(record.section, &curveName, &digestName)) continue;
        TestCurve curve(curveName);
        const Bytes q = curve.point(numberField(record, "Qx"), numberField(record, "Qy"));
        // Short numbers are padded to N bytes each, since r || s has no separator: on P-256 that
        // is 32 + 32 = 64 bytes.
        Bytes signature = leftPad(numberField(record, "R"), curve.orderBytes);
        const Bytes s = leftPad(numberField(record, "S"), curve.orderBytes);
        signature.insert(signature.end(), s.begin(), s.end());
        const Bytes digest = digestOf(digestName, record.bytes("Msg"));
        // Only the leading letter decides; a reason after it is ignored.
        const bool expected = record.text("Result").rfind("P", 0) == 0;
        // Starts at -1, so a verifier that leaves it unwritten fails both outcomes below.
        int valid = -1;
        const int rc = verify(curve, q, digest, signature, &valid, false);
        EXPECT_EQ(rc, expected ? 0 : 5) << record.section << " line " << record.line;
        EXPECT_EQ(valid, expected ? 1 : 0) << record.section << " line " << record.line;
        // The same signature in DER verifies alike.
        std::uint32_t length = static_cast<std::uint32_t>(signature.size());
        // The conversion works in place: length holds the r || s size going in and the DER size
        // coming out, so it is taken before the buffer grows. The spare 16 bytes hold the DER
        // headers and sign bytes; P-256 can grow from 64 to 72.
        signature.resize(signature.size() + 16);
        ASSERT_EQ(zi_ecdsa_sig_to_der(curve.mem(), signature.data(), &length, static_cast<std::uint32_t>(signature.size())), 0);
        signature.resize(length);
        EXPECT_EQ(verify(curve, q, digest, signature, &valid, true), expected ? 0 : 5) << record.line;
        ++checked;
    }
    // 1125 records; a section skipped by primeSection would show here.
    EXPECT_EQ(checked, 15 * 5 * 15);
}

// ECDSA is deterministic once the nonce is fixed, so the output is compared byte for byte instead
// of being verified.
TEST(EcdsaVectors, SigGenGivesTheExactSignature) {
    int checked = 0;
    for (const VectorRecord& record : loadVectors("asymmetric/ECDSA/FIPS_186-3/SigGen.txt")) {
        std::string curveName, digestName;
        if (!primeSection(record.section, &curveName, &digestName)) continue;
        TestCurve curve(curveName);
        // The script holds k - 1, because the draw adds one: k = 0x0100 is fed as 0x00ff.
        ScriptedRandom random{scriptOfNonce(curve, numberField(record, "k"))};
        const Bytes digest = digestOf(digestName, record.bytes("Msg"));
        int rc = -1;
        const Bytes signature = sign(curve, numberField(record, "d"), digest, ScriptedRandom::fill, &random, false, &rc);
        ASSERT_EQ(rc, 0) << record.line;
        Bytes expected = leftPad(numberField(record, "R"), curve.orderBytes);
        const Bytes s = leftPad(numberField(record, "S"), curve.orderBytes);
        expected.insert(expected.end(), s.begin(), s.end());
        EXPECT_EQ(toHex(signature), toHex(expected)) << record.section << " line " << record.line;
        ++checked;
    }
    EXPECT_EQ(checked, 15 * 5 * 15);
}

}  // namespace
}  // namespace zel::test
