// The masked buffer: its padded lengths, content that is never the plaintext at rest, copies
// that can each be read back, and every block it releases wiped.

#include "CountingAllocator.h"

#include "plugin/ZtpSecureBuffer.h"

#include <gtest/gtest.h>

#include <vector>

using namespace ZEL::Tavolix;
using zel::test::allocationCounts;
using zel::test::CountingAllocatorScope;

namespace {

using Buffer = ZtpSecureBuffer<unsigned char>;

// Byte i is 0x31 + 7 * i cut to 8 bits, so pattern(3) is 0x31, 0x38, 0x3f. None of the lengths
// used here, up to 48, reaches a zero byte, so a zero in content read back can only be padding.
std::vector<unsigned char> pattern(std::size_t n) {
    std::vector<unsigned char> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<unsigned char>(0x31 + 7 * i);
    return v;
}

// Copies by the counted length, so zero padding takes part in comparisons; null data becomes an
// empty vector.
std::vector<unsigned char> vec(const ZtpBytes& s) {
    return s.data() == nullptr ? std::vector<unsigned char>() : std::vector<unsigned char>(s.data(), s.data() + s.length());
}

Buffer fromVector(const std::vector<unsigned char>& v) {
    return Buffer::fromBytes(ZtpBytes(v.data(), static_cast<unsigned>(v.size())));
}

}  // namespace

TEST(ZtpSecureBuffer, LengthIsRaisedToAMultipleOfSixteenWithAZeroTail) {
    struct Case {
        std::size_t length;
        std::uint32_t stored;
    };
    // The cases sit on both sides of the block edge: 16 stays 16, since a full block gets no extra
    // one, while 17 needs a second block and is stored as 32.
    const Case cases[] = {{1, 16}, {15, 16}, {16, 16}, {17, 32}, {20, 32}, {32, 32}, {33, 48}};
    for (const Case& c : cases) {
        std::vector<unsigned char> plain = pattern(c.length);
        Buffer buffer = fromVector(plain);
        EXPECT_EQ(buffer.length(), c.stored) << c.length;
        EXPECT_EQ(buffer.unpaddedLength(), c.length);
        std::vector<unsigned char> expected = plain;
        // For 20 bytes this appends 12 zeros, giving the 32 bytes that readSecret hands out.
        expected.resize(c.stored, 0);
        EXPECT_EQ(vec(buffer.readSecret()), expected) << c.length;
        // Checked after the read, because readSecret must leave the buffer masked.
        EXPECT_TRUE(buffer.isMasked());
    }
}

TEST(ZtpSecureBuffer, EmptySourceGivesAnEmptyBuffer) {
    Buffer buffer = Buffer::fromBytes(ZtpBytes());
    EXPECT_EQ(buffer.length(), 0u);
    EXPECT_EQ(buffer.data(), nullptr);
    EXPECT_EQ(buffer.readSecret().data(), nullptr);
}

TEST(ZtpSecureBuffer, MaskedContentIsNotThePlaintext) {
    for (std::size_t length : {1u, 16u, 20u, 48u}) {
        std::vector<unsigned char> plain = pattern(length);
        // Rounds up to whole blocks: for 20, (20 + 15) / 16 is 2, times 16 is 32. The padded
        // plaintext then has the length of atRest, so the comparison below is decided by content
        // and not by size.
        plain.resize((length + 15) / 16 * 16, 0);
        Buffer buffer = fromVector(pattern(length));
        ASSERT_TRUE(buffer.isMasked());
        std::vector<unsigned char> atRest(buffer.data(), buffer.data() + buffer.length());
        EXPECT_NE(atRest, plain);
        // Every 16-byte block differs from its plaintext (CBC over a random key).
        for (std::size_t block = 0; block < plain.size(); block += 16) {
            EXPECT_NE(std::vector<unsigned char>(atRest.begin() + block, atRest.begin() + block + 16),
                      std::vector<unsigned char>(plain.begin() + block, plain.begin() + block + 16));
        }
        // Two buffers of one secret are masked under different keys.
        Buffer other = fromVector(pattern(length));
        EXPECT_NE(std::vector<unsigned char>(other.data(), other.data() + other.length()), atRest);
    }
}

TEST(ZtpSecureBuffer, CopiesReadBackTheSameBytes) {
    std::vector<unsigned char> plain = pattern(20);
    // Copies keep two lengths: a read gives 32 padded bytes, while unpaddedLength still reports
    // 20.
    plain.resize(32, 0);
    Buffer original = fromVector(pattern(20));
    Buffer constructed(original);
    Buffer assigned;
    assigned = original;
    Buffer& alias = assigned;
    assigned = alias;  // self-assignment keeps it readable
    EXPECT_EQ(vec(original.readSecret()), plain);
    EXPECT_EQ(vec(constructed.readSecret()), plain);
    EXPECT_EQ(vec(assigned.readSecret()), plain);
    EXPECT_EQ(constructed.unpaddedLength(), 20u);
    EXPECT_TRUE(assigned.isMasked());
}

TEST(ZtpSecureBuffer, UnmaskAndMaskAgain) {
    std::vector<unsigned char> plain = pattern(16);
    Buffer buffer = fromVector(plain);
    buffer.unmask();
    EXPECT_FALSE(buffer.isMasked());
    // While unmasked, data() points at the plaintext itself; 16 bytes fill one block, so there is
    // no padding to allow for.
    EXPECT_EQ(std::vector<unsigned char>(buffer.data(), buffer.data() + 16), plain);
    buffer.mask();
    EXPECT_TRUE(buffer.isMasked());
    EXPECT_NE(std::vector<unsigned char>(buffer.data(), buffer.data() + 16), plain);
    EXPECT_EQ(vec(buffer.readSecret()), plain);
}

TEST(ZtpSecureBuffer, EveryReleasedBlockIsWiped) {
    // Counting starts before the first buffer exists, and the inner block destroys the buffers and
    // the secret before the counts are taken; blocks still in use would show up as outstanding.
    CountingAllocatorScope counting;
    {
        Buffer a = fromVector(pattern(20));
        Buffer b(a);
        Buffer c;
        c = b;
        ZtpBytes secret = c.readSecret();
        EXPECT_EQ(secret.length(), 32u);
    }
    auto counts = allocationCounts();
    EXPECT_GT(counts.allocated, 15u);  // content, scratch and four key blocks per buffer
    EXPECT_EQ(counts.outstanding(), 0u);
    EXPECT_EQ(counts.releasedNotWiped, 0u);
}
