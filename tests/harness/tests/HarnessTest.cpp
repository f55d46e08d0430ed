// The oracles themselves: if one of them is missing or misread, every test that leans on
// it would pass or fail for the wrong reason.

#include "harness/Bytes.h"
#include "harness/Process.h"
#include "harness/Vectors.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <sstream>

namespace zel::test {
namespace {

TEST(Hex, RoundTripsAndRejectsGarbage) {
    EXPECT_EQ(toHex(fromHex("00ff10Ab")), "00ff10ab");
    EXPECT_EQ(fromHex("0a 0B\n0c").size(), 3u);
    EXPECT_THROW(fromHex("abc"), std::invalid_argument);
    EXPECT_THROW(fromHex("zz"), std::invalid_argument);
}

TEST(Vectors, ParsesSectionsCommentsAndCaseBoundaries) {
    std::istringstream in(
        "# header comment\n"
        "[ENCRYPT]\n\n"
        "COUNT = 0\nKEY = 00\n# inline comment\nPT = 11\n"
        "COUNT = 1\nKEY = 01\n\n"
        "[L = 20]\n\n"
        "Len = 8\nMsg = ab\nMD = cd\n\nFAIL\n");
    auto records = parseVectors(in);
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].section, "ENCRYPT");
    EXPECT_EQ(records[0].text("PT"), "11");
    EXPECT_EQ(records[1].number("COUNT"), 1);
    EXPECT_FALSE(records[1].has("PT"));
    EXPECT_EQ(records[2].section, "L = 20");
    EXPECT_EQ(toHex(records[2].bytes("Msg")), "ab");
    EXPECT_TRUE(records[3].has("FAIL"));
    EXPECT_THROW(records[0].text("nope"), std::out_of_range);
}

// The vector package is found through Debian's python3 and its files read as tables;
// the first SHA-256 short-message case is cross-checked with libcrypto.
TEST(Vectors, ReadsThePackagedFilesAndAgreesWithLibcrypto) {
    auto records = loadVectors("hashes/SHA2/SHA256ShortMsg.rsp");
    ASSERT_GT(records.size(), 60u);
    int checked = 0;
    for (const auto& r : records) {
        if (!r.has("Msg")) continue;
        Bytes msg = r.bytes("Msg");
        msg.resize(static_cast<std::size_t>(r.number("Len") / 8));
        std::uint8_t md[32];
        SHA256(msg.data(), msg.size(), md);
        EXPECT_EQ(toHex(md, 32), r.text("MD")) << "line " << r.line;
        ++checked;
    }
    EXPECT_EQ(checked, static_cast<int>(records.size()));
    EXPECT_THROW(loadVectors("no/such/file.rsp"), std::runtime_error);
}

TEST(Process, RunsDebianPythonWithItsOraclePackages) {
    std::string out = runPython(
        "import sys, cryptography, pyasn1\n"
        "from cryptography.hazmat.primitives import hashes\n"
        "h = hashes.Hash(hashes.SHA256()); h.update(sys.stdin.buffer.read())\n"
        "print(h.finalize().hex())\n",
        "abc");
    EXPECT_EQ(out, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\n");
}

TEST(Process, RunsTheOpensslCommandAndReportsExitCodes) {
    std::string out = runOpenssl({"dgst", "-sha1", "-r"}, "abc");
    EXPECT_EQ(out.substr(0, 40), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(runProcess({"sh", "-c", "exit 3"}).exitCode, 3);
    EXPECT_THROW(runProcess({"/nonexistent/program"}), std::runtime_error);
}

// A child that answers while it still reads (cat) must not deadlock on large data.
TEST(Process, StreamsLargeInputAndOutputTogether) {
    std::string input(4 << 20, 'x');
    ProcessResult r = runProcess({"cat"}, input);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out.size(), input.size());
}

}  // namespace
}  // namespace zel::test
