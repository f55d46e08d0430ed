// Gavro_CryptoHash against the openssl command's digests: a digest with a prefix is the
// digest of prefix and message, a wiped prefix counts as that many zero bytes.

#include "harness/Bytes.h"
#include "harness/Process.h"

#include "ZEL/Crypto/CryptoIds.h"
#include "ZEL/Crypto/Gavro_CryptoHash.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace ZEL::Crypto;
using zel::test::toHex;

// Copies element by element through iterators, so the harness's byte type need not be the same as
// the wrapper's Bytes.
Bytes randomBytes(std::size_t size, std::uint64_t seed) {
    const zel::test::Bytes bytes = zel::test::randomBytes(size, seed);
    return Bytes(bytes.begin(), bytes.end());
}

// The openssl member keeps its leading dash: it is passed as a command option as it stands, and
// the suite's name generator drops the dash.
struct Algorithm {
    int id;
    const char* openssl;
    std::size_t length;
};

const Algorithm kAlgorithms[] = {
    {CRYPTO_SHA1, "-sha1", 20},
    {CRYPTO_SHA256, "-sha256", 32},
    {CRYPTO_SHA512, "-sha512", 64},
    {CRYPTO_MD5, "-md5", 16},
};

// The command writes the raw digest, and hex form makes a mismatch readable in the test output.
std::string opensslDigest(const char* algorithm, const Bytes& data) {
    std::string out = zel::test::runOpenssl({"dgst", algorithm, "-binary"}, std::string(data.begin(), data.end()));
    return toHex(reinterpret_cast<const std::uint8_t*>(out.data()), out.size());
}

Bytes joined(const Bytes& a, const Bytes& b) {
    Bytes all(a);
    all.insert(all.end(), b.begin(), b.end());
    return all;
}

class DigestOracle : public ::testing::TestWithParam<Algorithm> {};

TEST_P(DigestOracle, PrefixAndMessageEqualOpensslOfBoth) {
    const Algorithm& algorithm = GetParam();
    auto hash = Gavro_CryptoHash::create(algorithm.id);
    // Lengths around the 64- and 128-byte blocks, with and without a prefix.
    const std::size_t prefixes[] = {0, 1, 32, 64, 127};
    // With 64-byte blocks, padding needs at least 9 bytes: 55 + 9 = 64 still fits one block, while
    // 56 spills into a second. With SHA-512's 128-byte blocks it needs 17, so the same edge lies
    // between 111 and 112. A prefix shifts the total, so prefix 1 with message 55 hashes 56 bytes.
    const std::size_t messages[] = {0, 1, 55, 56, 63, 64, 111, 112, 129, 1000};
    for (std::size_t p : prefixes) {
        for (std::size_t m : messages) {
            // With no prefix and no message the digest is refused, which the last test covers.
            if (p + m == 0) continue;
            Bytes prefix = randomBytes(p, p * 7919 + m), message = randomBytes(m, p * 104729 + m + 1);
            SCOPED_TRACE("prefix " + std::to_string(p) + ", message " + std::to_string(m));
            // One hash object serves all pairs, so each new prefix must fully replace the one
            // before and no state may remain from the last digest.
            hash->setPrefix(prefix);
            Bytes out;
            ASSERT_EQ(hash->digest(message, out), CRYPTO_OK);
            EXPECT_EQ(out.size(), algorithm.length);
            EXPECT_EQ(toHex(out), opensslDigest(algorithm.openssl, joined(prefix, message)));
        }
    }
}

TEST_P(DigestOracle, AWipedPrefixCountsAsZeroBytes) {
    const Algorithm& algorithm = GetParam();
    auto hash = Gavro_CryptoHash::create(algorithm.id);
    Bytes prefix = randomBytes(32, 11), message = randomBytes(40, 12), out;
    // Bytes given through setData must act as the prefix too: the expected input is 32 zero bytes
    // and then the 40-byte message, 72 in all.
    hash->setData(prefix);
    hash->wipePrefix();
    ASSERT_EQ(hash->digest(message, out), CRYPTO_OK);
    EXPECT_EQ(toHex(out), opensslDigest(algorithm.openssl, joined(Bytes(32, 0), message)));
    // A wiped prefix still counts when the message is empty.
    ASSERT_EQ(hash->digest({}, out), CRYPTO_OK);
    EXPECT_EQ(toHex(out), opensslDigest(algorithm.openssl, Bytes(32, 0)));
}

TEST_P(DigestOracle, AnEmptyPrefixClearsItAndNothingAtAllIsRefused) {
    const Algorithm& algorithm = GetParam();
    auto hash = Gavro_CryptoHash::create(algorithm.id);
    Bytes out{1, 2, 3};
    EXPECT_EQ(hash->digest({}, out), CRYPTO_FAILED);
    hash->setPrefix(randomBytes(16, 13));
    // If the 16 earlier bytes stayed in place, the next digest would have input and succeed.
    hash->setPrefix({});
    EXPECT_EQ(hash->digest({}, out), CRYPTO_FAILED);
    Bytes message = randomBytes(3, 14);
    // The two refusals above must not spoil the object for a later message.
    ASSERT_EQ(hash->digest(message, out), CRYPTO_OK);
    EXPECT_EQ(toHex(out), opensslDigest(algorithm.openssl, message));
}

// Skipping the first character turns "-sha1" into "sha1", since gtest does not accept a dash in a
// parameter name.
INSTANTIATE_TEST_SUITE_P(Digests, DigestOracle, ::testing::ValuesIn(kAlgorithms),
                         [](const auto& info) { return std::string(info.param.openssl + 1); });

}  // namespace
