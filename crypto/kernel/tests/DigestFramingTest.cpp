// Buffering, padding and length encoding of every digest record against OpenSSL's
// libcrypto (nettle for MD2).

#include "DigestContext.h"
#include "DigestRecords.h"

#include "base/mem.h"
#include "kernel/sha/block_framing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

namespace zel::test {
namespace {

class DigestFraming : public ::testing::TestWithParam<DigestRecordCase> {
protected:
    const DigestRecordCase& record() const { return GetParam(); }

    // Feeds `message` in pieces whose sizes cycle through `pieces`.
    Bytes digestInPieces(const Bytes& message, const std::vector<std::size_t>& pieces) {
        DigestContext ctx(record().method());
        std::size_t at = 0;
        for (std::size_t i = 0; at < message.size(); ++i) {
            const std::size_t n = std::min(pieces[i % pieces.size()], message.size() - at);
            ctx.update(message.data() + at, static_cast<std::uint32_t>(n));
            at += n;
        }
        return ctx.final();
    }
};

// Lengths on both sides of where the 0x80 marker and the length field stop fitting into
// the last block (55/56 for 64-byte blocks, 111/112 for 128-byte blocks), of whole blocks,
// and of MD2's 16-byte blocks.
TEST_P(DigestFraming, PaddingBoundaries) {
    for (std::size_t length : {0u,   1u,   15u,  16u,  17u,  54u,  55u,  56u,  57u,  63u,  64u,
                               65u,  110u, 111u, 112u, 113u, 119u, 120u, 127u, 128u, 129u, 183u,
                               184u, 191u, 192u, 239u, 240u, 255u, 256u, 257u}) {
        const Bytes message = randomBytes(length, 100 + length);
        DigestContext ctx(record().method());
        EXPECT_EQ(toHex(ctx.digest(message)), toHex(oracleDigest(record(), message)))
            << "length " << length;
    }
}

TEST_P(DigestFraming, SplitUpdatesGiveTheSameDigest) {
    const Bytes message = randomBytes(1000, 7);
    const std::string expected = toHex(oracleDigest(record(), message));
    const std::vector<std::vector<std::size_t>> patterns = {
        {1}, {63}, {65}, {1, 63, 65}, {127, 129}, {3, 0, 200}, {1000}};
    for (const auto& pieces : patterns) {
        EXPECT_EQ(toHex(digestInPieces(message, pieces)), expected) << "first piece " << pieces[0];
    }
}

// Random lengths, each message fed in two pieces split at a random point.
TEST_P(DigestFraming, RandomLengthsAgreeWithTheOracle) {
    std::mt19937 rng(2024);
    for (int i = 0; i < 150; ++i) {
        const std::size_t length = rng() % 2500;
        const std::size_t split = length == 0 ? 0 : rng() % (length + 1);
        const Bytes message = randomBytes(length, 9000 + static_cast<std::uint64_t>(i));
        EXPECT_EQ(toHex(digestInPieces(message, {split, length})),
                  toHex(oracleDigest(record(), message)))
            << "length " << length << " split " << split;
    }
}

// The three example messages: "abc", the 448-bit two-block message and a million "a"s.
TEST_P(DigestFraming, ExampleMessages) {
    const std::string twoBlock = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    for (const Bytes& message :
         {Bytes{'a', 'b', 'c'}, Bytes(twoBlock.begin(), twoBlock.end()), Bytes(1000000, 'a')}) {
        EXPECT_EQ(toHex(digestInPieces(message, {4099})), toHex(oracleDigest(record(), message)))
            << "length " << message.size();
    }
}

TEST_P(DigestFraming, FinalStartsANewMessage) {
    const Bytes first = randomBytes(300, 1), second = randomBytes(77, 2);
    DigestContext ctx(record().method());
    ctx.update(first.data(), 100);  // a partial message in the buffer when final runs
    ctx.final();
    EXPECT_EQ(toHex(ctx.digest(second)), toHex(oracleDigest(record(), second)));
    EXPECT_EQ(toHex(ctx.final()), toHex(oracleDigest(record(), Bytes())));
}

// A context is started when it is made: a message needs no init before its first update.
TEST_P(DigestFraming, AFreshContextDigestsWithoutInit) {
    const Bytes message = randomBytes(100, 11);
    Z_MEM* mem = nullptr;
    ASSERT_EQ(zi_mem_new_default(&mem), 0);
    Z_DIGEST_CTX* ctx = nullptr;
    ASSERT_EQ(zi_digest_ctx_new(&ctx, record().method(), mem), ZI_ST_OK);
    Bytes out(record().method()->digestLength);
    ASSERT_EQ(zi_digest_update(ctx, message.data(), static_cast<std::uint32_t>(message.size())), ZI_ST_OK);
    ASSERT_EQ(zi_digest_final(ctx, out.data()), ZI_ST_OK);
    EXPECT_EQ(toHex(out), toHex(oracleDigest(record(), message)));
    zi_release_done(zi_digest_ctx_free(ctx));
    zi_mem_destroy(mem);
}

TEST_P(DigestFraming, EmptyUpdateChangesNothing) {
    const auto* method = record().method();
    const Bytes message = randomBytes(70, 3);
    DigestContext ctx(method);
    ctx.update(message);
    const Bytes framingBefore(static_cast<std::uint8_t*>(ctx.framingState()),
                              static_cast<std::uint8_t*>(ctx.framingState()) + method->framing->stateSize);
    const Bytes coreBefore(static_cast<std::uint8_t*>(ctx.coreState()),
                           static_cast<std::uint8_t*>(ctx.coreState()) + method->core->stateSize);
    ctx.update(message.data(), 0);
    ctx.update(nullptr, 0);
    EXPECT_EQ(0, std::memcmp(framingBefore.data(), ctx.framingState(), framingBefore.size()));
    EXPECT_EQ(0, std::memcmp(coreBefore.data(), ctx.coreState(), coreBefore.size()));
    EXPECT_EQ(toHex(ctx.final()), toHex(oracleDigest(record(), message)));
}

INSTANTIATE_TEST_SUITE_P(Records, DigestFraming, ::testing::ValuesIn(allDigestRecords()),
                         [](const auto& info) { return recordLabel(info.param); });

}  // namespace
}  // namespace zel::test
