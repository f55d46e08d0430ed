// The RSA core and the blinding node: raw RSA both ways against Python's pow and against
// `openssl pkeyutl` with rsa_padding_mode:none, for two- and three-prime keys, with and
// without d; the Part's refusals; the release hook; blinding on, off and absent agree.

#include "PkTestSupport.h"

#include "harness/Process.h"
#include "harness/TempDir.h"
#include "kernel/pk/rsa_nodes.h"
#include "kernel/pk/rsa_numbers.h"

#include <gtest/gtest.h>

namespace zel::test {
namespace {

std::vector<std::string> randomBelow(const std::string& n, int count, std::uint64_t seed) {
    std::vector<std::vector<std::string>> rows;
    for (int i = 0; i < count; ++i) rows.push_back({n, toHex(randomBytes(8, seed + i))});
    // Below n, with the edge values 0, 1 and n - 1 first.
    auto out = python("(b % (a - 3)) + 2", rows);
    out[0] = "0";
    out[1] = "1";
    out[2] = python("a - 1", {{n}})[0];
    return out;
}

std::vector<std::string> powers(const std::vector<std::string>& xs, const std::string& exponent, const std::string& n) {
    std::vector<std::vector<std::string>> rows;
    for (const auto& x : xs) rows.push_back({x, exponent, n});
    return python("pow(a, b, c)", rows);
}

struct CoreCase {
    int bits;
    int primes;
    bool withD;
    bool withPrimes;
};

class RsaCoreTest : public ::testing::TestWithParam<CoreCase> {};

TEST_P(RsaCoreTest, RawBothWaysAgainstPython) {
    const CoreCase c = GetParam();
    const RsaKeyHex key = pythonRsaKeys(c.bits, c.primes, 1)[0];
    MpbFixture f;
    TestChain pub(f.ledger().get(), {zi_pk_rsa_core_public_method()});
    TestChain priv(f.ledger().get(), {zi_pk_rsa_core_private_method()});
    setKey(pub, key, false, false);
    setKey(priv, key, c.withD, c.withPrimes);
    const auto xs = randomBelow(key.n, 12, static_cast<std::uint64_t>(c.bits * 10 + c.primes));
    // The random x stand for messages (public) and for ciphertexts (private).
    const auto encrypted = powers(xs, key.e, key.n);
    const auto decrypted = powers(xs, key.d, key.n);
    for (std::size_t i = 0; i < xs.size(); ++i) {
        ZiStatus rc;
        EXPECT_EQ(pub.raw(ZI_PK_OP_RAW_PUBLIC, xs[i], &rc), encrypted[i]) << xs[i];
        EXPECT_EQ(rc, ZI_ST_OK);
        EXPECT_EQ(priv.raw(ZI_PK_OP_RAW_PRIVATE, xs[i], &rc), decrypted[i]) << xs[i];
        EXPECT_EQ(rc, ZI_ST_OK);
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, RsaCoreTest,
                         ::testing::Values(CoreCase{1024, 2, true, true}, CoreCase{2048, 2, true, true},
                                           CoreCase{1024, 2, true, false}, CoreCase{1536, 3, true, true},
                                           CoreCase{1536, 3, false, true}, CoreCase{2048, 4, false, true},
                                           CoreCase{1000, 5, true, true}));

TEST(RsaCore, RawAgainstOpensslPkeyutl) {
    const RsaKeyHex key = pythonRsaKeys(2048, 2, 1)[0];
    MpbFixture f;
    TestChain pub(f.ledger().get(), {zi_pk_rsa_core_public_method()});
    TestChain priv(f.ledger().get(), {zi_pk_rsa_core_private_method()});
    setKey(pub, key, false, false);
    setKey(priv, key);
    TempDir dir;
    writeFile(dir / "key.pem", key.pem);
    const std::string k = std::to_string(256);
    for (std::uint64_t seed : {1, 2, 3}) {
        // A k-byte block below n: its first byte is zero.
        Bytes block = randomBytes(256, seed);
        block[0] = 0;
        writeFile(dir / "in.bin", std::string(block.begin(), block.end()));
        runOpenssl({"pkeyutl", "-encrypt", "-inkey", (dir / "key.pem").string(), "-pkeyopt",
                    "rsa_padding_mode:none", "-in", (dir / "in.bin").string(), "-out", (dir / "enc.bin").string()});
        runOpenssl({"pkeyutl", "-decrypt", "-inkey", (dir / "key.pem").string(), "-pkeyopt",
                    "rsa_padding_mode:none", "-in", (dir / "in.bin").string(), "-out", (dir / "dec.bin").string()});
        const std::string enc = readFile(dir / "enc.bin");
        const std::string dec = readFile(dir / "dec.bin");
        auto trim = [](std::string hex) {
            while (hex.size() > 1 && hex[0] == '0') hex.erase(0, 1);
            return hex;
        };
        ZiStatus rc;
        const std::string x = trim(toHex(block));
        EXPECT_EQ(pub.raw(ZI_PK_OP_RAW_PUBLIC, x, &rc), trim(toHex(Bytes(enc.begin(), enc.end()))));
        EXPECT_EQ(priv.raw(ZI_PK_OP_RAW_PRIVATE, x, &rc), trim(toHex(Bytes(dec.begin(), dec.end()))));
    }
}

TEST(RsaCore, Refusals) {
    const RsaKeyHex key = pythonRsaKeys(1024, 2, 1)[0];
    MpbFixture f;
    ZiStatus rc;
    {
        TestChain core(f.ledger().get(), {zi_pk_rsa_core_public_method()});
        ASSERT_EQ(core.setHex(ZI_PK_CLASS_RSA_KEY, ZI_RSA_ITEM_MODULUS, key.n), ZI_ST_OK);
        core.raw(ZI_PK_OP_RAW_PUBLIC, "2", &rc);
        EXPECT_EQ(rc, ZiStatus{10006}) << "no public exponent";
        ASSERT_EQ(core.setHex(ZI_PK_CLASS_RSA_KEY, ZI_RSA_ITEM_PUBLIC_EXPONENT, "1"), ZI_ST_OK);
        core.raw(ZI_PK_OP_RAW_PUBLIC, "2", &rc);
        EXPECT_EQ(rc, ZiStatus{10017}) << "e = 1";
        ASSERT_EQ(core.setHex(ZI_PK_CLASS_RSA_KEY, ZI_RSA_ITEM_PUBLIC_EXPONENT, key.e), ZI_ST_OK);
        core.raw(ZI_PK_OP_RAW_PUBLIC, key.n, &rc);
        EXPECT_EQ(rc, ZiStatus{10013}) << "an input equal to n";
        core.raw(ZI_PK_OP_RAW_PUBLIC, "2", &rc);
        EXPECT_EQ(rc, ZI_ST_OK);
        core.raw(0x4001, "2", &rc);
        EXPECT_EQ(rc, ZiStatus{10021}) << "not a raw operation";
    }
    {
        TestChain core(f.ledger().get(), {zi_pk_rsa_core_private_method()});
        setKey(core, key, false, false);
        core.raw(ZI_PK_OP_RAW_PRIVATE, "2", &rc);
        EXPECT_EQ(rc, ZiStatus{10006}) << "neither d nor primes";
        ASSERT_EQ(core.setHex(ZI_PK_CLASS_RSA_KEY, ZI_RSA_ITEM_MODULUS, ""), ZI_ST_OK);
        core.raw(ZI_PK_OP_RAW_PRIVATE, "2", &rc);
        EXPECT_EQ(rc, ZiStatus{10006}) << "no modulus";
    }
}

std::string methodName(TestChain& chain, int index) {
    ZI_PK_METHOD_NAME_QUERY query{index, nullptr};
    EXPECT_EQ(chain.head()->method->getInfo(chain.head(), ZI_PK_CLASS_QUERY, ZI_PK_QUERY_METHOD_NAME, &query),
              ZI_ST_OK);
    return query.name != nullptr ? query.name : "(null)";
}

TEST(RsaCore, PreparedContextsAndTheReleaseHook) {
    const RsaKeyHex key = pythonRsaKeys(1536, 3, 1)[0];
    MpbFixture f;
    TestChain core(f.ledger().get(), {zi_pk_rsa_core_private_method()});
    setKey(core, key);
    std::int32_t length = 0;
    ASSERT_EQ(core.head()->method->getInfo(core.head(), ZI_PK_CLASS_QUERY, ZI_PK_QUERY_LENGTH, &length), ZI_ST_OK);
    EXPECT_EQ(length, 192);
    EXPECT_EQ(methodName(core, 0), "NA") << "nothing prepared yet";
    ZiStatus rc;
    core.raw(ZI_PK_OP_RAW_PRIVATE, "1234", &rc);
    ASSERT_EQ(rc, ZI_ST_OK);
    for (int i = 0; i < 4; ++i) EXPECT_NE(methodName(core, i), "NA") << "n with e, then the three primes";
    EXPECT_EQ(methodName(core, 4), "NA");
    ASSERT_EQ(core.setPointer(ZI_PK_CLASS_ATTACH, ZI_PK_ATTACH_RELEASE_PREPARED, nullptr), ZI_ST_OK);
    for (int round = 0; round < 2; ++round) {
        core.raw(ZI_PK_OP_RAW_PRIVATE, "1234", &rc);
        EXPECT_EQ(rc, ZI_ST_OK);
        EXPECT_EQ(methodName(core, 0), "NA") << "released after the operation, prepared again for the next";
    }
    ASSERT_EQ(core.setPointer(ZI_PK_CLASS_ATTACH, ZI_PK_ATTACH_KEEP_PREPARED, nullptr), ZI_ST_OK);
    core.raw(ZI_PK_OP_RAW_PRIVATE, "1234", &rc);
    EXPECT_NE(methodName(core, 0), "NA");
}

TEST(RsaNumbers, BlocksAreLeftPaddedToTheModulusLength) {
    MpbFixture f;
    struct Row {
        const char* hex;
        std::uint32_t k;
        const char* block;  // null: refused
    };
    for (const Row& row : {Row{"102", 4, "00000102"}, Row{"102", 2, "0102"}, Row{"102", 1, nullptr},
                           Row{"0", 3, "000000"}, Row{"ff00000000000000aa", 10, "00ff00000000000000aa"}}) {
        Bytes out(row.k, 0xEE);
        const ZiStatus rc = zi_rsa_number_to_block(out.data(), row.k, f.number(row.hex), f.ctx());
        if (row.block == nullptr) {
            EXPECT_EQ(rc, ZiStatus{10021}) << row.hex;
        } else {
            EXPECT_EQ(rc, ZI_ST_OK);
            EXPECT_EQ(toHex(out), row.block);
        }
    }
}

// ---- blinding ------------------------------------------------------------------------------------

std::int32_t blindingSettings(TestChain& chain) {
    std::int32_t settings = -1;
    EXPECT_EQ(chain.head()->method->getInfo(chain.head(), ZI_PK_CLASS_RSA_BLINDING, ZI_RSA_BLINDING_SETTINGS,
                                            &settings),
              ZI_ST_OK);
    return settings;
}

TEST(RsaBlinding, OnOffAndAbsentAgree) {
    for (int primes : {2, 3}) {
        const RsaKeyHex key = pythonRsaKeys(1536, primes, 1)[0];
        MpbFixture f;
        SeededRandom random(f.ledger().get(), 9);
        TestChain bare(f.ledger().get(), {zi_pk_rsa_core_private_method()});
        TestChain on(f.ledger().get(), {zi_pk_rsa_blinding_method(), zi_pk_rsa_core_private_method()});
        TestChain off(f.ledger().get(), {zi_pk_rsa_blinding_method(), zi_pk_rsa_core_private_method()});
        for (TestChain* chain : {&bare, &on, &off}) setKey(*chain, key);
        ASSERT_EQ(on.setPointer(ZI_PK_CLASS_ATTACH, ZI_PK_ATTACH_RANDOM, random.get()), ZI_ST_OK);
        ASSERT_EQ(off.setPointer(ZI_PK_CLASS_ATTACH, ZI_PK_ATTACH_RANDOM, random.get()), ZI_ST_OK);
        ASSERT_EQ(on.setInt(ZI_PK_CLASS_RSA_BLINDING, ZI_RSA_BLINDING_SETTINGS, ZI_RSA_BLINDING_ON), ZI_ST_OK);
        ASSERT_EQ(off.setInt(ZI_PK_CLASS_RSA_BLINDING, ZI_RSA_BLINDING_SETTINGS, 0), ZI_ST_OK);
        const auto xs = randomBelow(key.n, 6, 40 + primes);
        const auto expected = powers(xs, key.d, key.n);
        for (std::size_t i = 0; i < xs.size(); ++i) {
            ZiStatus rc;
            EXPECT_EQ(bare.raw(ZI_PK_OP_RAW_PRIVATE, xs[i], &rc), expected[i]);
            EXPECT_EQ(on.raw(ZI_PK_OP_RAW_PRIVATE, xs[i], &rc), expected[i]) << "blinded, operation " << i;
            EXPECT_EQ(rc, ZI_ST_OK);
            EXPECT_EQ(off.raw(ZI_PK_OP_RAW_PRIVATE, xs[i], &rc), expected[i]);
            EXPECT_EQ(rc, ZI_ST_OK);
        }
        EXPECT_EQ(blindingSettings(on), ZI_RSA_BLINDING_ON | ZI_RSA_BLINDING_LAST_BLINDED);
        // A key that asks for no blinding is blinded all the same.
        EXPECT_EQ(blindingSettings(off), ZI_RSA_BLINDING_LAST_BLINDED);
    }
}

TEST(RsaBlinding, ConfiguredValueAndRefusals) {
    const RsaKeyHex key = pythonRsaKeys(1024, 2, 1)[0];
    MpbFixture f;
    ZiStatus rc;
    const std::string x = "123456789abcdef";
    const std::string expected = powers({x}, key.d, key.n)[0];
    {
        TestChain chain(f.ledger().get(), {zi_pk_rsa_blinding_method(), zi_pk_rsa_core_private_method()});
        setKey(chain, key);
        chain.raw(ZI_PK_OP_RAW_PRIVATE, x, &rc);
        EXPECT_EQ(rc, ZiStatus{10016}) << "no random and no configured value";
        // With a configured value r, the value A held after preparation is r^e mod n.
        ASSERT_EQ(chain.setHex(ZI_PK_CLASS_RSA_BLINDING, ZI_RSA_BLINDING_VALUE, "1d"), ZI_ST_OK);
        EXPECT_EQ(chain.raw(ZI_PK_OP_RAW_PRIVATE, x, &rc), expected);
        EXPECT_EQ(rc, ZI_ST_OK);
        // After one operation A was squared: (29^e)^2 mod n.
        EXPECT_EQ(chain.getHex(ZI_PK_CLASS_RSA_BLINDING, ZI_RSA_BLINDING_VALUE, &rc),
                  python("pow(29, 2 * a, b)", {{key.e, key.n}})[0]);
        EXPECT_EQ(chain.raw(ZI_PK_OP_RAW_PRIVATE, x, &rc), expected) << "the second operation";
    }
    {
        TestChain chain(f.ledger().get(), {zi_pk_rsa_blinding_method(), zi_pk_rsa_core_private_method()});
        setKey(chain, key);
        ASSERT_EQ(chain.setHex(ZI_PK_CLASS_RSA_KEY, ZI_RSA_ITEM_PUBLIC_EXPONENT, ""), ZI_ST_OK);
        ASSERT_EQ(chain.setHex(ZI_PK_CLASS_RSA_BLINDING, ZI_RSA_BLINDING_VALUE, "1d"), ZI_ST_OK);
        chain.raw(ZI_PK_OP_RAW_PRIVATE, x, &rc);
        EXPECT_EQ(rc, ZiStatus{10042}) << "blinding needs e";
        // A private-key encryption (the raw apply code) is blinded as well.
        TestChain encrypt(f.ledger().get(), {zi_pk_rsa_blinding_method(), zi_pk_rsa_core_private_method()});
        setKey(encrypt, key);
        ASSERT_EQ(encrypt.setHex(ZI_PK_CLASS_RSA_BLINDING, ZI_RSA_BLINDING_VALUE, "1d"), ZI_ST_OK);
        EXPECT_EQ(encrypt.raw(ZI_PK_OP_RAW_PUBLIC, x, &rc), expected);
        EXPECT_EQ(rc, ZI_ST_OK);
        EXPECT_EQ(blindingSettings(encrypt), ZI_RSA_BLINDING_ON | ZI_RSA_BLINDING_LAST_BLINDED);
    }
}

// An operation object hands the chain every number again after a change of its settings: what
// the nodes prepared for them (the contexts, A and B) stays, and A goes on being squared;
// another key, or another configured value, is prepared afresh.
TEST(RsaBlinding, NumbersGivenAgainUnchangedKeepWhatWasPrepared) {
    const std::vector<RsaKeyHex> keys = pythonRsaKeys(1024, 2, 2);
    const RsaKeyHex& key = keys[0];
    const RsaKeyHex& other = keys[1];
    MpbFixture f;
    ZiStatus rc;
    const std::string x = "123456789abcdef";
    TestChain chain(f.ledger().get(), {zi_pk_rsa_blinding_method(), zi_pk_rsa_core_private_method()});
    setKey(chain, key);
    ASSERT_EQ(chain.setHex(ZI_PK_CLASS_RSA_BLINDING, ZI_RSA_BLINDING_VALUE, "1d"), ZI_ST_OK);
    EXPECT_EQ(chain.raw(ZI_PK_OP_RAW_PRIVATE, x, &rc), powers({x}, key.d, key.n)[0]);
    ASSERT_EQ(rc, ZI_ST_OK);

    setKey(chain, key);
    ASSERT_EQ(chain.setHex(ZI_PK_CLASS_RSA_BLINDING, ZI_RSA_BLINDING_VALUE, "1d"), ZI_ST_OK);
    EXPECT_EQ(chain.getHex(ZI_PK_CLASS_RSA_BLINDING, ZI_RSA_BLINDING_VALUE, &rc),
              python("pow(29, 2 * a, b)", {{key.e, key.n}})[0])
        << "A as the first operation left it";
    EXPECT_EQ(chain.raw(ZI_PK_OP_RAW_PRIVATE, x, &rc), powers({x}, key.d, key.n)[0]);
    EXPECT_EQ(chain.getHex(ZI_PK_CLASS_RSA_BLINDING, ZI_RSA_BLINDING_VALUE, &rc),
              python("pow(29, 4 * a, b)", {{key.e, key.n}})[0])
        << "squared once more, not drawn again";

    setKey(chain, other);
    EXPECT_EQ(chain.raw(ZI_PK_OP_RAW_PRIVATE, x, &rc), powers({x}, other.d, other.n)[0]) << "another key";
    EXPECT_EQ(rc, ZI_ST_OK);
    EXPECT_EQ(chain.getHex(ZI_PK_CLASS_RSA_BLINDING, ZI_RSA_BLINDING_VALUE, &rc),
              python("pow(29, 2 * a, b)", {{other.e, other.n}})[0]);

    ASSERT_EQ(chain.setHex(ZI_PK_CLASS_RSA_BLINDING, ZI_RSA_BLINDING_VALUE, "1f"), ZI_ST_OK);
    EXPECT_EQ(chain.raw(ZI_PK_OP_RAW_PRIVATE, x, &rc), powers({x}, other.d, other.n)[0]);
    EXPECT_EQ(chain.getHex(ZI_PK_CLASS_RSA_BLINDING, ZI_RSA_BLINDING_VALUE, &rc),
              python("pow(31, 2 * a, b)", {{other.e, other.n}})[0])
        << "another configured value";
}

}  // namespace
}  // namespace zel::test
