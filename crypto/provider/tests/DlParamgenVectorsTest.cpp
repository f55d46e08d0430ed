// The DSA and DH parameter-generation objects against outside oracles: the CAVP files of
// FIPS 186-2 and 186-3 (seeds reproduce p, q, the counter and the generator; the files'
// validation verdicts), and freshly generated parameters checked by the openssl command and
// by Python's cryptography (loaded as DSA or DH parameters, keys made and used on them).

#include "DlTestSupport.h"
#include "ParamgenFixture.h"

#include "harness/Process.h"
#include "harness/TempDir.h"

#include <set>
#include <string>

namespace {

using namespace ops_test;
using zel::test::canonicalHex;
using zel::test::DsaCase;
using zel::test::loadDsaCases;
using zel::test::sectionValue;

// The toolkit's digest algorithm named in a CAVP section ("SHA-224" ...).
std::int32_t digestAlgorithm(const std::string& section) {
    const std::pair<const char*, std::int32_t> names[] = {{"SHA-1", Z_ALG_SHA1},     {"SHA-224", Z_ALG_SHA224},
                                                          {"SHA-256", Z_ALG_SHA256}, {"SHA-384", Z_ALG_SHA384},
                                                          {"SHA-512", Z_ALG_SHA512}};
    for (const auto& [name, id] : names) {
        if (section.find(name) != std::string::npos) return id;
    }
    return 0;
}

// The first case of each section up to 2048 bits: every digest and size pair the quick run
// can afford (the kernel's slow tests take every case).
bool firstOfSection(const DsaCase& c, std::set<std::string>& seen) {
    return sectionValue(c.section, "L") <= 2048 && seen.insert(c.section).second;
}

class DlParamgenVectors : public ParamgenObjects {
protected:
    // A FIPS 186-3 object for the section's sizes and digest, with the seed (and index).
    Z_CR* fips186_3For(const DsaCase& c, const std::string& seed, int index) {
        Z_CR* object = generator(Z_ALG_DSA_FIPS186_3_PARAMETER_GENERATION);
        EXPECT_EQ(setInt(object, ZI_DSA_PARAMGEN_OP_L, sectionValue(c.section, "L")), 0);
        EXPECT_EQ(setInt(object, ZI_DSA_PARAMGEN_OP_N, sectionValue(c.section, "N")), 0);
        EXPECT_EQ(Z_CR_set_info(object, ZI_DSA_PARAMGEN_OP_DIGEST_OBJECT, digestObject(digestAlgorithm(c.section))), 0);
        EXPECT_EQ(setBytes(object, ZI_DSA_PARAMGEN_OP_SEED, zel::test::fromHex(seed)), 0);
        if (index >= 0) {
            EXPECT_EQ(setInt(object, ZI_DSA_PARAMGEN_OP_INDEX, index), 0);
        }
        return object;
    }
};

// A.1.1.2: the seed reproduces q, p and the counter; the key carries the seed back, and the
// object's own verification accepts what it made.
TEST_F(DlParamgenVectors, Fips186_3SeedsReproducePQAndCounter) {
    int run = 0;
    std::set<std::string> sections;
    for (const DsaCase& c : loadDsaCases("asymmetric/DSA/FIPS_186-3/PQGGen.txt")) {
        if (c.part != "A.1.1.2" || !firstOfSection(c, sections)) continue;
        SCOPED_TRACE(c.section);
        Z_CR* object = fips186_3For(c, c.at("domain_parameter_seed"), -1);
        Z_PKEY* key = newKey(Z_PKEY_DSA_PARAMS);
        ASSERT_EQ(zi_paramgen_generate(object, key), 0);
        EXPECT_EQ(number(key, ZI_DSA_KEY_Q), canonicalHex(c.at("Q")));
        EXPECT_EQ(number(key, ZI_DSA_KEY_P), canonicalHex(c.at("P")));
        EXPECT_EQ(integer(key, ZI_DSA_KEY_COUNTER), std::stoi(c.at("counter")));
        EXPECT_EQ(bytes(key, ZI_DSA_KEY_SEED), zel::test::fromHex(c.at("domain_parameter_seed")));
        std::int32_t result = -1;
        ASSERT_EQ(zi_paramgen_verify(object, key, &result), 0);
        EXPECT_EQ(result, 0);
        ++run;
    }
    EXPECT_EQ(run, 12);
}

// A.2.3: the seed of p and q with the file's index gives the file's canonical g.
TEST_F(DlParamgenVectors, Fips186_3CanonicalGeneratorFromSeedAndIndex) {
    int run = 0;
    std::set<std::string> sections;
    for (const DsaCase& c : loadDsaCases("asymmetric/DSA/FIPS_186-3/PQGGen.txt")) {
        if (c.part != "A.2.3" || !c.has("domain_parameter_seed") || !firstOfSection(c, sections)) continue;
        SCOPED_TRACE(c.section + " index " + c.at("index"));
        Z_CR* object = fips186_3For(c, c.at("domain_parameter_seed"), std::stoi(c.at("index"), nullptr, 16));
        Z_PKEY* key = newKey(Z_PKEY_DSA_PARAMS);
        ASSERT_EQ(zi_paramgen_generate(object, key), 0);
        EXPECT_EQ(number(key, ZI_DSA_KEY_P), canonicalHex(c.at("P")));
        EXPECT_EQ(number(key, ZI_DSA_KEY_Q), canonicalHex(c.at("Q")));
        EXPECT_EQ(number(key, ZI_DSA_KEY_G), canonicalHex(c.at("G")));
        EXPECT_EQ(integer(key, ZI_DSA_KEY_INDEX), std::stoi(c.at("index"), nullptr, 16));
        ++run;
    }
    EXPECT_GT(run, 0);
}

// A.1.1.3: the object's verification of a key made from the file's numbers agrees with the
// file's verdict (the 1024-bit cases mix passes with every kind of failure).
TEST_F(DlParamgenVectors, Fips186_3ValidationAgreesWithTheFile) {
    int passes = 0, failures = 0;
    for (const DsaCase& c : loadDsaCases("asymmetric/DSA/FIPS_186-3/PQGVer.rsp")) {
        if (c.part != "A.1.1.3" || sectionValue(c.section, "L") != 1024) continue;
        SCOPED_TRACE(c.section + " " + c.at("Result"));
        Z_CR* object = generator(Z_ALG_DSA_FIPS186_3_PARAMETER_GENERATION);
        ASSERT_EQ(Z_CR_set_info(object, ZI_DSA_PARAMGEN_OP_DIGEST_OBJECT, digestObject(digestAlgorithm(c.section))), 0);
        Z_PKEY* key = newKey(Z_PKEY_DSA_PARAMS);
        setNumber(key, ZI_DSA_KEY_P, c.at("P"));
        setNumber(key, ZI_DSA_KEY_Q, c.at("Q"));
        setNumber(key, ZI_DSA_KEY_SEED, c.at("Seed"));
        setInteger(key, ZI_DSA_KEY_COUNTER, std::stoi(c.at("c")));
        std::int32_t result = -1;
        ASSERT_EQ(zi_paramgen_verify(object, key, &result), 0);
        const bool pass = c.at("Result")[0] == 'P';
        EXPECT_EQ(result, pass ? 0 : Z_ERR_FAILED);
        ++(pass ? passes : failures);
    }
    EXPECT_GT(passes, 0);
    EXPECT_GT(failures, 0);
}

// FIPS 186-2: the file's seed gives its p, q, g, h and counter through DSA_PARAMETER_GENERATION.
TEST_F(DlParamgenVectors, Fips186_2SeedsReproduceTheFile) {
    int run = 0;
    for (const DsaCase& c : loadDsaCases("asymmetric/DSA/FIPS_186-2/PQGGen.txt")) {
        if (!c.has("Seed")) continue;
        Z_CR* object = generator(Z_ALG_DSA_PARAMETER_GENERATION);
        ASSERT_EQ(setInt(object, ZI_DSA_PARAMGEN_OP_L, 1024), 0);
        ASSERT_EQ(setBytes(object, ZI_DSA_PARAMGEN_OP_SEED, zel::test::fromHex(c.at("Seed"))), 0);
        Z_PKEY* key = newKey(Z_PKEY_DSA_PARAMS);
        ASSERT_EQ(zi_paramgen_generate(object, key), 0);
        EXPECT_EQ(number(key, ZI_DSA_KEY_P), canonicalHex(c.at("P")));
        EXPECT_EQ(number(key, ZI_DSA_KEY_Q), canonicalHex(c.at("Q")));
        EXPECT_EQ(number(key, ZI_DSA_KEY_G), canonicalHex(c.at("G")));
        EXPECT_EQ(number(key, ZI_DSA_KEY_H), canonicalHex(c.at("H")));
        EXPECT_EQ(integer(key, ZI_DSA_KEY_COUNTER), std::stoi(c.at("c")));
        ++run;
    }
    EXPECT_GT(run, 0);
}

// FIPS 186-2 validation looks at p and q only: the file's "G modified" case passes.
TEST_F(DlParamgenVectors, Fips186_2ValidationAgreesWithTheFileOnPAndQ) {
    int run = 0;
    for (const DsaCase& c : loadDsaCases("asymmetric/DSA/FIPS_186-2/PQGVer.rsp")) {
        if (!c.has("Result")) continue;
        SCOPED_TRACE(c.at("Result"));
        Z_CR* object = generator(Z_ALG_DSA_PARAMETER_GENERATION);
        Z_PKEY* key = newKey(Z_PKEY_DSA_PARAMS);
        setNumber(key, ZI_DSA_KEY_P, c.at("P"));
        setNumber(key, ZI_DSA_KEY_Q, c.at("Q"));
        setNumber(key, ZI_DSA_KEY_G, c.at("G"));
        setNumber(key, ZI_DSA_KEY_SEED, c.at("Seed"));
        setInteger(key, ZI_DSA_KEY_COUNTER, std::stoi(c.at("c")));
        std::int32_t result = -1;
        ASSERT_EQ(zi_paramgen_verify(object, key, &result), 0);
        const std::string& verdict = c.at("Result");
        const bool pass = verdict[0] == 'P' || verdict.find("G modified") != std::string::npos;
        EXPECT_EQ(result, pass ? 0 : Z_ERR_FAILED);
        ++run;
    }
    EXPECT_GT(run, 0);
}

// ---- fresh parameters against openssl and Python ---------------------------------------------------

// Python writes the DER of Dss-Parms (SEQUENCE of p, q, g) as PEM, makes a key on the
// parameters and writes it too; openssl then checks both.
const char* const kDsaOracle = R"PY(
import sys
from cryptography.hazmat.primitives.asymmetric import dsa
from cryptography.hazmat.primitives import serialization
import base64
p, q, g = (int(v, 16) for v in sys.argv[1:4])
folder = sys.argv[4]
def der_int(v):
    b = v.to_bytes((v.bit_length() + 8) // 8, 'big')
    return b'\x02' + der_len(len(b)) + b
def der_len(n):
    if n < 128: return bytes([n])
    b = n.to_bytes((n.bit_length() + 7) // 8, 'big')
    return bytes([0x80 | len(b)]) + b
body = der_int(p) + der_int(q) + der_int(g)
der = b'\x30' + der_len(len(body)) + body
text = base64.encodebytes(der).decode().replace('\n', '')
with open(folder + '/params.pem', 'w') as f:
    f.write('-----BEGIN DSA PARAMETERS-----\n')
    for i in range(0, len(text), 64): f.write(text[i:i+64] + '\n')
    f.write('-----END DSA PARAMETERS-----\n')
assert (p - 1) % q == 0 and pow(g, q, p) == 1 and 1 < g < p
params = dsa.DSAParameterNumbers(p, q, g).parameters()
key = params.generate_private_key()
with open(folder + '/key.pem', 'wb') as f:
    f.write(key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                              serialization.NoEncryption()))
print("bits", params.parameter_numbers().p.bit_length(), params.parameter_numbers().q.bit_length())
)PY";

void expectDsaOracleAccepts(const std::string& p, const std::string& q, const std::string& g, int L, int N) {
    zel::test::TempDir dir;
    const std::string folder = dir.path().string();
    const zel::test::ProcessResult python = zel::test::runProcess(
        {zel::test::kSystemPython, "-c", kDsaOracle, p, q, g, folder});
    ASSERT_EQ(python.exitCode, 0) << python.err;
    EXPECT_EQ(python.out, "bits " + std::to_string(L) + " " + std::to_string(N) + "\n");
    const zel::test::ProcessResult params =
        zel::test::runProcess({"openssl", "pkeyparam", "-in", folder + "/params.pem", "-check", "-noout"});
    EXPECT_EQ(params.exitCode, 0) << params.out << params.err;
    EXPECT_NE(params.out.find("valid"), std::string::npos) << params.out;
    const zel::test::ProcessResult pkey = zel::test::runProcess({"openssl", "pkey", "-in", folder + "/key.pem", "-check", "-noout"});
    EXPECT_EQ(pkey.exitCode, 0) << pkey.out << pkey.err;
    EXPECT_NE(pkey.out.find("valid"), std::string::npos) << pkey.out;
}

TEST_F(DlParamgenVectors, Fips186_3ParametersPassOpensslAndPython) {
    for (auto [L, N] : {std::pair{2048, 256}, std::pair{1024, 160}}) {
        SCOPED_TRACE(std::to_string(L) + "/" + std::to_string(N));
        Z_CR* object = generator(Z_ALG_DSA_FIPS186_3_PARAMETER_GENERATION);
        ASSERT_EQ(setInt(object, ZI_DSA_PARAMGEN_OP_L, L), 0);
        ASSERT_EQ(setInt(object, ZI_DSA_PARAMGEN_OP_N, N), 0);
        Z_PKEY* key = newKey(Z_PKEY_DSA_PARAMS);
        ASSERT_EQ(zi_paramgen_generate(object, key), 0);
        expectDsaOracleAccepts(number(key, ZI_DSA_KEY_P), number(key, ZI_DSA_KEY_Q), number(key, ZI_DSA_KEY_G), L, N);
    }
}

TEST_F(DlParamgenVectors, Fips186_2ParametersPassOpensslAndPython) {
    Z_CR* object = generator(Z_ALG_DSA_PARAMETER_GENERATION);
    ASSERT_EQ(setInt(object, ZI_DSA_PARAMGEN_OP_L, 1024), 0);
    Z_PKEY* key = newKey(Z_PKEY_DSA);
    ASSERT_EQ(zi_paramgen_generate(object, key), 0);
    expectDsaOracleAccepts(number(key, ZI_DSA_KEY_P), number(key, ZI_DSA_KEY_Q), number(key, ZI_DSA_KEY_G), 1024, 160);
}

// Python loads the DH parameters with q, checks the subgroup, agrees a secret between two
// keys made on them and writes the parameters (X9.42, with q) and one key for openssl.
const char* const kDhOracle = R"PY(
import sys
from cryptography.hazmat.primitives.asymmetric import dh
from cryptography.hazmat.primitives import serialization
p, g, q, j = (int(v, 16) for v in sys.argv[1:5])
folder = sys.argv[5]
assert p == j * q + 1 and pow(g, q, p) == 1 and 1 < g < p - 1
params = dh.DHParameterNumbers(p, g, q).parameters()
a, b = params.generate_private_key(), params.generate_private_key()
assert a.exchange(b.public_key()) == b.exchange(a.public_key())
with open(folder + '/x942.pem', 'wb') as f:
    f.write(params.parameter_bytes(serialization.Encoding.PEM, serialization.ParameterFormat.PKCS3))
with open(folder + '/key.pem', 'wb') as f:
    f.write(a.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                            serialization.NoEncryption()))
import sympy
print("prime", int(sympy.isprime(p)), int(sympy.isprime(q)), p.bit_length(), q.bit_length())
)PY";

TEST_F(DlParamgenVectors, DhParametersPassOpensslAndPython) {
    Z_CR* object = generator(Z_ALG_DH_PARAMETER_GENERATION);
    ASSERT_EQ(setInt(object, ZI_DH_PARAMGEN_OP_PRIME_BITS, 2048), 0);
    Z_PKEY* key = newKey(Z_PKEY_DH);
    ASSERT_EQ(zi_paramgen_generate(object, key), 0);
    zel::test::TempDir dir;
    const std::string folder = dir.path().string();
    const zel::test::ProcessResult python =
        zel::test::runProcess({zel::test::kSystemPython, "-c", kDhOracle, number(key, ZI_DH_KEY_P), number(key, ZI_DH_KEY_G),
                               number(key, ZI_DH_KEY_Q), number(key, ZI_DH_KEY_J), folder});
    ASSERT_EQ(python.exitCode, 0) << python.err;
    // The subgroup is as long as the shortest private value a 2048-bit prime calls for.
    EXPECT_EQ(python.out, "prime 1 1 2048 224\n");
    const zel::test::ProcessResult x942 =
        zel::test::runProcess({"openssl", "pkeyparam", "-in", folder + "/x942.pem", "-check", "-noout"});
    EXPECT_EQ(x942.exitCode, 0) << x942.out << x942.err;
    EXPECT_NE(x942.out.find("valid"), std::string::npos) << x942.out;
    const zel::test::ProcessResult dhparam =
        zel::test::runProcess({"openssl", "dhparam", "-in", folder + "/x942.pem", "-check", "-noout"});
    EXPECT_EQ(dhparam.exitCode, 0) << dhparam.out << dhparam.err;
    const zel::test::ProcessResult pkey = zel::test::runProcess({"openssl", "pkey", "-in", folder + "/key.pem", "-check", "-noout"});
    EXPECT_EQ(pkey.exitCode, 0) << pkey.out << pkey.err;
    EXPECT_NE(pkey.out.find("valid"), std::string::npos) << pkey.out;
}

}  // namespace
