// The Diffie-Hellman private value's exponentiation runs the same instructions whatever the
// value's bits: a child process derives the shared value while its parent single-steps it
// (ptrace), and every private value below the bound takes as many instructions. The
// modulus is small (2^127 - 1) because each step is a trap to the parent; the schedule is the
// same for every size. The peer value has order 3 and every private value is 1 modulo 3, so
// that all of them share one shared value (Python's pow() says which) and writing it out
// takes the same steps: what remains to differ is the exponentiation alone.

#include "DlTestSupport.h"

#include "kernel/pk/dl_nodes.h"

#include "harness/Process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace zel::test {
namespace {

constexpr const char* kP = "7fffffffffffffffffffffffffffffff";  // 2^127 - 1
constexpr const char* kG = "03";
constexpr const char* kPeer = "2267b7d0e8364760d58999f9529797f5";  // 5^((p - 1) / 3) mod p

// The shared value as a hexadecimal number, with the node's status.
std::string derive(TestChain& chain, ZiStatus* rc) {
    const Bytes peer = fromHex(kPeer);
    Bytes out(64);
    std::uint32_t length = 0;
    ZI_PK_CRYPT_ARGS args{out.data(),  static_cast<std::uint32_t>(out.size()),  &length,
                          peer.data(), static_cast<std::uint32_t>(peer.size()), 0};
    *rc = zi_dh_compute(chain.head(), &args, ZI_PK_OP_DH_DERIVE);
    out.resize(length);
    return canonicalHex(toHex(out));
}

TEST(DhConstantTime, SharedValueTakesTheSameInstructionsForEveryPrivateValue) {
    // Values of every length up to the bound and of few and many set bits.
    const std::vector<std::string> privateValues = {"01",
                                                    "04",
                                                    "010000000000000000",
                                                    "3c0ffee",
                                                    "40000000000000000000000000000003",
                                                    "55555555555555555555555555555555",
                                                    "7ffffffffffffffffffffffffffffffc",
                                                    "01"};
    std::string list;
    for (const std::string& x : privateValues) list += "0x" + x + ",";
    std::istringstream expected(runPython("p = 0x" + std::string(kP) + "\nfor x in [" + list +
                                          "]:\n    print('%x' % pow(0x" + kPeer + ", x, p))\n"));
    MpbFixture f;
    TestChain chain(f.ledger().get(), {zi_pk_dh_method()});
    ASSERT_EQ(chain.setHex(ZI_PK_CLASS_DH, ZI_DH_ITEM_P, kP), ZI_ST_OK);
    ASSERT_EQ(chain.setHex(ZI_PK_CLASS_DH, ZI_DH_ITEM_G, kG), ZI_ST_OK);
    std::vector<long> counts;
    for (const std::string& x : privateValues) {
        SCOPED_TRACE(x);
        // Set as 16 octets each, so that the blocks holding them are alike.
        ASSERT_EQ(chain.setHex(ZI_PK_CLASS_DH, ZI_DH_ITEM_X, std::string(32 - x.size(), '0') + x), ZI_ST_OK);
        ZiStatus rc;
        std::string z;
        ASSERT_TRUE(expected >> z);
        // Once in this process: the value is right (the same for all), and every block the
        // derivation takes exists before the count (the child starts from the same heap).
        EXPECT_EQ(derive(chain, &rc), z);
        ASSERT_EQ(rc, ZI_ST_OK);
        EXPECT_EQ(z, kPeer);
        const long count = singleSteppedInstructions([&] {
            ZiStatus ignored;
            static_cast<void>(derive(chain, &ignored));
        });
        ASSERT_GT(count, 0) << "the child could not be traced";
        counts.push_back(count);
    }
    // The same value counted twice already differs by a few instructions (the allocator's and
    // the loader's paths in a fresh child are not quite alike), so counts agree to within a
    // thousandth: far below one multiplication a window could skip or add, and far below what
    // a schedule following the exponent's bits changes (thousands of instructions here).
    const long tolerance = counts[0] / 1000;
    for (std::size_t i = 1; i < counts.size(); ++i) {
        EXPECT_LE(std::labs(counts[i] - counts[0]), tolerance)
            << privateValues[i] << ": " << counts[i] << " against " << privateValues[0] << ": " << counts[0];
    }
}

}  // namespace
}  // namespace zel::test
