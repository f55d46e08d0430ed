// aesEncryptBuffer and aesDecryptBuffer against the openssl command's AES-CBC, with and
// without padding, on every length from 0 to 100 bytes, and on ciphertexts nobody made
// (whose padding is mostly bad).

#include "harness/Bytes.h"
#include "harness/Process.h"

#include "ZEL/Crypto/CryptoFunctions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ZEL::Crypto::aesDecryptBuffer;
using ZEL::Crypto::aesEncryptBuffer;
using zel::test::fromHex;
using zel::test::randomBytes;
using zel::test::toHex;
using Bytes = std::vector<unsigned char>;

struct OpensslRun {
    bool ok;
    Bytes out;
};

OpensslRun opensslAes(bool decrypt, const Bytes& key, const Bytes& iv, const Bytes& input, bool padding) {
    std::vector<std::string> args{"openssl", "enc", "-aes-" + std::to_string(key.size() * 8) + "-cbc",
                                  "-K", toHex(key), "-iv", toHex(iv)};
    if (decrypt) args.push_back("-d");
    if (!padding) args.push_back("-nopad");
    auto result = zel::test::runProcess(args, std::string(input.begin(), input.end()));
    return {result.exitCode == 0, Bytes(result.out.begin(), result.out.end())};
}

std::string label(std::size_t keyLength, bool padding, std::size_t length) {
    return "AES-" + std::to_string(keyLength * 8) + (padding ? " padded" : " unpadded") + ", " +
           std::to_string(length) + " bytes";
}

class AesOracle : public ::testing::TestWithParam<std::size_t> {};

TEST_P(AesOracle, EncryptionEqualsOpensslOnEveryLengthUpTo100) {
    const std::size_t keyLength = GetParam();
    for (bool padding : {true, false}) {
        for (std::size_t length = 0; length <= 100; ++length) {
            const std::uint64_t seed = keyLength * 1000 + length * 2 + padding;
            Bytes key = randomBytes(keyLength, seed), iv = randomBytes(16, seed + 1);
            Bytes input = randomBytes(length, seed + 2);
            SCOPED_TRACE(label(keyLength, padding, length) + ", seed " + std::to_string(seed));

            Bytes ours;
            bool ok = aesEncryptBuffer(iv, key, input, ours, padding);
            if (length == 0) {
                // An empty input reaches the toolkit as no data, which it refuses, so even
                // the padded form (openssl: one block of padding) answers false.
                EXPECT_FALSE(ok);
                continue;
            }
            OpensslRun theirs = opensslAes(false, key, iv, input, padding);
            ASSERT_EQ(ok, theirs.ok);  // unpadded partial blocks fail on both sides
            if (!ok) continue;
            EXPECT_EQ(toHex(ours), toHex(theirs.out));

            Bytes back;
            ASSERT_TRUE(aesDecryptBuffer(iv, key, ours, back, padding));
            EXPECT_EQ(toHex(back), toHex(input));
        }
    }
}

TEST_P(AesOracle, DecryptionOfArbitraryBlocksEqualsOpenssl) {
    const std::size_t keyLength = GetParam();
    int paddingRefused = 0;
    for (bool padding : {true, false}) {
        for (std::size_t blocks = 1; blocks <= 6; ++blocks) {
            for (std::uint64_t round = 0; round < 4; ++round) {
                const std::uint64_t seed = 500000 + keyLength * 1000 + blocks * 10 + round * 2 + padding;
                Bytes key = randomBytes(keyLength, seed), iv = randomBytes(16, seed + 1);
                Bytes input = randomBytes(blocks * 16, seed + 2);
                SCOPED_TRACE(label(keyLength, padding, input.size()) + " decrypted, seed " + std::to_string(seed));

                Bytes ours;
                bool ok = aesDecryptBuffer(iv, key, input, ours, padding);
                OpensslRun theirs = opensslAes(true, key, iv, input, padding);
                ASSERT_EQ(ok, theirs.ok);
                if (ok) EXPECT_EQ(toHex(ours), toHex(theirs.out));
                paddingRefused += !ok;
            }
        }
    }
    EXPECT_GT(paddingRefused, 0) << "no bad padding was met: the case shows nothing";
}

TEST_P(AesOracle, BadIvsAreRefused) {
    const std::size_t keyLength = GetParam();
    Bytes key = randomBytes(keyLength, 7), input = randomBytes(32, 8), out;
    // No IV: the cipher waits for one instead of inventing it.
    EXPECT_FALSE(aesEncryptBuffer({}, key, input, out, false));
    EXPECT_FALSE(aesDecryptBuffer({}, key, input, out, false));
    EXPECT_THROW(aesEncryptBuffer(Bytes(15, 1), key, input, out, false), ZEL::Crypto::CryptoFactoryException);
}

INSTANTIATE_TEST_SUITE_P(KeySizes, AesOracle, ::testing::Values(16u, 24u, 32u),
                         [](const auto& info) { return "AES" + std::to_string(info.param * 8); });

}  // namespace
