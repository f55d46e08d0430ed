// The NIST CAVP SHA test files (short messages, long messages, Monte Carlo) against every
// SHA record.

#include "DigestContext.h"
#include "DigestRecords.h"

#include "harness/Vectors.h"

#include <gtest/gtest.h>

namespace zel::test {
namespace {

class ShaVectors : public ::testing::TestWithParam<DigestRecordCase> {
protected:
    void checkMessageFile(const std::string& suffix) {
        const auto& record = GetParam();
        const auto cases = loadVectors("hashes/" + record.cavpStem + suffix);
        DigestContext ctx(record.method());
        int checked = 0;
        for (const auto& c : cases) {
            if (!c.has("Msg")) continue;
            Bytes message = c.bytes("Msg");
            message.resize(static_cast<std::size_t>(c.number("Len") / 8));  // Len 0 has Msg 00
            EXPECT_EQ(toHex(ctx.digest(message)), c.text("MD")) << "line " << c.line;
            ++checked;
        }
        EXPECT_GT(checked, 60);
    }
};

TEST_P(ShaVectors, ShortMessages) { checkMessageFile("ShortMsg.rsp"); }

TEST_P(ShaVectors, LongMessages) { checkMessageFile("LongMsg.rsp"); }

// The CAVP Monte Carlo procedure: from a seed, each checkpoint digests a sliding window of
// the last three digests 1000 times; its last digest is the checkpoint and the next seed.
TEST_P(ShaVectors, MonteCarlo) {
    const auto& record = GetParam();
    const auto cases = loadVectors("hashes/" + record.cavpStem + "Monte.rsp");
    DigestContext ctx(record.method());
    Bytes seed;
    int checkpoints = 0;
    for (const auto& c : cases) {
        if (c.has("Seed")) {
            seed = c.bytes("Seed");
            continue;
        }
        ASSERT_FALSE(seed.empty()) << "no seed before line " << c.line;
        Bytes md0 = seed, md1 = seed, md2 = seed;
        Bytes window;
        for (int i = 3; i < 1003; ++i) {
            window.assign(md0.begin(), md0.end());
            window.insert(window.end(), md1.begin(), md1.end());
            window.insert(window.end(), md2.begin(), md2.end());
            md0 = std::move(md1);
            md1 = std::move(md2);
            md2 = ctx.digest(window);
        }
        ASSERT_EQ(toHex(md2), c.text("MD")) << "checkpoint " << c.text("COUNT");
        seed = md2;
        ++checkpoints;
    }
    EXPECT_EQ(checkpoints, 100);
}

INSTANTIATE_TEST_SUITE_P(Records, ShaVectors, ::testing::ValuesIn(shaDigestRecords()),
                         [](const auto& info) { return recordLabel(info.param); });

}  // namespace
}  // namespace zel::test
