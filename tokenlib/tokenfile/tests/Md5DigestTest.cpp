// One-shot MD5 against the RFC 1321 test suite.

#include "tokenfile/Md5Digest.h"
#include "tokenfile/TknStatus.h"

#include "harness/Bytes.h"
#include "harness/Vectors.h"

#include <gtest/gtest.h>

using zel::test::Bytes;
using zel::test::toHex;

// Digests are compared in hex with known values, an empty message may come as a null pointer with
// length zero, and refused arguments must leave the output bytes unchanged.
TEST(Md5Digest, Rfc1321Suite) {
    int count = 0;
    for (const auto& v : zel::test::loadVectors("hashes/MD5/rfc-1321.txt")) {
        Bytes message = v.bytes("Msg");
        // Len counts bits, so 24 means 3 bytes; with Len 0 the message becomes empty whatever Msg
        // holds.
        message.resize(static_cast<std::size_t>(v.number("Len") / 8));
        Bytes out(16, 0);
        ASSERT_EQ(md5Digest(out.data(), message.data(), static_cast<int>(message.size())), kTknOk);
        EXPECT_EQ(toHex(out), toHex(v.bytes("MD"))) << "line " << v.line;
        ++count;
    }
    EXPECT_EQ(count, 7);
}

TEST(Md5Digest, EmptyInputWithoutData) {
    Bytes out(16, 0);
    ASSERT_EQ(md5Digest(out.data(), nullptr, 0), kTknOk);
    EXPECT_EQ(toHex(out), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(Md5Digest, BadArgumentsLeaveTheOutputAlone) {
    Bytes out(16, 0xAB);
    const std::uint8_t data[1] = {0};
    EXPECT_EQ(md5Digest(nullptr, data, 1), kTknErrArgument);
    EXPECT_EQ(md5Digest(out.data(), data, -1), kTknErrArgument);
    // Null data is refused because the length is not zero.
    EXPECT_EQ(md5Digest(out.data(), nullptr, 5), kTknErrArgument);
    EXPECT_EQ(out, Bytes(16, 0xAB));
}
