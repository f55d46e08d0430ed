// The elliptic-curve generator against its second implementation (dual_ec_reference.py,
// written from SP 800-90A apart from the C++ code): s after instantiation, the reference value
// x(s Q), the output blocks and s after each request, on all three curves, with and without
// prediction resistance, additional input and personalisation; zeroization; the input and
// strength limits.

#include "RandTestSupport.h"

#include "KernelTestSupport.h"
#include "harness/Process.h"
#include "kernel/mpb/mpb_scoped.h"
#include "kernel/nist/nist_curve.h"
#include "kernel/rand/dual_ec_drbg.h"
#include "kernel/rand/rand_ids.h"
#include "kernel/sha/sha_methods.h"
#include "z_data.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

namespace zel::test {
namespace {

// One row per curve. method picks the generator under test, setupQ prepares the separate curve
// context on which the test recomputes x(s Q), and strength, in bits, decides how many of the
// drawn bytes count as entropy. name is pasted into the reference's JSON, so it must be spelled as
// the script expects.
struct CurveCase {
    const char* name;
    const Z_RAND_METHOD* (*method)();
    ZiStatus (*setupQ)(Z_NIST_CURVE_CTX*);
    std::uint32_t strength;
};

// Tests address rows by position: the suite's parameters 0 to 2 index this table, the zeroization
// test takes row 2 and the limits test row 0. Reordering rows would break their expected lengths.
const CurveCase kCurves[] = {
    {"P-256", zi_rand_ec_p256_method, zi_nist_p256_setup_q, 128},
    {"P-384", zi_rand_ec_p384_method, zi_nist_p384_setup_q, 192},
    {"P-521", zi_rand_ec_p521_method, zi_nist_p521_setup_q, 256},
};

// Answers come back as one row of fields per command. Field 0 is read as s, field 1 of the
// instantiate answer as x(s Q), and field 2 of a generate answer as the output.
std::vector<std::vector<std::string>> reference(const std::string& commands) {
    return pythonReference("dual_ec_reference", commands);
}

// A generator over a scripted entropy random whose every request is answered with fresh
// seeded bytes, all of them recorded in order.
class Generator {
public:
    Generator(LedgerMem& mem, const CurveCase& curve, std::uint64_t seed) : m_entropyStack(mem.get()) {
        // The callback captures this, which is why copying is deleted below. The draw's index goes
        // into its seed, so repeated draws differ yet a run is reproducible: with seed 9 the third
        // draw uses 9002.
        m_script.produce = [this, seed](std::uint32_t wanted) {
            Bytes b = randomBytes(wanted, seed * 1000 + m_drawn.size());
            m_drawn.push_back(b);
            return b;
        };
        m_entropy = pushScripted(m_entropyStack, m_script);
        EXPECT_EQ(zi_rand_ctx_new(m_ctx.out(), curve.method(), mem.get()), ZI_ST_OK);
        EXPECT_EQ(zi_rand_ctx_ctrl(m_ctx.get(), ZI_RAND_CTRL_SET_ENTROPY, 0, m_entropy), ZI_ST_OK);
        EXPECT_EQ(zi_rand_ctx_set_info(m_ctx.get(), ZI_RAND_CTRL_EC, ZI_RAND_SUB_DIGEST,
                                       const_cast<Z_DIGEST_METHOD*>(zi_method_sha256_c_small())),
                  ZI_ST_OK);
    }
    Generator(const Generator&) = delete;
    Generator& operator=(const Generator&) = delete;

    Z_RAND_CTX* ctx() { return m_ctx.get(); }
    // The bytes are parked in m_held, so they outlive the caller's vector; the Z_DATA header
    // itself dies on return. When m_held grows, its inner vectors are moved, not copied, so
    // pointers handed out earlier stay valid.
    ZiStatus setBytes(std::int32_t sub, const Bytes& bytes) {
        m_held.push_back(bytes);
        Z_DATA value{static_cast<std::uint32_t>(m_held.back().size()), m_held.back().data()};
        return zi_rand_ctx_set_info(m_ctx.get(), ZI_RAND_CTRL_EC, sub, &value);
    }
    // The control returns a view of the state; converting it to hex at once gives a snapshot that
    // later requests cannot change.
    std::string s() {
        Z_DATA value{0, nullptr};
        EXPECT_EQ(zi_rand_ctx_ctrl(m_ctx.get(), ZI_RAND_CTRL_EC, ZI_RAND_SUB_EC_S, &value), ZI_ST_OK);
        return toHex(value.data, value.length);
    }
    // The entropy draws since the last call, concatenated.
    Bytes takeDrawn() {
        // m_taken is a cursor into m_drawn, which is never trimmed, so the total number of draws
        // can still be checked afterwards.
        Bytes all;
        for (; m_taken < m_drawn.size(); ++m_taken) all.insert(all.end(), m_drawn[m_taken].begin(), m_drawn[m_taken].end());
        return all;
    }
    std::vector<Bytes> m_drawn;

private:
    RandStack m_entropyStack;
    Script m_script;
    Z_RAND_CTX* m_entropy = nullptr;
    std::vector<Bytes> m_held;
    std::size_t m_taken = 0;
    ZEL::UniquePtr<Z_RAND_CTX> m_ctx;  // last, so it goes first: before its entropy and the bytes it was given
};

std::string json(const Bytes& b) { return "\"" + toHex(b) + "\""; }

struct Mode {
    bool prediction;
    bool additional;
    bool personalisation;
    // True is the generator's default; a mode without it has to switch the test off explicitly.
    bool withhold;
};

class DualEc : public ::testing::TestWithParam<std::tuple<int, int>> {};

// The generator runs first, because the reference has to be given the entropy that was really
// drawn. Commands and values of s pile up in step, one s per command, and a single reference run
// at the end answers them together.
TEST_P(DualEc, AgreesWithTheSecondImplementation) {
    const CurveCase& curve = kCurves[std::get<0>(GetParam())];
    const int m = std::get<1>(GetParam());
    // Each bit of m is one switch, with bit 8 inverted. For example m = 11 (8 + 2 + 1) gives
    // prediction resistance and additional input, no personalisation and no withheld block.
    const Mode mode{(m & 1) != 0, (m & 2) != 0, (m & 4) != 0, (m & 8) == 0};
    LedgerMem mem;
    Generator g(mem, curve, static_cast<std::uint64_t>(std::get<0>(GetParam()) * 16 + m));
    const Bytes pers = mode.personalisation ? Bytes{0x5a} : Bytes{};
    if (mode.personalisation) {
        // Before instantiation this slot supplies the personalisation. In modes without additional
        // input the requests are described to the reference with an empty add, so agreement also
        // shows that the personalisation does not leak into the first request.
        ASSERT_EQ(g.setBytes(ZI_RAND_SUB_ADDITIONAL, pers), ZI_ST_OK);
    }
    // The nonce is given in half the cases and drawn from the entropy random in the others.
    const bool givenNonce = (m & 2) != 0;
    // This tests the same bit as additional input, so a given nonce and additional input occur
    // together in these modes.
    const Bytes nonce = givenNonce ? randomBytes(16, 77) : Bytes{};
    if (givenNonce) {
        ASSERT_EQ(g.setBytes(ZI_RAND_SUB_NONCE, nonce), ZI_ST_OK);
    }
    ASSERT_EQ(zi_rand_ctx_ctrl(g.ctx(), ZI_RAND_CTRL_INSTANTIATE, 0, nullptr), ZI_ST_OK);
    if (!mode.withhold) {
        ASSERT_EQ(zi_rand_ctx_set_info(g.ctx(), ZI_RAND_SET_TEST, 0, nullptr), ZI_ST_OK);
    }
    // Bits rounded up to bytes: 128 gives 16, 192 gives 24, 256 gives 32. The split below relies
    // on the entropy being drawn before the nonce.
    const std::uint32_t entropyLength = (curve.strength + 7) / 8;
    const Bytes drawn = g.takeDrawn();
    const Bytes entropy(drawn.begin(), drawn.begin() + entropyLength);
    const Bytes usedNonce = givenNonce ? nonce : Bytes(drawn.begin() + entropyLength, drawn.end());
    std::string commands = "{\"op\": \"instantiate\", \"curve\": \"" + std::string(curve.name) +
                           "\", \"entropy\": " + json(entropy) + ", \"nonce\": " + json(usedNonce) +
                           ", \"pers\": " + json(pers) + "}\n";
    std::vector<std::string> ours = {g.s()};
    if (mode.prediction) {
        ASSERT_EQ(zi_rand_ctx_set_info(g.ctx(), ZI_RAND_SET_PREDICTION, 1, nullptr), ZI_ST_OK);
    }
    std::vector<std::string> outputs;
    // With P-256's 30-byte blocks these lengths need 1, 2, 3 and 4 blocks, so both a partial first
    // block and longer runs are covered.
    for (std::uint32_t n : {1u, 31u, 64u, 100u}) {
        const Bytes add = mode.additional ? randomBytes(3 + n % 5, n) : Bytes{};
        if (mode.additional) {
            ASSERT_EQ(g.setBytes(ZI_RAND_SUB_ADDITIONAL, add), ZI_ST_OK);
        }
        ZiStatus rc;
        outputs.push_back(toHex(draw(g.ctx(), n, &rc)));
        ASSERT_EQ(rc, ZI_ST_OK) << n;
        ours.push_back(g.s());
        // Taken after every request, even without prediction resistance, to keep the cursor
        // current; otherwise the final reseed command would include older draws.
        const Bytes reseedEntropy = g.takeDrawn();
        commands += "{\"op\": \"generate\", \"n\": " + std::to_string(n) + ", \"add\": " + json(add) +
                    ", \"pr_entropy\": " + (mode.prediction ? json(reseedEntropy) : std::string("null")) +
                    ", \"withhold\": " + (mode.withhold ? "true" : "false") + "}\n";
    }
    // A reseed through the seed operation, with additional input.
    ASSERT_EQ(zi_rand_ctx_seed(g.ctx(), Bytes{1, 2, 3}.data(), 3), ZI_ST_OK);
    commands += "{\"op\": \"reseed\", \"entropy\": " + json(g.takeDrawn()) + ", \"add\": \"010203\"}\n";
    ours.push_back(g.s());

    const auto theirs = reference(commands);
    ASSERT_EQ(theirs.size(), ours.size());
    // After instantiation: s, and the reference value x(s Q) computed on its own curve context.
    EXPECT_EQ(ours[0], theirs[0][0]);
    {
        // The point argument of the multiplication is null, so it runs on the point setupQ placed
        // in this context. That checks the C++ curve code against the reference independently of
        // the generator's own context.
        Z_NIST_CURVE_CTX* q = nullptr;
        ASSERT_EQ(zi_nist_curve_new(&q, mem.get()), ZI_ST_OK);
        ASSERT_EQ(curve.setupQ(q), ZI_ST_OK);
        Z_MPB_POINT point;
        zi_mpb_point_init(&point, mem.get());
        ZiMpbScoped s(mem.get());
        const Bytes sBytes = fromHex(ours[0]);
        ASSERT_EQ(zi_mpb_from_bytes(s, sBytes.data(), static_cast<std::uint32_t>(sBytes.size()), &q->ctx), ZI_ST_OK);
        ASSERT_EQ(zi_nist_point_mul(&point, s, nullptr, q), ZI_ST_OK);
        // 66 bytes hold a 521-bit coordinate, the widest of the three curves.
        std::uint8_t x[66];
        std::uint32_t length = 0;
        ASSERT_EQ(zi_mpb_to_bytes(&length, x, sizeof x, &point.X, &q->ctx), ZI_ST_OK);
        // The reference's x has no leading zeros, so they are stripped here, down to one remaining
        // digit: "00a1" becomes "a1" and "00" becomes "0".
        std::string hex = toHex(x, length);
        while (hex.size() > 1 && hex[0] == '0') hex.erase(0, 1);
        EXPECT_EQ(hex, theirs[0][1]);
        zi_mpb_point_clear(&point, ZI_MPB_WIPE);
        zi_nist_curve_free(q);
    }
    // Answer 0 belongs to the instantiation, so request i is found at i + 1.
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        EXPECT_EQ(outputs[i], theirs[i + 1][2]) << "request " << i;
        EXPECT_EQ(ours[i + 1], theirs[i + 1][0]) << "s after request " << i;
    }
    EXPECT_EQ(ours.back(), theirs.back()[0]) << "s after the reseed";
}

INSTANTIATE_TEST_SUITE_P(CurvesAndModes, DualEc, ::testing::Combine(::testing::Values(0, 1, 2), ::testing::Range(0, 16)));

TEST(DualEcGenerator, ZeroizeLeavesZerosAndRefuses) {
    LedgerMem mem;
    Generator g(mem, kCurves[2], 9);
    ASSERT_EQ(zi_rand_ctx_ctrl(g.ctx(), ZI_RAND_CTRL_INSTANTIATE, 0, nullptr), ZI_ST_OK);
    EXPECT_EQ(g.s().size(), 132u);  // 66 bytes for seedlen 521
    std::int32_t done = 0;
    ASSERT_EQ(zi_rand_ctx_ctrl(g.ctx(), ZI_RAND_CTRL_UNINSTANTIATE, 0, &done), ZI_ST_OK);
    EXPECT_EQ(done, 1);
    // The state stays readable after uninstantiation and keeps its length, but holds zeros.
    EXPECT_EQ(g.s(), std::string(132, '0'));
    ZiStatus rc;
    draw(g.ctx(), 8, &rc);
    EXPECT_EQ(rc, ZI_ST_FAILED);
    // A reseed cannot revive the generator; the instantiation further down can.
    EXPECT_EQ(zi_rand_ctx_seed(g.ctx(), nullptr, 0), ZI_ST_FAILED);
    EXPECT_EQ(zi_dual_ec_drbg_zeroize(nullptr), ZI_ST_OK);
    // Instantiated again, it serves again.
    ASSERT_EQ(zi_rand_ctx_ctrl(g.ctx(), ZI_RAND_CTRL_INSTANTIATE, 0, nullptr), ZI_ST_OK);
    draw(g.ctx(), 8, &rc);
    EXPECT_EQ(rc, ZI_ST_OK);
}

TEST(DualEcGenerator, InputAndStrengthLimits) {
    LedgerMem mem;
    {
        Generator g(mem, kCurves[0], 10);
        ASSERT_EQ(g.setBytes(ZI_RAND_SUB_ADDITIONAL, Bytes(1024, 1)), ZI_ST_OK);
        EXPECT_EQ(zi_rand_ctx_ctrl(g.ctx(), ZI_RAND_CTRL_INSTANTIATE, 0, nullptr), ZI_ST_OK);
        // 1024 bytes is the longest accepted input. The setter takes 1025 without complaint, and
        // the refusal comes when the input is used.
        ASSERT_EQ(g.setBytes(ZI_RAND_SUB_ADDITIONAL, Bytes(1025, 1)), ZI_ST_OK);
        ZiStatus rc;
        draw(g.ctx(), 8, &rc);
        EXPECT_EQ(rc, ZI_ST_BAD_LENGTH);
    }
    {
        Generator g(mem, kCurves[0], 11);
        ASSERT_EQ(g.setBytes(ZI_RAND_SUB_ADDITIONAL, Bytes(1025, 1)), ZI_ST_OK);
        EXPECT_EQ(zi_rand_ctx_ctrl(g.ctx(), ZI_RAND_CTRL_INSTANTIATE, 0, nullptr), ZI_ST_BAD_LENGTH);
        // Entropy and nonce were drawn before the refusal.
        EXPECT_EQ(g.m_drawn.size(), 2u);
        // P-256 supports at most 128 bits, so 129 is refused, as is 0, while 112 is accepted. None
        // of this needs an instantiated generator.
        std::uint32_t strength = 129;
        EXPECT_EQ(zi_rand_ctx_set_info(g.ctx(), ZI_RAND_CTRL_EC, ZI_RAND_SUB_STRENGTH, &strength), ZI_ST_FAILED);
        strength = 0;
        EXPECT_EQ(zi_rand_ctx_set_info(g.ctx(), ZI_RAND_CTRL_EC, ZI_RAND_SUB_STRENGTH, &strength), ZI_ST_FAILED);
        strength = 112;
        EXPECT_EQ(zi_rand_ctx_set_info(g.ctx(), ZI_RAND_CTRL_EC, ZI_RAND_SUB_STRENGTH, &strength), ZI_ST_OK);
        const char* name = nullptr;
        ASSERT_EQ(zi_rand_ctx_get_info(g.ctx(), ZI_RAND_INFO_NAME, 0, &name), ZI_ST_OK);
        EXPECT_STREQ(name, "Elliptic Curve Random");
        std::uint32_t block = 0;
        ASSERT_EQ(zi_rand_ctx_get_info(g.ctx(), ZI_RAND_INFO_BLOCK_LENGTH, 0, &block), ZI_ST_OK);
        EXPECT_EQ(block, 30u);
    }
}

// The known answers (made by the second implementation) pass; a run with both families
// skipped tests nothing; a run with the self-test before each reseed passes too.
TEST(DualEcGenerator, SelfTest) {
    LedgerMem mem;
    for (const CurveCase& curve : kCurves) {
        Generator g(mem, curve, 12);
        EXPECT_EQ(zi_ec_drbg_self_test(g.ctx(), 0), ZI_ST_OK) << curve.name;
        EXPECT_EQ(zi_ec_drbg_self_test(g.ctx(), 0xC), ZI_ST_OK);
        EXPECT_EQ(zi_ec_drbg_self_test(g.ctx(), 0x1), ZI_ST_OK);
        ASSERT_EQ(zi_rand_ctx_ctrl(g.ctx(), ZI_RAND_CTRL_INSTANTIATE, 0, nullptr), ZI_ST_OK);
        // With this switch on, the seed call below runs the self-test before it reseeds.
        ASSERT_EQ(zi_rand_ctx_set_info(g.ctx(), ZI_RAND_SET_SELF_TEST, 1, nullptr), ZI_ST_OK);
        EXPECT_EQ(zi_rand_ctx_seed(g.ctx(), Bytes{9}.data(), 1), ZI_ST_OK);
        ZiStatus rc;
        draw(g.ctx(), 40, &rc);
        EXPECT_EQ(rc, ZI_ST_OK);
    }
}

}  // namespace
}  // namespace zel::test
