// After a secret-scalar multiplication returns, the stack it used holds nothing of its work:
// neither its own frames nor what its calls left in theirs (the point formulas' temporaries,
// the compiler's copies of operand limbs), which no wipe in the source reaches. Every word the
// multiplication wrote below its caller must be zero again, but for a few words of call glue;
// and neither the scalar's words nor the words of the result's projective Z (which give away
// bits of the scalar) may be anywhere in it.

#include "kernel/ecp/ecp_point.h"

#include "harness/Bytes.h"
#include "EcpTestCurves.h"
#include "MpaTestSupport.h"
#include "StackProbe.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

namespace zel::test {
namespace {

using namespace zi::ecp;

struct BurnCase {
    const char* name;
    const CurveParams* params;
    bool basePoint;  // the base point's comb; otherwise the window over 2G
};

[[gnu::noinline]] ZiStatus multiplyOnce(Z_MEM* mem, const Curve& c, const Bytes& k, const JPoint& p, JPoint* r) {
    return scalarMulSecret(mem, c, k.data(), k.size(), p, r);
}

TEST(EcpStackBurn, SecretMultiplicationLeavesNothingOnTheStack) {
#ifdef ZEL_TEST_FAKE_STACK
    GTEST_SKIP() << "AddressSanitizer keeps locals on a fake stack, out of the scan's reach";
#endif
    const BurnCase cases[] = {
        {"P-192 base", namedCurve("P-192"), true},        {"P-224 other", namedCurve("P-224"), false},
        {"P-256 base", namedCurve("P-256"), true},        {"P-256 other", namedCurve("P-256"), false},
        {"P-384 base", namedCurve("P-384"), true},        {"P-384 other", namedCurve("P-384"), false},
        {"P-521 base", namedCurve("P-521"), true},        {"P-521 other", namedCurve("P-521"), false},
        {"brainpoolP256r1 other", &kBrainpool256, false},
    };
    LedgerMem ledger;
    Z_MEM* mem = ledger.get();
    for (const BurnCase& bc : cases) {
        SCOPED_TRACE(bc.name);
        ASSERT_NE(bc.params, nullptr);
        Curve c;
        ASSERT_EQ(curveSetup(mem, *bc.params, &c), ZI_ST_OK);
        JPoint p;
        pointFromAffine(c, c.gx, c.gy, &p);
        if (!bc.basePoint) {
            Element x, y;
            pointDouble(c, p, &p);
            ASSERT_TRUE(pointToAffine(c, p, x, y));
            pointFromAffine(c, x, y, &p);
        }
        // A full-width scalar below the order, and its little-endian words as the road holds them
        // (a scalar below the order is its own reduction).
        Bytes k(static_cast<std::size_t>((c.orderBits + 7) / 8));
        for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<std::uint8_t>(0x3b + 0x61 * i);
        k[0] = 0x01;
        std::uint64_t kw[kMaxOrderWords] = {};
        for (std::size_t i = 0; i < k.size(); ++i) {
            const std::size_t byte = k.size() - 1 - i;
            kw[byte / sizeof(std::uint64_t)] |= std::uint64_t{k[i]} << (8 * (byte % sizeof(std::uint64_t)));
        }
        // Once before the count, so that the comb's table (public, made at its first use) is
        // not made on the painted stack.
        JPoint r;
        ASSERT_EQ(scalarMulSecret(mem, c, k.data(), k.size(), p, &r), ZI_ST_OK);

        const StackOutcome out = onPaintedStack([&] { return multiplyOnce(mem, c, k, p, &r); },
                                                [&](std::uint64_t* needles) {
                                                    const int count = addStackNeedles(kw, c.orderWords, needles, 0);
                                                    return addStackNeedles(r.z, c.f.words, needles, count);
                                                });
        ASSERT_EQ(out.status, ZI_ST_OK);
        ASSERT_TRUE(out.sameArea) << "the scan did not read where the paint went";
        EXPECT_GT(out.scan.written, kStackGlueWords) << "the multiplication wrote nothing to the area";
        EXPECT_GE(out.scan.lowest, kStackUntouchedWords) << "the multiplication went below the area";
        EXPECT_EQ(out.scan.needlesFound, 0) << "words of the scalar or of Z are left on the stack";
        EXPECT_LE(out.scan.residue, kStackGlueWords)
            << out.scan.residue << " words of " << out.scan.written << " written (" << out.scan.depth
            << " bytes deep) are left on the stack";
    }
    expectAllWiped(ledger);
}

}  // namespace
}  // namespace zel::test
