// The RSA core's private exponentiations run the same instructions whatever the exponents'
// bits: a child process runs a raw private operation while its parent single-steps it
// (ptrace), and every exponent pair below the primes takes as many instructions. The primes
// are small (about 100 bits) because each step is a trap to the parent; the schedule is the
// same for every size. Both primes are 1 modulo 3, the input has order 3 modulo each of them
// and every exponent is 1 modulo 3, so that every exponent gives the input back (Python says
// which input): the recombination then handles the same numbers each time, and what remains
// to differ is the exponentiation alone. The core is run without the blinding node, whose
// random factor would change the numbers from one run to the next.

#include "PkTestSupport.h"

#include "harness/Process.h"
#include "kernel/pk/rsa_nodes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace zel::test {
namespace {

// p and q (1 modulo 3), n, q's coefficient p^-1 mod q, and an input c of order 3 modulo both.
constexpr const char* kNumbers = R"(
import sympy
def prime(start):
    p = sympy.nextprime(start)
    while p % 3 != 1:
        p = sympy.nextprime(p)
    return p
def cube_root_of_one(p):
    g = 2
    while pow(g, (p - 1) // 3, p) == 1:
        g += 1
    return pow(g, (p - 1) // 3, p)
p = prime(2**100 + 12345)
q = prime(2**101 + 999)
cp, cq = cube_root_of_one(p), cube_root_of_one(q)
c = cp + p * ((cq - cp) * pow(p, -1, q) % q)
assert pow(c, 3, p * q) == 1 and c % p != 1 and c % q != 1
print('%x %x %x %x %x' % (p, q, p * q, pow(p, -1, q), c))
)";

TEST(RsaConstantTime, PrivateOperationTakesTheSameInstructionsForEveryExponent) {
    std::istringstream numbers(runPython(kNumbers));
    std::string p, q, n, coefficient, c;
    ASSERT_TRUE(numbers >> p >> q >> n >> coefficient >> c);
    // Exponents 1 modulo 3 below p, of every length and of few and many set bits.
    const std::vector<std::string> exponents = {"01",
                                                "04",
                                                "010000000000000000",
                                                "3c0ffee",
                                                "0c000000000000000000000001",
                                                "05555555555555555555555554",
                                                "0ffffffffffffffffffffffffd",
                                                "01"};
    MpbFixture f;
    TestChain chain(f.ledger().get(), {zi_pk_rsa_core_private_method()});
    ASSERT_EQ(chain.setHex(ZI_PK_CLASS_RSA_KEY, ZI_RSA_ITEM_MODULUS, n), ZI_ST_OK);
    ASSERT_EQ(chain.setHex(ZI_PK_CLASS_RSA_KEY, zi_rsa_item_prime(0), p), ZI_ST_OK);
    ASSERT_EQ(chain.setHex(ZI_PK_CLASS_RSA_KEY, zi_rsa_item_prime(1), q), ZI_ST_OK);
    ASSERT_EQ(chain.setHex(ZI_PK_CLASS_RSA_KEY, zi_rsa_item_coefficient(1), coefficient), ZI_ST_OK);
    std::vector<long> counts;
    for (const std::string& x : exponents) {
        SCOPED_TRACE(x);
        // Set as 13 octets each, so that the blocks holding them are alike.
        const std::string padded = std::string(26 - x.size(), '0') + x;
        ASSERT_EQ(chain.setHex(ZI_PK_CLASS_RSA_KEY, zi_rsa_item_exponent(0), padded), ZI_ST_OK);
        ASSERT_EQ(chain.setHex(ZI_PK_CLASS_RSA_KEY, zi_rsa_item_exponent(1), padded), ZI_ST_OK);
        // Once in this process: the result is right (the input itself), and every block the
        // operation takes exists before the count (the child starts from the same heap).
        ZiStatus rc;
        EXPECT_EQ(chain.raw(ZI_PK_OP_RAW_PRIVATE, c, &rc), c);
        ASSERT_EQ(rc, ZI_ST_OK);
        auto operation = [&] {
            ZiStatus ignored;
            static_cast<void>(chain.raw(ZI_PK_OP_RAW_PRIVATE, c, &ignored));
        };
        const long count = singleSteppedInstructions(operation, operation);
        ASSERT_GT(count, 0) << "the child could not be traced";
        counts.push_back(count);
    }
    // The same exponent counted twice already differs by a few hundred instructions (the
    // allocator's and the loader's paths in a fresh child are not quite alike; the operation
    // allocates its temporaries), so counts agree to within a hundredth: far below what a
    // schedule following the exponent's bits changes here (exponents of 1 to 100 bits, tens
    // of thousands of instructions apart on the sliding-window road), though not below one
    // multiplication of these two-word moduli.
    const long tolerance = counts[0] / 100;
    for (std::size_t i = 1; i < counts.size(); ++i) {
        EXPECT_LE(std::labs(counts[i] - counts[0]), tolerance)
            << exponents[i] << ": " << counts[i] << " against " << exponents[0] << ": " << counts[0];
    }
}

}  // namespace
}  // namespace zel::test
