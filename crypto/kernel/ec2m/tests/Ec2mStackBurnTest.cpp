// After the secret-scalar ladder returns, the stack it used holds nothing of its work: the
// field products' frames (the unreduced products of the ladder's coordinates) and the
// compiler's spills are zero again, but for a few words of call glue, and none of the scalar's
// words is anywhere in it. On every kind of field the ladder takes.

#include "Ec2mTestSupport.h"
#include "StackProbe.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zel::test {
namespace {

[[gnu::noinline]] ZiStatus ladderOnce(Ec2mCurve& curve, const Z_MPA_INT* k, Z_GF2M_AFFINE_POINT* r) {
    return zi_gf2m_scalar_mul_secret(curve.work(), curve.g(), k, curve.n(), r);
}

using Ec2mStackBurn = Ec2mFixture;

TEST_F(Ec2mStackBurn, LadderLeavesNothingOnTheStack) {
    if (const char* why = stackCheckUnavailable()) GTEST_SKIP() << why;
    struct BurnCase {
        const char* name;
        bool normalBasis;
    };
    // B-163: the general polynomial; K-233: a trinomial; B-283: a pentanomial; B-571 the
    // largest field; K-163 over its normal basis.
    const BurnCase cases[] = {{"B-163", false}, {"K-233", false}, {"B-283", false}, {"B-571", false}, {"K-163", true}};
    for (const BurnCase& bc : cases) {
        SCOPED_TRACE(std::string(bc.name) + (bc.normalBasis ? " (normal basis)" : ""));
        curve = std::make_unique<Ec2mCurve>(mem);
        if (bc.normalBasis) curve->setUpNormalKoblitz(bc.name);
        else curve->setUpNamed(bc.name);
        // A full-width scalar below n, with no word of 32 bits or fewer.
        Num<Z_MPA_INT> k(mem);
        const int words = zi_mpa_num_bits(curve->n()) / 64;
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(8 * words));
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(0x3b + 0x61 * i);
        bytes[0] = 0x01;
        ASSERT_EQ(zi_mpa_from_bytes(bytes.data(), static_cast<std::uint32_t>(bytes.size()), k.get()), ZI_ST_OK);
        ASSERT_EQ(k.get()->length, words);
        Z_GF2M_AFFINE_POINT* r = curve->newPoint();
        const std::uint64_t* kWords = k.get()->words;

        const StackOutcome out =
            onPaintedStack([&] { return ladderOnce(*curve, k.get(), r); },
                           [&](std::uint64_t* needles) { return addStackNeedles(kWords, words, needles, 0); });
        expectNothingLeftOnStack(out);
    }
}

}  // namespace
}  // namespace zel::test
