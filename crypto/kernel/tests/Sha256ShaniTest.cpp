// The SHA-256 core built on the processor's SHA instructions, called directly and through its
// SHA-224 and SHA-256 records: against OpenSSL's libcrypto on random messages of 0..4096 bytes
// fed in random pieces, block runs against the unrolled core's, and saved states carried
// between the two cores both ways. The NIST files run on its records through ShaVectors.
// Where the processor lacks the instructions each test skips and says so.

#include "DigestContext.h"

#include "harness/Bytes.h"
#include "kernel/sha/sha_cores.h"
#include "kernel/sha/sha_methods.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <vector>

namespace zel::test {
namespace {

constexpr std::uint32_t kSha256Block = 64;
constexpr int kSha256Words = 8;
constexpr std::size_t kLongestMessage = 4096;
constexpr int kRandomMessages = 300;
constexpr int kEveryShortLength = 130;

#define SKIP_WITHOUT_SHA_INSTRUCTIONS()                                                           \
    do {                                                                                          \
        if (!zi_sha256_shani_available())                                                         \
            GTEST_SKIP() << "this processor lacks the SHA, SSSE3 or SSE4.1 instructions (CPUID)"; \
    } while (0)

Bytes opensslDigest(const EVP_MD* md, const Bytes& message) {
    Bytes out(static_cast<std::size_t>(EVP_MD_get_size(md)));
    unsigned int length = 0;
    const int ok = EVP_Digest(message.data(), message.size(), out.data(), &length, md, nullptr);
    if (ok != 1 || length != out.size()) throw std::runtime_error("EVP_Digest failed");
    return out;
}

// Random cut points of a message, sorted, with its start and end.
std::vector<std::size_t> randomCuts(std::size_t length, std::mt19937_64& rng) {
    std::vector<std::size_t> cuts{0, length};
    const std::size_t pieces = rng() % 6;
    for (std::size_t i = 0; i < pieces && length > 0; ++i) cuts.push_back(rng() % (length + 1));
    std::sort(cuts.begin(), cuts.end());
    return cuts;
}

struct Variant {
    const char* label;
    const Z_DIGEST_METHOD* (*fast)();
    const Z_DIGEST_METHOD* (*unrolled)();
    const Z_DIGEST_METHOD* (*chosen)();
    const Z_DIGEST_CORE* core;
    const EVP_MD* (*openssl)();
};

void PrintTo(const Variant& v, std::ostream* os) { *os << v.label; }

const Variant kVariants[] = {
    {"sha224", zi_method_sha224_shani_64, zi_method_sha224_k8_64_fast, zi_digest_sha224_cpu_method,
     &zi_core_sha224_shani, EVP_sha224},
    {"sha256", zi_method_sha256_shani_64, zi_method_sha256_k8_64_fast, zi_digest_sha256_cpu_method,
     &zi_core_sha256_shani, EVP_sha256},
};

class Sha256Shani : public ::testing::TestWithParam<Variant> {};

TEST_P(Sha256Shani, RecordUsesTheInstructionCore) {
    SKIP_WITHOUT_SHA_INSTRUCTIONS();
    EXPECT_EQ(GetParam().fast()->core, GetParam().core);
    EXPECT_EQ(GetParam().chosen(), GetParam().fast()) << "the processor's choice";
}

TEST_P(Sha256Shani, RandomMessagesInRandomPiecesMatchOpenssl) {
    SKIP_WITHOUT_SHA_INSTRUCTIONS();
    std::mt19937_64 rng(0x5A256);
    DigestContext ctx(GetParam().fast());
    for (int i = 0; i < kRandomMessages; ++i) {
        const std::size_t length = i < kEveryShortLength ? static_cast<std::size_t>(i) : rng() % (kLongestMessage + 1);
        const Bytes message = randomBytes(length, rng());
        const auto cuts = randomCuts(length, rng);
        ctx.init();
        for (std::size_t c = 1; c < cuts.size(); ++c) {
            ctx.update(message.data() + cuts[c - 1], static_cast<std::uint32_t>(cuts[c] - cuts[c - 1]));
        }
        ASSERT_EQ(toHex(ctx.final()), toHex(opensslDigest(GetParam().openssl(), message)))
            << "length " << length << ", " << cuts.size() - 2 << " cuts";
    }
}

// A state saved part-way through a message by one core and resumed by the other finishes
// with the whole message's digest, both ways round, at cut points inside and on block edges.
TEST_P(Sha256Shani, SavedStatesMoveBetweenTheCores) {
    SKIP_WITHOUT_SHA_INSTRUCTIONS();
    const Bytes message = randomBytes(1000, 0x57A7E256);
    const Bytes expected = opensslDigest(GetParam().openssl(), message);
    const Z_DIGEST_METHOD* unrolled = GetParam().unrolled();
    const Z_DIGEST_METHOD* fast = GetParam().fast();
    const struct {
        const Z_DIGEST_METHOD* from;
        const Z_DIGEST_METHOD* to;
    } directions[] = {{unrolled, fast}, {fast, unrolled}};
    for (const auto& d : directions) {
        for (std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{63}, std::size_t{64}, std::size_t{65},
                                std::size_t{500}, std::size_t{640}, std::size_t{1000}}) {
            DigestContext source(d.from);
            source.init();
            source.update(message.data(), static_cast<std::uint32_t>(cut));
            const Bytes saved = source.exportState();
            DigestContext target(d.to);
            target.init();
            target.importState(saved);
            target.update(message.data() + cut, static_cast<std::uint32_t>(message.size() - cut));
            EXPECT_EQ(toHex(target.final()), toHex(expected)) << d.from->name << " -> " << d.to->name << " at " << cut;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Digests, Sha256Shani, ::testing::ValuesIn(kVariants),
                         [](const auto& info) { return std::string(info.param.label); });

// The compression itself, on runs of whole blocks from arbitrary chaining values: the
// instruction core and the unrolled core leave the same eight words.
TEST(Sha256ShaniCore, BlockRunsMatchTheUnrolledCore) {
    SKIP_WITHOUT_SHA_INSTRUCTIONS();
    std::mt19937_64 rng(0xB10C256);
    for (std::uint32_t blocks = 0; blocks <= 9; ++blocks) {
        const Bytes data = randomBytes(std::size_t{blocks} * kSha256Block + 1, rng());
        ZI_SHA256_STATE fast{}, unrolled{};
        for (auto& word : fast.h) word = static_cast<std::uint32_t>(rng());
        unrolled = fast;
        // A trailing partial block is left alone by both.
        const auto length = static_cast<std::uint32_t>(data.size());
        ASSERT_EQ(zi_core_sha256_shani.compress(&fast, data.data(), length), ZI_ST_OK);
        ASSERT_EQ(zi_core_sha256_k8_fast.compress(&unrolled, data.data(), length), ZI_ST_OK);
        for (int w = 0; w < kSha256Words; ++w) EXPECT_EQ(fast.h[w], unrolled.h[w]) << blocks << " blocks, word " << w;
    }
}

}  // namespace
}  // namespace zel::test
