// The RSA key-generation nodes' refusals and progress callback, and one key of each kind
// checked by the oracles: the cases the instrumented builds run. The larger keys and the
// CAVP file are in RsaKeygenOracleTest.cpp.

#include "PkTestSupport.h"

#include "kernel/pk/rsa_nodes.h"

#include <gtest/gtest.h>

namespace zel::test {
namespace {

// These tests pin the auxiliary prime lengths, generate one 1024-bit key per kind, and then lead a
// single chain through a series of refusals. The chain keeps its settings between calls, so in the
// last test each step builds on the ones before it, and changing their order changes the status to
// expect. The progress callback reports to the test through the user pointer of its record and
// stops a generation by returning a status of its own.
TEST(RsaKeygen, Fips186AuxiliaryLengths) {
    EXPECT_EQ(zi_rsa_fips186_3_aux_bits(1024), 101);
    EXPECT_EQ(zi_rsa_fips186_3_aux_bits(2048), 141);
    EXPECT_EQ(zi_rsa_fips186_3_aux_bits(3072), 173);
}

TEST(RsaKeygen, OneKeyOfEachKindPassesTheOracles) {
    struct Case {
        const Z_PK_METHOD* method;
        // Zero means that the count is not set on the node; the key is then read back as one with
        // two primes.
        int primes;
        int bits;
    };
    for (const Case c : {Case{zi_pk_rsa_keygen_method(), 2, 1024}, Case{zi_pk_rsa_keygen_method(), 3, 1024},
                         Case{zi_pk_rsa_keygen_x931_method(), 0, 1024}}) {
        KeygenFixture x;
        TestChain chain(x.f.ledger().get(), {c.method});
        ASSERT_EQ(chain.setPointer(ZI_PK_CLASS_ATTACH, ZI_PK_ATTACH_RANDOM, x.random.get()), ZI_ST_OK);
        if (c.primes != 0) {
            ASSERT_EQ(chain.setInt(ZI_PK_CLASS_RSA_KEYGEN, ZI_RSA_KEYGEN_PRIMES, c.primes), ZI_ST_OK);
        }
        ASSERT_EQ(chain.setInt(ZI_PK_CLASS_RSA_KEYGEN, ZI_RSA_KEYGEN_BITS, c.bits), ZI_ST_OK);
        ASSERT_EQ(zi_pk_chain_generate_key(chain.head()), ZI_ST_OK);
        checkWithOracles(readKey(chain, c.primes != 0 ? c.primes : 2), c.bits);
    }
}

// Notes the calls of phase 3 and ends the generation when their counter reaches 2. The user
// pointer must point to a vector of exactly the type cast to here.
ZiStatus stopAtSecondPrime(Z_PROGRESS_CB* record, std::int32_t phase, std::int32_t counter, std::int32_t) {
    auto* calls = static_cast<std::vector<std::pair<int, int>>*>(record->user);
    if (phase == 3) calls->emplace_back(phase, counter);
    return phase == 3 && counter == 2 ? ZiStatus{4242} : ZI_ST_OK;
}

TEST(RsaKeygen, RefusalsAndTheProgressCallback) {
    KeygenFixture x;
    {
        TestChain chain(x.f.ledger().get(), {zi_pk_rsa_keygen_method()});
        ASSERT_EQ(chain.setInt(ZI_PK_CLASS_RSA_KEYGEN, ZI_RSA_KEYGEN_BITS, 1024), ZI_ST_OK);
        // Random is missing too at this point, so 10017 rather than 10016 shows that the prime
        // count is examined first.
        EXPECT_EQ(zi_pk_chain_generate_key(chain.head()), ZiStatus{10017}) << "no prime count";
        ASSERT_EQ(chain.setInt(ZI_PK_CLASS_RSA_KEYGEN, ZI_RSA_KEYGEN_PRIMES, 17), ZI_ST_OK);
        EXPECT_EQ(zi_pk_chain_generate_key(chain.head()), ZiStatus{10017}) << "more primes than a key holds";
        ASSERT_EQ(chain.setInt(ZI_PK_CLASS_RSA_KEYGEN, ZI_RSA_KEYGEN_PRIMES, 2), ZI_ST_OK);
        EXPECT_EQ(zi_pk_chain_generate_key(chain.head()), ZiStatus{10016}) << "no random";
        ASSERT_EQ(chain.setPointer(ZI_PK_CLASS_ATTACH, ZI_PK_ATTACH_RANDOM, x.random.get()), ZI_ST_OK);
        // Hex 010000 is 65536. Random is attached by now, so the exponent is what remains to be
        // refused.
        ASSERT_EQ(chain.setHex(ZI_PK_CLASS_RSA_KEYGEN, ZI_RSA_KEYGEN_EXPONENT, "010000"), ZI_ST_OK);
        EXPECT_EQ(zi_pk_chain_generate_key(chain.head()), ZiStatus{10017}) << "an even exponent";
        // This exponent stays set for the runs below and is the one read back at the end of the
        // block.
        ASSERT_EQ(chain.setHex(ZI_PK_CLASS_RSA_KEYGEN, ZI_RSA_KEYGEN_EXPONENT, "03"), ZI_ST_OK);
        std::uint8_t none = 0;
        // The method is called directly with an operation code that it must refuse; the byte only
        // supplies an address that is not null.
        EXPECT_EQ(chain.head()->method->operate(chain.head(), &none, 0x8040), ZiStatus{10021});
        std::vector<std::pair<int, int>> calls;
        Z_PROGRESS_CB progress{&calls, stopAtSecondPrime};
        ASSERT_EQ(chain.setPointer(ZI_PK_CLASS_ATTACH, ZI_PK_ATTACH_PROGRESS, &progress), ZI_ST_OK);
        // With three primes, stopping at the second leaves work undone, so a generation that ran
        // on would add {3, 3} to the list.
        ASSERT_EQ(chain.setInt(ZI_PK_CLASS_RSA_KEYGEN, ZI_RSA_KEYGEN_PRIMES, 3), ZI_ST_OK);
        // The callback's own status must come back unchanged.
        EXPECT_EQ(zi_pk_chain_generate_key(chain.head()), ZiStatus{4242});
        EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{3, 1}, {3, 2}}));
        // The callback has to be detached first, or it would stop the next run at its second prime
        // again.
        ASSERT_EQ(chain.setPointer(ZI_PK_CLASS_ATTACH, ZI_PK_ATTACH_PROGRESS, nullptr), ZI_ST_OK);
        ASSERT_EQ(zi_pk_chain_generate_key(chain.head()), ZI_ST_OK) << "a stopped generation can run again";
        ZiStatus rc;
        // The exponent was given as "03" and reads back without its leading zero.
        EXPECT_EQ(chain.getHex(ZI_PK_CLASS_RSA_KEY, ZI_RSA_ITEM_PUBLIC_EXPONENT, &rc), "3");
    }
    {
        TestChain chain(x.f.ledger().get(), {zi_pk_rsa_keygen_x931_method()});
        ASSERT_EQ(chain.setPointer(ZI_PK_CLASS_ATTACH, ZI_PK_ATTACH_RANDOM, x.random.get()), ZI_ST_OK);
        ASSERT_EQ(chain.setInt(ZI_PK_CLASS_RSA_KEYGEN, ZI_RSA_KEYGEN_BITS, 512), ZI_ST_OK);
        EXPECT_EQ(zi_pk_chain_generate_key(chain.head()), ZiStatus{10017}) << "too short for its auxiliary primes";
        ZiStatus rc;
        // The generation was refused, so this item must answer status 1 instead of a value.
        chain.getHex(ZI_PK_CLASS_RSA_KEY, 21, &rc);
        EXPECT_EQ(rc, ZiStatus{1});
    }
}

}  // namespace
}  // namespace zel::test
