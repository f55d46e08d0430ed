// The interface's counted string: its buffer rule, copies, releases and conversions.

#include "CountingAllocator.h"

#include "plugin/ZtpQString.h"
#include "plugin/ZtpString.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace ZEL::Tavolix;
using zel::test::allocationCounts;
using zel::test::CountingAllocatorScope;

namespace {

const unsigned char* bytesOf(const char* text) { return reinterpret_cast<const unsigned char*>(text); }

// Goes by length() and not by the ending zero, so an embedded zero byte would show in a
// comparison.
std::string textOf(const ZtpBytes& s) {
    return s.data() == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(s.data()), s.length());
}

}  // namespace

TEST(ZtpString, EmptyStringHasNullDataAndZeroLength) {
    ZtpBytes s;
    EXPECT_EQ(s.data(), nullptr);
    EXPECT_EQ(s.length(), 0u);
}

TEST(ZtpString, AssignTakesLengthPlusOneBytesEndingInZero) {
    CountingAllocatorScope counting;
    ZtpBytes s;
    s.assign(bytesOf("abc"), 3);
    EXPECT_EQ(zel::test::lastAllocationSize(), 4u);
    ASSERT_NE(s.data(), nullptr);
    EXPECT_EQ(s.length(), 3u);
    EXPECT_EQ(textOf(s), "abc");
    // Index 3 is one past the counted length but inside the 4-byte block: three characters and the
    // zero.
    EXPECT_EQ(s.data()[3], 0);
}

TEST(ZtpString, AssignOfNothingLeavesTheStringAsItWas) {
    struct Case {
        const unsigned char* src;
        unsigned len;
    };
    const Case cases[] = {{nullptr, 3}, {bytesOf("xyz"), 0}, {nullptr, 0}};
    for (const Case& c : cases) {
        ZtpBytes s(bytesOf("keep"), 4);
        const unsigned char* before = s.data();
        s.assign(c.src, c.len);
        // The same pointer shows that the old buffer was kept and not replaced by an equal copy.
        EXPECT_EQ(s.data(), before);
        EXPECT_EQ(textOf(s), "keep");
    }
}

TEST(ZtpString, FailedAllocationLeavesTheStringEmpty) {
    ztpSetAllocator([](std::size_t) -> void* { return nullptr; }, nullptr);
    ZtpBytes s;
    s.assign(bytesOf("abc"), 3);
    // The allocator setting is shared with the strings of other tests, so the failing one is taken
    // out before the checks and before s is destroyed.
    ztpSetAllocator(nullptr, nullptr);
    EXPECT_EQ(s.data(), nullptr);
    EXPECT_EQ(s.length(), 0u);
}

TEST(ZtpString, CopiesOwnTheirBuffers) {
    ZtpBytes a(bytesOf("seed"), 4);
    ZtpBytes b(a);
    ZtpBytes c;
    c = a;
    EXPECT_NE(b.data(), a.data());
    EXPECT_NE(c.data(), a.data());
    EXPECT_EQ(textOf(b), "seed");
    EXPECT_EQ(textOf(c), "seed");
}

TEST(ZtpString, SelfAssignmentChangesNothing) {
    ZtpBytes s(bytesOf("same"), 4);
    const unsigned char* before = s.data();
    ZtpBytes& alias = s;
    s = alias;
    EXPECT_EQ(s.data(), before);
    EXPECT_EQ(textOf(s), "same");
}

TEST(ZtpString, EveryReleasedBufferIsWipedAndReleasedOnce) {
    CountingAllocatorScope counting;
    {
        ZtpBytes a(bytesOf("first"), 5);
        ZtpBytes b(bytesOf("second"), 6);
        a = b;  // releases a's old buffer
        ZtpBytes c(a);
        c.wipe();
        // wipe() clears the buffer but keeps it: 7 bytes are compared, the six of "second" and the
        // ending zero.
        EXPECT_EQ(std::memcmp(c.data(), "\0\0\0\0\0\0\0", 7), 0);
    }
    auto counts = allocationCounts();
    // Four allocations: "first", "second", the new buffer a gets in the assignment, and c's copy.
    EXPECT_EQ(counts.allocated, 4u);
    EXPECT_EQ(counts.outstanding(), 0u);
    EXPECT_EQ(counts.releasedNotWiped, 0u);
}

TEST(ZtpString, FromQStringTakesTheUtf8Bytes) {
    // Four characters, but the last two take two bytes each in UTF-8, so the length is 6.
    ZtpBytes s = ZtpBytes::fromQString(QString::fromUtf8("gr\xC3\xBC\xC3\x9F"));
    EXPECT_EQ(s.length(), 6u);
    EXPECT_EQ(textOf(s), "gr\xC3\xBC\xC3\x9F");
    EXPECT_EQ(ZtpBytes::fromQString(QString()).data(), nullptr);
}

TEST(ZtpString, ToQStringStopsAtZeroByteOrAtTheGivenCount) {
    // The counted length of 4 includes the zero byte in the middle, yet the conversion ends there
    // and drops the 'c'.
    const unsigned char raw[] = {'a', 'b', 0, 'c'};
    ZtpBytes s(raw, 4);
    EXPECT_EQ(ztpToQString(s), QString("ab"));
    ZtpBytes t(bytesOf("abcdef"), 6);
    // The count is an upper limit: 3 cuts the text, 10 is held to the six bytes there are, and -1
    // sets no limit.
    EXPECT_EQ(ztpToQString(t, 3), QString("abc"));
    EXPECT_EQ(ztpToQString(t, 0), QString(""));
    EXPECT_EQ(ztpToQString(t, 10), QString("abcdef"));
    EXPECT_EQ(ztpToQString(t, -1), QString("abcdef"));
    EXPECT_EQ(ztpToQString(ZtpBytes()), QString());
}
