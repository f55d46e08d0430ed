// aesEncryptBuffer and aesDecryptBuffer against the openssl command's AES-CBC, with and
// without padding, on every length from 0 to 100 bytes, and on ciphertexts nobody made
// (whose padding is mostly bad).

#include "harness/Bytes.h"
#include "harness/Process.h"

#include "ZEL/Crypto/CryptoExceptions.h"
#include "ZEL/Crypto/CryptoFunctions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ZEL::Crypto::aesDecryptBuffer;
using ZEL::Crypto::aesEncryptBuffer;
using zel::test::toHex;
using Bytes = ZEL::Crypto::Bytes;

Bytes randomBytes(std::size_t size, std::uint64_t seed) {
    const zel::test::Bytes bytes = zel::test::randomBytes(size, seed);
    return Bytes(bytes.begin(), bytes.end());
}

struct AesCase {
    bool decrypt;
    bool padding;
    Bytes key, iv, input;
    std::uint64_t seed;
};

struct OpensslRun {
    bool ok;
    Bytes out;
};

OpensslRun opensslAes(const AesCase& c) {
    std::vector<std::string> args{"openssl", "enc", "-aes-" + std::to_string(c.key.size() * 8) + "-cbc",
                                  "-K", toHex(c.key), "-iv", toHex(c.iv)};
    if (c.decrypt) args.push_back("-d");
    if (!c.padding) args.push_back("-nopad");
    auto result = zel::test::runProcess(args, std::string(c.input.begin(), c.input.end()));
    return {result.exitCode == 0, Bytes(result.out.begin(), result.out.end())};
}

// The openssl runs of all cases, one after the other: the harness's child processes must
// not overlap, or one inherits another's pipe ends.
std::vector<OpensslRun> opensslAll(const std::vector<AesCase>& cases) {
    std::vector<OpensslRun> runs;
    for (const AesCase& c : cases) runs.push_back(opensslAes(c));
    return runs;
}

std::string label(const AesCase& c) {
    return std::string(c.decrypt ? "decrypt " : "encrypt ") + "AES-" + std::to_string(c.key.size() * 8) +
           (c.padding ? " padded, " : " unpadded, ") + std::to_string(c.input.size()) + " bytes, seed " +
           std::to_string(c.seed);
}

class AesOracle : public ::testing::TestWithParam<std::size_t> {};

TEST_P(AesOracle, EncryptionEqualsOpensslOnEveryLengthUpTo100) {
    const std::size_t keyLength = GetParam();
    std::vector<AesCase> cases;
    for (bool padding : {true, false}) {
        for (std::size_t length = 0; length <= 100; ++length) {
            const std::uint64_t seed = keyLength * 1000 + length * 4 + padding * 2;
            cases.push_back({false, padding, randomBytes(keyLength, seed), randomBytes(16, seed + 1),
                             randomBytes(length, seed + 2), seed});
        }
    }
    std::vector<OpensslRun> theirs = opensslAll(cases);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const AesCase& c = cases[i];
        SCOPED_TRACE(label(c));
        Bytes ours;
        bool ok = aesEncryptBuffer(c.iv, c.key, c.input, ours, c.padding);
        if (c.input.empty()) {
            // An empty input reaches the toolkit as no data, which it refuses, so even the
            // padded form (openssl: one block of padding) answers false.
            EXPECT_FALSE(ok);
            continue;
        }
        ASSERT_EQ(ok, theirs[i].ok);  // unpadded partial blocks fail on both sides
        if (!ok) continue;
        EXPECT_EQ(toHex(ours), toHex(theirs[i].out));

        Bytes back;
        ASSERT_TRUE(aesDecryptBuffer(c.iv, c.key, ours, back, c.padding));
        EXPECT_EQ(toHex(back), toHex(c.input));
    }
}

TEST_P(AesOracle, DecryptionOfArbitraryBlocksEqualsOpenssl) {
    const std::size_t keyLength = GetParam();
    std::vector<AesCase> cases;
    for (bool padding : {true, false}) {
        for (std::size_t blocks = 1; blocks <= 6; ++blocks) {
            for (std::uint64_t round = 0; round < 4; ++round) {
                const std::uint64_t seed = 500000 + keyLength * 1000 + blocks * 20 + round * 4 + padding * 2;
                cases.push_back({true, padding, randomBytes(keyLength, seed), randomBytes(16, seed + 1),
                                 randomBytes(blocks * 16, seed + 2), seed});
            }
        }
    }
    std::vector<OpensslRun> theirs = opensslAll(cases);
    int refused = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const AesCase& c = cases[i];
        SCOPED_TRACE(label(c));
        Bytes ours;
        bool ok = aesDecryptBuffer(c.iv, c.key, c.input, ours, c.padding);
        ASSERT_EQ(ok, theirs[i].ok);
        if (ok) {
            EXPECT_EQ(toHex(ours), toHex(theirs[i].out));
        }
        refused += !ok;
    }
    EXPECT_GT(refused, 0) << "no bad padding was met: the case shows nothing";
}

TEST_P(AesOracle, BadIvsAreRefused) {
    const std::size_t keyLength = GetParam();
    Bytes key = randomBytes(keyLength, 7), input = randomBytes(32, 8), out;
    // No IV: the cipher waits for one instead of inventing one the caller never learns.
    EXPECT_FALSE(aesEncryptBuffer({}, key, input, out, false));
    EXPECT_FALSE(aesDecryptBuffer({}, key, input, out, false));
    EXPECT_THROW(aesEncryptBuffer(Bytes(15, 1), key, input, out, false), ZEL::Crypto::CryptoFactoryException);
}

INSTANTIATE_TEST_SUITE_P(KeySizes, AesOracle, ::testing::Values(16u, 24u, 32u),
                         [](const auto& info) { return "AES" + std::to_string(info.param * 8); });

}  // namespace
