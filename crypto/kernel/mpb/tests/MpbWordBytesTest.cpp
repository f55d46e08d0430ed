// A word as the minimal big-endian bytes of a key item, against Python's int.to_bytes.

#include "MpbTestSupport.h"

#include "harness/Process.h"
#include "kernel/mpb/mpb_bytes.h"

#include <gtest/gtest.h>

#include <sstream>

namespace zel::test {
namespace {

TEST(MpbWordBytes, MinimalBigEndianBytes) {
    // The values straddle the byte boundaries: 0xff fits one byte and 0x100 needs two. Python's
    // length rule agrees, as 0x100 has 9 bits and (9 + 7) // 8 is 2. 0x10001 has a zero byte in
    // the middle that must be kept.
    const std::uint32_t values[] = {1, 3, 0x7f, 0xff, 0x100, 0x10001, 0xffffff, 0x1000000, 0xffffffff};
    std::string input;
    for (std::uint32_t v : values) input += std::to_string(v) + "\n";
    std::istringstream expected(runPython(
        "import sys\nfor v in sys.stdin.read().split():\n"
        "    v = int(v)\n    print(v.to_bytes((v.bit_length() + 7) // 8, 'big').hex())\n",
        input));
    LedgerMem ledger;
    for (std::uint32_t v : values) {
        std::string line;
        std::getline(expected, line);
        std::uint8_t* bytes = nullptr;
        std::uint32_t length = 99;
        ASSERT_EQ(zi_mpb_word_to_bytes(ledger.get(), v, &bytes, &length), 0);
        EXPECT_EQ(toHex(bytes, length), line) << v;
        // The bytes come from the ledger and belong to the caller, who frees them with the length
        // returned.
        zi_mem_free_wipe(ledger.get(), bytes, length);
    }
    // Starts from a non-null pointer and a length of 99, so the null and 0 expected below must
    // have been written by the call.
    std::uint8_t* bytes = reinterpret_cast<std::uint8_t*>(&ledger);
    std::uint32_t length = 99;
    EXPECT_EQ(zi_mpb_word_to_bytes(ledger.get(), 0, &bytes, &length), 0);
    EXPECT_EQ(bytes, nullptr) << "zero gives no bytes";
    EXPECT_EQ(length, 0u);
    EXPECT_NE(zi_mpb_word_to_bytes(nullptr, 5, &bytes, &length), 0) << "no memory object";
    // Nothing was freed after the last two calls, so zero live blocks means that neither left an
    // allocation behind.
    EXPECT_EQ(ledger.live(), 0u);
}

}  // namespace
}  // namespace zel::test
