// The shared secure random source over the operating system's generator.

#include "CountingOsRandom.h"

#include "ZEL/Crypto/CryptoFunctions.h"
#include "ZEL/Crypto/CryptoIds.h"
#include "wrapper/os_random.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace ZEL::Crypto;

class SharedRandom : public ::testing::Test {
protected:
    void TearDown() override { detail::setOsRandomCall(nullptr); }
};

TEST_F(SharedRandom, EveryCallHandsOutTheSameSource) {
    auto first = getSharedSecureRandom();
    ASSERT_TRUE(first);
    auto second = getSharedSecureRandom();
    EXPECT_EQ(first.get(), second.get());
    EXPECT_GE(first.use_count(), 3);  // the shared variable and the two copies
}

TEST_F(SharedRandom, NextBytesReplacesEveryByteAndKeepsTheSize) {
    auto random = getSharedSecureRandom();
    ASSERT_TRUE(random);
    Bytes a(20, 0), b(20, 0);
    ASSERT_EQ(random->nextBytes(a), CRYPTO_OK);
    ASSERT_EQ(random->nextBytes(b), CRYPTO_OK);
    EXPECT_EQ(a.size(), 20u);
    EXPECT_NE(a, b);
    // 20 random bytes hold no zero with probability (255/256)^20, about 92%; across
    // both draws a zero byte in every position is beyond chance.
    int zeroInBoth = 0;
    for (std::size_t i = 0; i < a.size(); ++i) zeroInBoth += a[i] == 0 && b[i] == 0;
    EXPECT_LT(zeroInBoth, 3);
    Bytes empty;
    EXPECT_EQ(random->nextBytes(empty), CRYPTO_OK);
    EXPECT_TRUE(empty.empty());
}

TEST_F(SharedRandom, ShortReadsAndInterruptionsAreRetriedUntilFull) {
    auto random = getSharedSecureRandom();
    ASSERT_TRUE(random);
    detail::setOsRandomCall(wrapper_test::choppyRandom);
    Bytes bytes(100, 0);
    ASSERT_EQ(random->nextBytes(bytes), CRYPTO_OK);
    EXPECT_EQ(bytes.size(), 100u);
    // The last 7-byte read landed at the end.
    EXPECT_FALSE(std::all_of(bytes.end() - 16, bytes.end(), [](unsigned char c) { return c == 0; }));
}

TEST_F(SharedRandom, AFailingGeneratorAnswersFailure) {
    auto random = getSharedSecureRandom();
    ASSERT_TRUE(random);
    detail::setOsRandomCall(wrapper_test::failingRandom);
    Bytes bytes(32, 0);
    EXPECT_EQ(random->nextBytes(bytes), CRYPTO_FAILED);
    EXPECT_EQ(bytes.size(), 32u);
}

}  // namespace
