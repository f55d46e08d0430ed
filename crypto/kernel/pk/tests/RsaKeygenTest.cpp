// The three RSA key-generation nodes: generated keys pass `openssl pkey -check` and Python's
// RSAPrivateNumbers(...).private_key() (three-prime keys: openssl on their multi-prime
// encoding and sympy on their numbers); X9.31 generation reproduces the CAVP file
// KeyGenRSA.rsp when its random gives xp1, xp2, Xp, xq1, xq2, Xq in the node's draw order.

#include "PkTestSupport.h"

#include "harness/Process.h"
#include "harness/TempDir.h"
#include "harness/Vectors.h"
#include "kernel/pk/rsa_nodes.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

namespace zel::test {
namespace {

std::string hexNumber(int value) {
    std::ostringstream hex;
    hex << std::hex << value;
    return hex.str();
}

struct Generated {
    std::string n, e, d;
    std::vector<std::string> primes, exponents, coefficients;
};

Generated readKey(TestChain& chain, int primes) {
    Generated key;
    ZiStatus rc;
    key.n = chain.getHex(ZI_PK_CLASS_RSA_KEY, ZI_RSA_ITEM_MODULUS, &rc);
    EXPECT_EQ(rc, ZI_ST_OK);
    key.e = chain.getHex(ZI_PK_CLASS_RSA_KEY, ZI_RSA_ITEM_PUBLIC_EXPONENT, &rc);
    key.d = chain.getHex(ZI_PK_CLASS_RSA_KEY, ZI_RSA_ITEM_PRIVATE_EXPONENT, &rc);
    for (int i = 0; i < primes; ++i) {
        key.primes.push_back(chain.getHex(ZI_PK_CLASS_RSA_KEY, zi_rsa_item_prime(i), &rc));
        EXPECT_EQ(rc, ZI_ST_OK);
        key.exponents.push_back(chain.getHex(ZI_PK_CLASS_RSA_KEY, zi_rsa_item_exponent(i), &rc));
        if (i > 0) key.coefficients.push_back(chain.getHex(ZI_PK_CLASS_RSA_KEY, zi_rsa_item_coefficient(i), &rc));
    }
    return key;
}

// Python checks the key and writes its PKCS #1 PEM (multi-prime with OtherPrimeInfos); the
// answer is "ok" or the reason.
const char* kCheckScript = R"(
import sys, base64, sympy
from pyasn1.type import univ
from pyasn1.codec.der import encoder
from cryptography.hazmat.primitives.asymmetric import rsa
v = [int(t, 16) for t in sys.stdin.read().split()]
n, e, d, k = v[0], v[1], v[2], v[3]
ps, es, cs = v[4:4 + k], v[4 + k:4 + 2 * k], v[4 + 2 * k:]
prod = 1
for p in ps:
    assert sympy.isprime(p), 'a prime is not prime'
    prod *= p
assert prod == n, 'n is not the product of the primes'
assert all(es[i] == d % (ps[i] - 1) for i in range(k)), 'a prime exponent is wrong'
acc = ps[0]
for i in range(1, k):
    assert cs[i - 1] == pow(acc, -1, ps[i]), 'a coefficient is wrong'
    acc *= ps[i]
if k == 2:
    # PKCS #1 numbering: p = the second prime, q = the first, iqmp = q^-1 mod p.
    key = rsa.RSAPrivateNumbers(p=ps[1], q=ps[0], d=d, dmp1=es[1], dmq1=es[0], iqmp=cs[0],
                                public_numbers=rsa.RSAPublicNumbers(e, n)).private_key()
    assert key.key_size == n.bit_length()
seq = univ.Sequence()
fields = [1 if k > 2 else 0, n, e, d, ps[1], ps[0], es[1], es[0], cs[0]]
for i, f in enumerate(fields):
    seq.setComponentByPosition(i, univ.Integer(f))
if k > 2:
    others = univ.SequenceOf(componentType=univ.Sequence())
    for i in range(2, k):
        info = univ.Sequence()
        for j, f in enumerate((ps[i], es[i], cs[i - 1])):
            info.setComponentByPosition(j, univ.Integer(f))
        others.setComponentByPosition(i - 2, info)
    seq.setComponentByPosition(9, others)
der = base64.encodebytes(encoder.encode(seq)).decode()
print('-----BEGIN RSA PRIVATE KEY-----\n' + der + '-----END RSA PRIVATE KEY-----')
)";

void checkWithOracles(const Generated& key, int bits) {
    std::string input = key.n + " " + key.e + " " + key.d + " " + std::to_string(key.primes.size());
    for (const auto& v : key.primes) input += " " + v;
    for (const auto& v : key.exponents) input += " " + v;
    for (const auto& v : key.coefficients) input += " " + v;
    const std::string pem = runPython(kCheckScript, input);
    TempDir dir;
    writeFile(dir / "key.pem", pem);
    const std::string verdict = runOpenssl({"pkey", "-in", (dir / "key.pem").string(), "-check", "-noout"});
    EXPECT_NE(verdict.find("valid"), std::string::npos) << verdict;
    // Two primes with their top two bits set make a modulus of the full length; three such
    // primes need not (their product may be one bit short), as the generation is specified.
    if (key.primes.size() == 2) {
        EXPECT_EQ(python("a.bit_length()", {{key.n}})[0], hexNumber(bits)) << "the modulus has the bits asked for";
    }
}

struct Fixture {
    MpbFixture f;
    SeededRandom random{f.ledger().get(), 2026};
};

TEST(RsaKeygen, MultiPrimeKeysPassOpensslAndPython) {
    struct Case {
        int bits, primes;
    };
    for (const Case c : {Case{1024, 2}, Case{2048, 2}, Case{1536, 3}, Case{2048, 3}}) {
        Fixture x;
        TestChain chain(x.f.ledger().get(), {zi_pk_rsa_keygen_method()});
        ASSERT_EQ(chain.setPointer(ZI_PK_CLASS_ATTACH, ZI_PK_ATTACH_RANDOM, x.random.get()), ZI_ST_OK);
        ASSERT_EQ(chain.setInt(ZI_PK_CLASS_RSA_KEYGEN, ZI_RSA_KEYGEN_PRIMES, c.primes), ZI_ST_OK);
        ASSERT_EQ(chain.setInt(ZI_PK_CLASS_RSA_KEYGEN, ZI_RSA_KEYGEN_BITS, c.bits), ZI_ST_OK);
        ASSERT_EQ(zi_pk_chain_generate_key(chain.head()), ZI_ST_OK);
        const Generated key = readKey(chain, c.primes);
        EXPECT_EQ(key.e, "10001");
        SCOPED_TRACE(std::to_string(c.bits) + " bits, " + std::to_string(c.primes) + " primes");
        checkWithOracles(key, c.bits);
        ZiStatus rc;
        chain.getHex(ZI_PK_CLASS_RSA_KEY, zi_rsa_item_coefficient(0), &rc);
        EXPECT_EQ(rc, ZiStatus{1}) << "the first prime has no coefficient";
        chain.getHex(ZI_PK_CLASS_RSA_KEY, zi_rsa_item_prime(c.primes), &rc);
        EXPECT_EQ(rc, ZiStatus{1}) << "beyond the primes";
    }
}

TEST(RsaKeygen, X931AndFips186KeysPassOpensslAndPython) {
    for (const Z_PK_METHOD* method : {zi_pk_rsa_keygen_x931_method(), zi_pk_rsa_keygen_fips186_3_method()}) {
        for (int bits : {1024, 2048}) {
            Fixture x;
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
            EXPECT_EQ(facts[0], "1 1");
        }
    }
}

TEST(RsaKeygen, Fips186AuxiliaryLengths) {
    EXPECT_EQ(zi_rsa_fips186_3_aux_bits(1024), 101);
    EXPECT_EQ(zi_rsa_fips186_3_aux_bits(2048), 141);
    EXPECT_EQ(zi_rsa_fips186_3_aux_bits(3072), 173);
}

TEST(RsaKeygen, X931ReproducesTheCavpKeyGenerationFile) {
    const auto records = loadVectors("asymmetric/RSA/FIPS_186-2/KeyGenRSA.rsp");
    std::map<std::string, int> perSize;
    int checked = 0;
    for (const auto& record : records) {
        if (!record.has("xp1") || !record.has("d")) continue;
        const std::string size = record.section;  // "mod = 1024"
        const int bits = std::stoi(size.substr(size.find('=') + 1));
        // Two cases of each size keep the run short; every size is covered.
        if (++perSize[size] > 2) continue;
        Fixture x;
        for (const char* key : {"xp1", "xp2", "Xp", "xq1", "xq2", "Xq"}) x.random.script(record.bytes(key));
        TestChain chain(x.f.ledger().get(), {zi_pk_rsa_keygen_x931_method()});
        ASSERT_EQ(chain.setPointer(ZI_PK_CLASS_ATTACH, ZI_PK_ATTACH_RANDOM, x.random.get()), ZI_ST_OK);
        ASSERT_EQ(chain.setInt(ZI_PK_CLASS_RSA_KEYGEN, ZI_RSA_KEYGEN_BITS, bits), ZI_ST_OK);
        ASSERT_EQ(chain.setHex(ZI_PK_CLASS_RSA_KEY, 0, ""), ZI_ST_OK) << "unknown classes pass";
        const Bytes e = record.bytes("e");
        ASSERT_EQ(chain.setHex(ZI_PK_CLASS_RSA_KEYGEN, ZI_RSA_KEYGEN_EXPONENT, toHex(e)), ZI_ST_OK);
        ASSERT_EQ(zi_pk_chain_generate_key(chain.head()), ZI_ST_OK) << "line " << record.line;
        EXPECT_EQ(x.random.scriptedLeft(), 0u);
        const Generated key = readKey(chain, 2);
        auto trim = [](std::string hex) {
            while (hex.size() > 1 && hex[0] == '0') hex.erase(0, 1);
            return hex;
        };
        EXPECT_EQ(key.primes[1], trim(record.text("p"))) << "line " << record.line;
        EXPECT_EQ(key.primes[0], trim(record.text("q"))) << "line " << record.line;
        EXPECT_EQ(key.n, trim(record.text("n"))) << "line " << record.line;
        EXPECT_EQ(key.d, trim(record.text("d"))) << "line " << record.line;
        ++checked;
    }
    EXPECT_GE(perSize.size(), 4u);
    EXPECT_GE(checked, 8);
}

ZiStatus stopAtSecondPrime(Z_PROGRESS_CB* record, std::int32_t phase, std::int32_t counter, std::int32_t) {
    auto* calls = static_cast<std::vector<std::pair<int, int>>*>(record->user);
    if (phase == 3) calls->emplace_back(phase, counter);
    return phase == 3 && counter == 2 ? ZiStatus{4242} : ZI_ST_OK;
}

TEST(RsaKeygen, RefusalsAndTheProgressCallback) {
    Fixture x;
    {
        TestChain chain(x.f.ledger().get(), {zi_pk_rsa_keygen_method()});
        ASSERT_EQ(chain.setInt(ZI_PK_CLASS_RSA_KEYGEN, ZI_RSA_KEYGEN_BITS, 1024), ZI_ST_OK);
        EXPECT_EQ(zi_pk_chain_generate_key(chain.head()), ZiStatus{10017}) << "no prime count";
        ASSERT_EQ(chain.setInt(ZI_PK_CLASS_RSA_KEYGEN, ZI_RSA_KEYGEN_PRIMES, 17), ZI_ST_OK);
        EXPECT_EQ(zi_pk_chain_generate_key(chain.head()), ZiStatus{10017}) << "more primes than a key holds";
        ASSERT_EQ(chain.setInt(ZI_PK_CLASS_RSA_KEYGEN, ZI_RSA_KEYGEN_PRIMES, 2), ZI_ST_OK);
        EXPECT_EQ(zi_pk_chain_generate_key(chain.head()), ZiStatus{10016}) << "no random";
        ASSERT_EQ(chain.setPointer(ZI_PK_CLASS_ATTACH, ZI_PK_ATTACH_RANDOM, x.random.get()), ZI_ST_OK);
        ASSERT_EQ(chain.setHex(ZI_PK_CLASS_RSA_KEYGEN, ZI_RSA_KEYGEN_EXPONENT, "010000"), ZI_ST_OK);
        EXPECT_EQ(zi_pk_chain_generate_key(chain.head()), ZiStatus{10017}) << "an even exponent";
        ASSERT_EQ(chain.setHex(ZI_PK_CLASS_RSA_KEYGEN, ZI_RSA_KEYGEN_EXPONENT, "03"), ZI_ST_OK);
        std::uint8_t none = 0;
        EXPECT_EQ(chain.head()->method->operate(chain.head(), &none, 0x8040), ZiStatus{10021});
        std::vector<std::pair<int, int>> calls;
        Z_PROGRESS_CB progress{&calls, stopAtSecondPrime};
        ASSERT_EQ(chain.setPointer(ZI_PK_CLASS_ATTACH, ZI_PK_ATTACH_PROGRESS, &progress), ZI_ST_OK);
        ASSERT_EQ(chain.setInt(ZI_PK_CLASS_RSA_KEYGEN, ZI_RSA_KEYGEN_PRIMES, 3), ZI_ST_OK);
        EXPECT_EQ(zi_pk_chain_generate_key(chain.head()), ZiStatus{4242});
        EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{3, 1}, {3, 2}}));
        ASSERT_EQ(chain.setPointer(ZI_PK_CLASS_ATTACH, ZI_PK_ATTACH_PROGRESS, nullptr), ZI_ST_OK);
        ASSERT_EQ(zi_pk_chain_generate_key(chain.head()), ZI_ST_OK) << "a stopped generation can run again";
        ZiStatus rc;
        EXPECT_EQ(chain.getHex(ZI_PK_CLASS_RSA_KEY, ZI_RSA_ITEM_PUBLIC_EXPONENT, &rc), "3");
    }
    {
        TestChain chain(x.f.ledger().get(), {zi_pk_rsa_keygen_x931_method()});
        ASSERT_EQ(chain.setPointer(ZI_PK_CLASS_ATTACH, ZI_PK_ATTACH_RANDOM, x.random.get()), ZI_ST_OK);
        ASSERT_EQ(chain.setInt(ZI_PK_CLASS_RSA_KEYGEN, ZI_RSA_KEYGEN_BITS, 512), ZI_ST_OK);
        EXPECT_EQ(zi_pk_chain_generate_key(chain.head()), ZiStatus{10017}) << "too short for its auxiliary primes";
        ZiStatus rc;
        chain.getHex(ZI_PK_CLASS_RSA_KEY, 21, &rc);
        EXPECT_EQ(rc, ZiStatus{1});
    }
}

}  // namespace
}  // namespace zel::test
