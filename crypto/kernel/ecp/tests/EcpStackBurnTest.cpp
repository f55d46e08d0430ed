// After a secret-scalar multiplication returns, the stack it used holds nothing of its work:
// neither its own frames nor what its calls left in theirs (the point formulas' temporaries,
// the compiler's copies of operand limbs), which no wipe in the source reaches. Every word the
// multiplication wrote below its caller must be zero again, but for a few words of call glue;
// and neither the scalar's words nor the words of the result's projective Z (which give away
// bits of the scalar) may be anywhere in it. The same holds for the affine conversion of that
// result, which inverts its Z.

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

const BurnCase kCases[] = {
    {"P-192 base", namedCurve("P-192"), true},        {"P-224 other", namedCurve("P-224"), false},
    {"P-256 base", namedCurve("P-256"), true},        {"P-256 other", namedCurve("P-256"), false},
    {"P-384 base", namedCurve("P-384"), true},        {"P-384 other", namedCurve("P-384"), false},
    {"P-521 base", namedCurve("P-521"), true},        {"P-521 other", namedCurve("P-521"), false},
    {"brainpoolP256r1 other", &kBrainpool256, false},
};

[[gnu::noinline]] ZiStatus multiplyOnce(Z_MEM* mem, const Curve& c, const Bytes& k, const JPoint& p, JPoint* r) {
    return scalarMulSecret(mem, c, k.data(), k.size(), p, r);
}

constexpr ZiStatus kAtInfinity{1};

[[gnu::noinline]] ZiStatus affineOnce(const Curve& c, const JPoint& r, std::uint64_t* x, std::uint64_t* y) {
    return pointToAffine(c, r, x, y) ? ZI_ST_OK : kAtInfinity;
}

class EcpStackBurn : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* why = stackCheckUnavailable()) GTEST_SKIP() << why;
    }
    void TearDown() override { expectAllWiped(ledger); }

    // The case's curve and point, and a full-width scalar below the order with its
    // little-endian words as the road holds them (a scalar below the order is its own
    // reduction).
    void setCase(const BurnCase& bc) {
        ASSERT_NE(bc.params, nullptr);
        ASSERT_EQ(curveSetup(mem, *bc.params, &c), ZI_ST_OK);
        pointFromAffine(c, c.gx, c.gy, &p);
        if (!bc.basePoint) {
            Element x, y;
            pointDouble(c, p, &p);
            ASSERT_TRUE(pointToAffine(c, p, x, y));
            pointFromAffine(c, x, y, &p);
        }
        k.assign(static_cast<std::size_t>((c.orderBits + 7) / 8), 0);
        for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<std::uint8_t>(0x3b + 0x61 * i);
        k[0] = 0x01;
        std::fill(std::begin(kw), std::end(kw), 0);
        for (std::size_t i = 0; i < k.size(); ++i) {
            const std::size_t byte = k.size() - 1 - i;
            kw[byte / sizeof(std::uint64_t)] |= std::uint64_t{k[i]} << (8 * (byte % sizeof(std::uint64_t)));
        }
        // Once before any count, so that the comb's table (public, made at its first use) is
        // not made on the painted stack.
        ASSERT_EQ(scalarMulSecret(mem, c, k.data(), k.size(), p, &r), ZI_ST_OK);
    }

    // The scalar's words and the result's Z.
    int needles(std::uint64_t* words) const {
        return addStackNeedles(r.z, c.f.words, words, addStackNeedles(kw, c.orderWords, words, 0));
    }

    LedgerMem ledger;
    Z_MEM* mem = ledger.get();
    Curve c;
    JPoint p, r;
    Bytes k;
    std::uint64_t kw[kMaxOrderWords] = {};
};

TEST_F(EcpStackBurn, SecretMultiplicationLeavesNothingOnTheStack) {
    for (const BurnCase& bc : kCases) {
        SCOPED_TRACE(bc.name);
        setCase(bc);
        expectNothingLeftOnStack(onPaintedStack([&] { return multiplyOnce(mem, c, k, p, &r); },
                                                [&](std::uint64_t* words) { return needles(words); }));
    }
}

TEST_F(EcpStackBurn, AffineConversionOfTheResultLeavesNothingOnTheStack) {
    for (const BurnCase& bc : kCases) {
        SCOPED_TRACE(bc.name);
        setCase(bc);
        Element x, y;
        expectNothingLeftOnStack(onPaintedStack([&] { return affineOnce(c, r, x, y); },
                                                [&](std::uint64_t* words) { return needles(words); }));
    }
}

}  // namespace
}  // namespace zel::test
