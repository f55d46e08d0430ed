// After a secret-scalar multiplication returns, the stack it used holds nothing of its work:
// neither its own frames nor what its calls left in theirs (the point formulas' temporaries,
// the compiler's copies of operand limbs), which no wipe in the source reaches. The stack below
// the caller is painted with a pattern, the multiplication runs, and the same area is read
// back: every word the multiplication wrote must be zero again, but for a few words of call
// glue (return addresses, saved registers of the public callers); and neither the scalar's words
// nor the words of the result's projective Z (which give away bits of the scalar) may be
// anywhere in it.
//
// The AddressSanitizer builds skip it: there, locals live on a fake stack of their own, so the
// multiplication's frames are not where the scan reads.

#include "kernel/ecp/ecp_comb.h"
#include "kernel/ecp/ecp_point.h"

#include "harness/Bytes.h"
#include "EcpTestCurves.h"
#include "MpaTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define ECP_TEST_FAKE_STACK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ECP_TEST_FAKE_STACK 1
#endif
#endif

namespace zel::test {
namespace {

using namespace zi::ecp;

// The area painted and read below the caller: far deeper than any multiplication goes (the
// read checks that its lowest words kept the paint).
constexpr std::size_t kAreaWords = 8192;
constexpr std::size_t kUntouchedWords = 64;
constexpr std::uint64_t kPaint = 0x5a3c'c35a'a5c3'3ca5;
// Return addresses, frame links and the callers' saved registers that the calls into the
// multiplication and out of it leave near the top of the area; none is the multiplication's.
constexpr std::size_t kGlueWords = 8;
constexpr int kMaxNeedles = 2 * kMaxOrderWords;

enum class Probe { Paint, Read };

struct Scan {
    std::uintptr_t area = 0;
    std::size_t written = 0;  // words that lost the paint
    std::size_t residue = 0;  // of them, words not zero
    std::size_t depth = 0;    // bytes from the area's top to its lowest written word
    std::size_t lowest = kAreaWords;
    int needlesFound = 0;
};

// Paints, or reads back, the area below the caller's frame. Both calls come from the same frame
// with arguments of the same shape, so the array lies at the same address each time (the caller
// checks it). The read makes no call until it is done.
[[gnu::noinline]] void probeStack(Probe mode, const std::uint64_t* needles, int needleCount, Scan* out) {
    std::uint64_t area[kAreaWords];
    // The array may hold anything: the compiler must read what is there.
    __asm__ __volatile__("" : : "r"(area) : "memory");
    out->area = reinterpret_cast<std::uintptr_t>(area);
    if (mode == Probe::Paint) {
        for (std::uint64_t& word : area) word = kPaint;
        __asm__ __volatile__("" : : "r"(area) : "memory");
        return;
    }
    for (std::size_t i = 0; i < kAreaWords; ++i) {
        const std::uint64_t word = area[i];
        if (word == kPaint) continue;
        ++out->written;
        out->lowest = std::min(out->lowest, i);
        if (word != 0) ++out->residue;
        for (int n = 0; n < needleCount; ++n) out->needlesFound += word == needles[n] ? 1 : 0;
    }
    out->depth = (kAreaWords - out->lowest) * sizeof(std::uint64_t);
}

[[gnu::noinline]] ZiStatus multiplyOnce(Z_MEM* mem, const Curve& c, const Bytes& k, const JPoint& p, JPoint* r) {
    return scalarMulSecret(mem, c, k.data(), k.size(), p, r);
}

// The words worth looking for: those of 33 bits or more, which no small counter or length left
// on the stack can equal by chance.
int addNeedles(const std::uint64_t* words, int count, std::uint64_t* needles, int found) {
    constexpr std::uint64_t kSmall = std::uint64_t{1} << 32;
    for (int i = 0; i < count; ++i)
        if (words[i] >= kSmall) needles[found++] = words[i];
    return found;
}

struct Outcome {
    ZiStatus status = ZI_ST_OK;
    bool sameArea = false;
    Scan scan;
};

// Paint, multiply, read, with nothing between them that uses the stack below this frame, so
// every word of the area that lost the paint was written by the multiplication.
[[gnu::noinline]] Outcome multiplyOnPaintedStack(Z_MEM* mem, const Curve& c, const Bytes& k, const JPoint& p) {
    Outcome out;
    Scan painted;
    JPoint r;
    std::uint64_t needles[kMaxNeedles] = {};
    probeStack(Probe::Paint, nullptr, 0, &painted);
    out.status = multiplyOnce(mem, c, k, p, &r);
    // The scalar below the order is its own reduction: its little-endian words as the road
    // holds them.
    std::uint64_t kw[kMaxOrderWords] = {};
    for (std::size_t i = 0; i < k.size(); ++i) {
        const std::size_t byte = k.size() - 1 - i;
        kw[byte / sizeof(std::uint64_t)] |= std::uint64_t{k[i]} << (8 * (byte % sizeof(std::uint64_t)));
    }
    int count = addNeedles(kw, c.orderWords, needles, 0);
    count = addNeedles(r.z, c.f.words, needles, count);
    probeStack(Probe::Read, needles, count, &out.scan);
    out.sameArea = painted.area == out.scan.area;
    return out;
}

struct BurnCase {
    const char* name;
    const CurveParams* params;
    bool basePoint;  // the base point's comb; otherwise the window over 2G
};

TEST(EcpStackBurn, SecretMultiplicationLeavesNothingOnTheStack) {
#ifdef ECP_TEST_FAKE_STACK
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
        // A full-width scalar below the order, with no word of 32 bits or fewer.
        Bytes k(static_cast<std::size_t>((c.orderBits + 7) / 8));
        for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<std::uint8_t>(0x3b + 0x61 * i);
        k[0] = 0x01;
        // Once before the count, so that the comb's table (public, made at its first use) is
        // not made on the painted stack.
        JPoint warm;
        ASSERT_EQ(scalarMulSecret(mem, c, k.data(), k.size(), p, &warm), ZI_ST_OK);

        const Outcome out = multiplyOnPaintedStack(mem, c, k, p);
        ASSERT_EQ(out.status, ZI_ST_OK);
        ASSERT_TRUE(out.sameArea) << "the scan did not read where the paint went";
        EXPECT_GT(out.scan.written, kGlueWords) << "the multiplication wrote nothing to the area";
        EXPECT_GE(out.scan.lowest, kUntouchedWords) << "the multiplication went below the area";
        EXPECT_EQ(out.scan.needlesFound, 0) << "words of the scalar or of Z are left on the stack";
        EXPECT_LE(out.scan.residue, kGlueWords) << out.scan.residue << " words of " << out.scan.written << " written ("
                                                << out.scan.depth << " bytes deep) are left on the stack";
    }
    expectAllWiped(ledger);
}

}  // namespace
}  // namespace zel::test
