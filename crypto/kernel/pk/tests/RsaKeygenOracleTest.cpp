// The three RSA key-generation nodes: generated keys pass `openssl pkey -check` and Python's
// RSAPrivateNumbers(...).private_key() (three-prime keys: openssl on their multi-prime
// encoding and sympy on their numbers); X9.31 generation reproduces the CAVP file
// KeyGenRSA.rsp when its random gives xp1, xp2, Xp, xq1, xq2, Xq in the node's draw order.
// Too slow for the instrumented builds.

#include "PkTestSupport.h"

#include "harness/Process.h"
#include "harness/Vectors.h"
#include "kernel/pk/rsa_nodes.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace zel::test {
namespace {

// Each test builds a fresh KeygenFixture and a one-node TestChain, attaches the fixture's random,
// sets the size and other inputs, generates, and reads the numbers back with readKey. Two tests
// pass keys made from the fixture's random to checkWithOracles; the last scripts the random values
// and compares the resulting numbers with recorded ones. Random and parameters go in before
// zi_pk_chain_generate_key, and these steps use ASSERT so that a failure ends the test before a
// key is read that was never made.
TEST(RsaKeygen, MultiPrimeKeysPassOpensslAndPython) {
    struct Case {
        int bits, primes;
    };
    for (const Case c : {Case{1024, 2}, Case{2048, 2}, Case{1536, 3}, Case{2048, 3}}) {
        KeygenFixture x;
        TestChain chain(x.f.ledger().get(), {zi_pk_rsa_keygen_method()});
        ASSERT_EQ(chain.setPointer(ZI_PK_CLASS_ATTACH, ZI_PK_ATTACH_RANDOM, x.random.get()), ZI_ST_OK);
        ASSERT_EQ(chain.setInt(ZI_PK_CLASS_RSA_KEYGEN, ZI_RSA_KEYGEN_PRIMES, c.primes), ZI_ST_OK);
        ASSERT_EQ(chain.setInt(ZI_PK_CLASS_RSA_KEYGEN, ZI_RSA_KEYGEN_BITS, c.bits), ZI_ST_OK);
        ASSERT_EQ(zi_pk_chain_generate_key(chain.head()), ZI_ST_OK);
        const Generated key = readKey(chain, c.primes);
        // This test sets no exponent, so the default is pinned here: hex 10001 is 65537.
        EXPECT_EQ(key.e, "10001");
        SCOPED_TRACE(std::to_string(c.bits) + " bits, " + std::to_string(c.primes) + " primes");
        checkWithOracles(key, c.bits);
        ZiStatus rc;
        // Only the status matters, so the returned text is dropped. Primes are indexed from 0.
        chain.getHex(ZI_PK_CLASS_RSA_KEY, zi_rsa_item_coefficient(0), &rc);
        EXPECT_EQ(rc, ZiStatus{1}) << "the first prime has no coefficient";
        // Index c.primes is one past the last: a three-prime key has items 0 to 2, and asking for
        // 3 must give status 1.
        chain.getHex(ZI_PK_CLASS_RSA_KEY, zi_rsa_item_prime(c.primes), &rc);
        EXPECT_EQ(rc, ZiStatus{1}) << "beyond the primes";
    }
}

TEST(RsaKeygen, X931AndFips186KeysPassOpensslAndPython) {
    for (const Z_PK_METHOD* method : {zi_pk_rsa_keygen_x931_method(), zi_pk_rsa_keygen_fips186_3_method()}) {
        for (int bits : {1024, 2048}) {
            KeygenFixture x;
            TestChain chain(x.f.ledger().get(), {method});
            ASSERT_EQ(chain.setPointer(ZI_PK_CLASS_ATTACH, ZI_PK_ATTACH_RANDOM, x.random.get()), ZI_ST_OK);
            ASSERT_EQ(chain.setInt(ZI_PK_CLASS_RSA_KEYGEN, ZI_RSA_KEYGEN_BITS, bits), ZI_ST_OK);
            ASSERT_EQ(zi_pk_chain_generate_key(chain.head()), ZI_ST_OK);
            const Generated key = readKey(chain, 2);
            SCOPED_TRACE(std::to_string(bits) + (method == zi_pk_rsa_keygen_x931_method() ? " X9.31" : " FIPS 186-3"));
            checkWithOracles(key, bits);
            // d above 2^(bits/2); the primes differ within their top 100 bits.
            const auto facts = python("(int(c.bit_length() > a // 2), int(abs(d - e).bit_length() > a // 2 - 100))",
                                      {{hexNumber(bits), "0", key.d, key.primes[0],
                                        key.primes[1]}});
            // The arguments are bound to a, b, c and so on in order, so a is the size, c is the
            // private exponent, and d and e are the primes. For 1024 bits, the exponent must be
            // longer than 512 bits and the difference of the primes longer than 412 bits.
            EXPECT_EQ(facts[0], "1 1");
        }
    }
}

TEST(RsaKeygen, X931ReproducesTheCavpKeyGenerationFile) {
    const auto records = loadVectors("asymmetric/RSA/FIPS_186-2/KeyGenRSA.rsp");
    std::map<std::string, int> perSize;
    int checked = 0;
    for (const auto& record : records) {
        if (!record.has("xp1") || !record.has("d")) continue;
        const std::string size = record.section;  // "mod = 1024"
        // The text after the equals sign is " 1024"; stoi skips the leading space.
        const int bits = std::stoi(size.substr(size.find('=') + 1));
        // Two cases of each size keep the run short; every size is covered.
        if (++perSize[size] > 2) continue;
        KeygenFixture x;
        // The node takes these values in sequence, so the order of the names is part of the test:
        // the three for p come before the three for q.
        for (const char* key : {"xp1", "xp2", "Xp", "xq1", "xq2", "Xq"}) x.random.script(record.bytes(key));
        TestChain chain(x.f.ledger().get(), {zi_pk_rsa_keygen_x931_method()});
        ASSERT_EQ(chain.setPointer(ZI_PK_CLASS_ATTACH, ZI_PK_ATTACH_RANDOM, x.random.get()), ZI_ST_OK);
        ASSERT_EQ(chain.setInt(ZI_PK_CLASS_RSA_KEYGEN, ZI_RSA_KEYGEN_BITS, bits), ZI_ST_OK);
        ASSERT_EQ(chain.setHex(ZI_PK_CLASS_RSA_KEY, 0, ""), ZI_ST_OK) << "unknown classes pass";
        const Bytes e = record.bytes("e");
        ASSERT_EQ(chain.setHex(ZI_PK_CLASS_RSA_KEYGEN, ZI_RSA_KEYGEN_EXPONENT, toHex(e)), ZI_ST_OK);
        ASSERT_EQ(zi_pk_chain_generate_key(chain.head()), ZI_ST_OK) << "line " << record.line;
        // Nothing may be left over: a node that drew fewer than the six values would not have
        // followed the record.
        EXPECT_EQ(x.random.scriptedLeft(), 0u);
        const Generated key = readKey(chain, 2);
        // Leading zeros are cut so that padding in the file does not count as a difference; one
        // digit is kept, so "00a1" becomes "a1" and "000" becomes "0".
        auto trim = [](std::string hex) {
            while (hex.size() > 1 && hex[0] == '0') hex.erase(0, 1);
            return hex;
        };
        // Draw order and storage order are opposite: the record's p is the key's second prime and
        // its q the first.
        EXPECT_EQ(key.primes[1], trim(record.text("p"))) << "line " << record.line;
        EXPECT_EQ(key.primes[0], trim(record.text("q"))) << "line " << record.line;
        EXPECT_EQ(key.n, trim(record.text("n"))) << "line " << record.line;
        EXPECT_EQ(key.d, trim(record.text("d"))) << "line " << record.line;
        ++checked;
    }
    // Without these floors a file that yields no usable records would pass with nothing compared.
    // Four sizes with two records each give the eight.
    EXPECT_GE(perSize.size(), 4u);
    EXPECT_GE(checked, 8);
}

}  // namespace
}  // namespace zel::test
