// MD2, MD4 and MD5 against their RFC test suites, MD4 against the openssl command and MD2
// against nettle.

#include "DigestContext.h"
#include "DigestRecords.h"

#include "harness/Process.h"
#include "harness/Vectors.h"
#include "kernel/md/md_methods.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

namespace zel::test {
namespace {

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

const DigestRecordCase& recordOf(const Z_DIGEST_METHOD* method) {
    for (const auto& r : allDigestRecords()) {
        if (r.method() == method) return r;
    }
    throw std::logic_error("record not in the table");
}

// The suite of RFC 1321 section A.5, from the vector package, for both MD5 records.
TEST(MdVectors, Md5RecordsGiveTheRfc1321Suite) {
    const auto cases = loadVectors("hashes/MD5/rfc-1321.txt");
    for (const auto* method : {zi_method_md5_c_small(), zi_method_md5_k8_64()}) {
        SCOPED_TRACE(method->name);
        DigestContext ctx(method);
        int checked = 0;
        for (const auto& c : cases) {
            Bytes message = c.bytes("Msg");
            message.resize(static_cast<std::size_t>(c.number("Len") / 8));
            EXPECT_EQ(toHex(ctx.digest(message)), c.text("MD")) << "line " << c.line;
            ++checked;
        }
        EXPECT_EQ(checked, 7);
    }
}

// The seven messages of the RFC 1319 and RFC 1320 test suites (section A.5 of each).
const char* const kRfcSuiteMessages[7] = {
    "",
    "a",
    "abc",
    "message digest",
    "abcdefghijklmnopqrstuvwxyz",
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
    "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
};

TEST(MdVectors, Md2GivesTheRfc1319Suite) {
    const char* const published[7] = {
        "8350e5a3e24c153df2275c9f80692773", "32ec01ec4a6dac72c0ab96fb34c0b5d1",
        "da853b0d3f88d99b30283a69e6ded6bb", "ab4f496bfb2a530b219ff33031fe06b0",
        "4e8ddff3650292ab5a4108c3aa47940b", "da33def2a42df13975352846c30338cd",
        "d5976f79d83d3a0dc9806c3c66f3efd8",
    };
    DigestContext ctx(zi_method_md2_c_small());
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(toHex(ctx.digest(text(kRfcSuiteMessages[i]))), published[i]) << kRfcSuiteMessages[i];
    }
}

TEST(MdVectors, Md4GivesTheRfc1320Suite) {
    const char* const published[7] = {
        "31d6cfe0d16ae931b73c59d7e0c089c0", "bde52cb31de33e46245e05fbdbd6fb24",
        "a448017aaf21d8525fc10ae87aa6729d", "d9130a8164549fe818874806e1c7014b",
        "d79e1c308aa5bbcdeea8ed63df412da9", "043f8582f241db351ce627e153e7f0e4",
        "e33b4ddc9c38f2199c3e7b164fcc0536",
    };
    DigestContext ctx(zi_method_md4_c_small());
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(toHex(ctx.digest(text(kRfcSuiteMessages[i]))), published[i]) << kRfcSuiteMessages[i];
    }
}

// MD4 of random messages against the openssl command (MD4 is in its legacy provider).
TEST(MdVectors, Md4AgreesWithTheOpensslCommand) {
    std::mt19937 rng(1320);
    DigestContext ctx(zi_method_md4_c_small());
    for (int i = 0; i < 12; ++i) {
        const std::size_t length = i == 0 ? 0 : rng() % 400;
        const Bytes message = randomBytes(length, 4000 + static_cast<std::uint64_t>(i));
        const std::string out = runOpenssl({"dgst", "-md4", "-provider", "legacy", "-provider", "default"},
                                           std::string(message.begin(), message.end()));
        std::istringstream words(out);
        std::string word, last;
        while (words >> word) last = word;  // "MD4(stdin)= <hex>"
        EXPECT_EQ(toHex(ctx.digest(message)), last) << "length " << length;
    }
}

// MD2 pads a message that ends on a block boundary with a whole block of sixteen 16s:
// lengths around the 16-byte blocks against nettle.
TEST(MdVectors, Md2BlockBoundariesAgreeWithNettle) {
    const auto& record = recordOf(zi_method_md2_c_small());
    DigestContext ctx(record.method());
    for (std::size_t length : {15u, 16u, 17u, 31u, 32u, 33u, 48u}) {
        const Bytes message = randomBytes(length, length);
        EXPECT_EQ(toHex(ctx.digest(message)), toHex(oracleDigest(record, message))) << length;
    }
}

}  // namespace
}  // namespace zel::test
