// The DSA and Diffie-Hellman crypto objects on the built-in list: DSA signatures of the bare
// scheme and of the five digest pairs both ways against `openssl pkeyutl` on keys the openssl
// command made, the raw form against Python, DSA and DH key generation whose keys openssl and
// Python accept, and DH key agreement equal to Python's exchange.

#include "DlKeyFixture.h"

#include "harness/Process.h"
#include "harness/TempDir.h"
#include "harness/Vectors.h"
#include "kernel/pk/dl_nodes.h"
#include "provider/ops/op_common.h"
#include "provider/ops/pk/dl_op.h"
#include "z_alg.h"

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace ops_test;
using zel::test::fromHex;
using zel::test::runOpenssl;
using zel::test::runPython;
using zel::test::TempDir;
using zel::test::toHex;

constexpr std::int32_t kSign = 0x2, kVerify = 0x4;

// Python's lines of "name hex" pairs.
std::map<std::string, std::string> namedHex(const std::string& text) {
    std::map<std::string, std::string> values;
    std::istringstream in(text);
    std::string name, hex;
    while (in >> name >> hex) values[name] = hex;
    return values;
}

// Even-length hexadecimal for fromHex.
Bytes bytesOfHex(std::string hex) {
    if (hex.size() % 2 != 0) hex = "0" + hex;
    return fromHex(hex);
}

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

class DlObjects : public DlKeys {
protected:
    std::string file(const std::string& name, const Bytes& bytes) {
        const std::string path = (dir.path() / name).string();
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    std::string number(Z_PKEY* key, std::int32_t id) {
        Z_DATA value{};
        EXPECT_EQ(Z_PKEY_get_info(key, id, &value), 0) << id;
        return toHex(value.data, value.length);
    }

    // A DSA key of the openssl command (L, N), as PEM files and as our private and public keys.
    struct DsaPair {
        std::string pem, pub;
        std::map<std::string, std::string> numbers;  // p q g y x
        Z_PKEY* privateKey = nullptr;
        Z_PKEY* publicKey = nullptr;
    };
    DsaPair makeDsaKey(int L, int N) {
        DsaPair pair;
        const std::string name = "dsa" + std::to_string(L) + "_" + std::to_string(N);
        const std::string params = (dir.path() / (name + ".params")).string();
        pair.pem = (dir.path() / (name + ".pem")).string();
        pair.pub = (dir.path() / (name + ".pub")).string();
        runOpenssl({"genpkey", "-genparam", "-algorithm", "DSA", "-pkeyopt", "dsa_paramgen_bits:" + std::to_string(L),
                    "-pkeyopt", "dsa_paramgen_q_bits:" + std::to_string(N), "-out", params});
        runOpenssl({"genpkey", "-paramfile", params, "-out", pair.pem});
        runOpenssl({"pkey", "-in", pair.pem, "-pubout", "-out", pair.pub});
        pair.numbers = namedHex(runPython(
            "from cryptography.hazmat.primitives import serialization\n"
            "k = serialization.load_pem_private_key(open('" + pair.pem + "', 'rb').read(), None)\n"
            "n = k.private_numbers(); d = n.public_numbers.parameter_numbers\n"
            "for name, v in (('p', d.p), ('q', d.q), ('g', d.g), ('y', n.public_numbers.y), ('x', n.x)):\n"
            "    print(name, format(v, 'x'))\n"));
        pair.privateKey = newKey(Z_PKEY_DSA);
        pair.publicKey = newKey(Z_PKEY_DSA);
        const std::pair<const char*, std::int32_t> ids[] = {
            {"p", ZI_DSA_KEY_P}, {"q", ZI_DSA_KEY_Q}, {"g", ZI_DSA_KEY_G}, {"y", ZI_DSA_KEY_Y}};
        for (const auto& [n, id] : ids) {
            setNumber(pair.privateKey, id, pair.numbers.at(n));
            setNumber(pair.publicKey, id, pair.numbers.at(n));
        }
        setNumber(pair.privateKey, ZI_DSA_KEY_X, pair.numbers.at("x"));
        return pair;
    }

    [[nodiscard]] int sign(std::int32_t algorithm, Z_PKEY* key, const Bytes& message, Bytes& signature,
                           std::int32_t raw = 0) {
        Z_CR* signer = make(Z_CR_KIND_SIGNATURE, algorithm, kSign);
        int rc = Z_CR_sign_init(signer, key);
        if (rc == 0 && raw != 0) rc = Z_CR_set_info(signer, ZI_DSA_OP_RAW, &raw);
        if (rc == 0) rc = Z_CR_sign_update(signer, message.data(), static_cast<std::uint32_t>(message.size()));
        std::uint32_t length = 0;
        if (rc == 0) rc = Z_CR_sign_final(signer, nullptr, &length);
        signature.assign(length, 0);
        if (rc == 0) rc = Z_CR_sign_final(signer, signature.data(), &length);
        if (rc == 0) signature.resize(length);
        return rc;
    }
    // The bare scheme signs what it is given: the digest value.
    [[nodiscard]] int signDigest(Z_PKEY* key, const Bytes& digest, Bytes& signature, std::int32_t raw = 0) {
        Z_CR* signer = make(Z_CR_KIND_SIGNATURE, Z_ALG_DSA, kSign);
        int rc = Z_CR_sign_init(signer, key);
        if (rc == 0 && raw != 0) rc = Z_CR_set_info(signer, ZI_DSA_OP_RAW, &raw);
        signature.assign(200, 0);
        std::uint32_t length = static_cast<std::uint32_t>(signature.size());
        if (rc == 0) rc = Z_CR_sign(signer, digest.data(), static_cast<std::uint32_t>(digest.size()), signature.data(), &length);
        if (rc == 0) signature.resize(length);
        return rc;
    }
    // 0 with the result word: 0 valid, 10001 invalid.
    [[nodiscard]] int verify(std::int32_t algorithm, Z_PKEY* key, const Bytes& message, const Bytes& signature,
                             std::int32_t* result) {
        Z_CR* verifier = make(Z_CR_KIND_SIGNATURE, algorithm, kVerify);
        int rc = Z_CR_verify_init(verifier, key);
        if (rc == 0) rc = Z_CR_verify_update(verifier, message.data(), static_cast<std::uint32_t>(message.size()));
        if (rc == 0) rc = Z_CR_verify_final(verifier, signature.data(), static_cast<std::uint32_t>(signature.size()), result);
        return rc;
    }
    [[nodiscard]] int verifyDigest(Z_PKEY* key, const Bytes& digest, const Bytes& signature, std::int32_t* result) {
        Z_CR* verifier = make(Z_CR_KIND_SIGNATURE, Z_ALG_DSA, kVerify);
        int rc = Z_CR_verify_init(verifier, key);
        if (rc == 0) {
            rc = Z_CR_verify(verifier, digest.data(), static_cast<std::uint32_t>(digest.size()), signature.data(),
                             static_cast<std::uint32_t>(signature.size()), result);
        }
        return rc;
    }

    bool opensslVerifies(const std::string& pub, const Bytes& digest, const Bytes& signature) {
        zel::test::ProcessResult r = zel::test::runProcess({"openssl", "pkeyutl", "-verify", "-pubin", "-inkey", pub, "-in",
                                                            file("dg", digest), "-sigfile", file("sig", signature)});
        return r.exitCode == 0 && r.out.find("Verified Successfully") != std::string::npos;
    }

    TempDir dir;
};

struct PairCase {
    std::int32_t algorithm;
    const char* digest;
};
const PairCase kPairs[] = {
    {Z_ALG_SHA1_DSA, "sha1"},     {Z_ALG_SHA224_DSA, "sha224"}, {Z_ALG_SHA256_DSA, "sha256"},
    {Z_ALG_SHA384_DSA, "sha384"}, {Z_ALG_SHA512_DSA, "sha512"},
};

// Each pair signs the message's digest as openssl's DSA signs a digest value (its leftmost
// N bits), on a 2048/256 and a 1024/160 key, both ways.
TEST_F(DlObjects, DigestPairsBothWaysAgainstOpenssl) {
    for (auto [L, N] : {std::pair{2048, 256}, std::pair{1024, 160}}) {
        const DsaPair key = makeDsaKey(L, N);
        const Bytes message = zel::test::randomBytes(300, static_cast<std::uint64_t>(L));
        for (const PairCase& c : kPairs) {
            SCOPED_TRACE(std::string(c.digest) + " L=" + std::to_string(L));
            const Bytes digest = bytesOf(runOpenssl({"dgst", std::string("-") + c.digest, "-binary", "-out", "/dev/stdout",
                                                     file("msg", message)}));
            Bytes signature;
            ASSERT_EQ(sign(c.algorithm, key.privateKey, message, signature), 0);
            EXPECT_EQ(signature[0], 0x30);
            EXPECT_TRUE(opensslVerifies(key.pub, digest, signature));

            const Bytes theirs = bytesOf(runOpenssl({"pkeyutl", "-sign", "-inkey", key.pem, "-in", file("dg2", digest)}));
            std::int32_t result = -1;
            ASSERT_EQ(verify(c.algorithm, key.publicKey, message, theirs, &result), 0);
            EXPECT_EQ(result, 0);
            Bytes other = message;
            other[7] ^= 0x40;
            ASSERT_EQ(verify(c.algorithm, key.publicKey, other, theirs, &result), 0);
            EXPECT_EQ(result, Z_ERR_FAILED);
        }
    }
}

// The bare scheme signs the digest value it is given. Without a digest object signing takes
// the first 20 bytes (min(20, N/8)), so a 32-byte value under a 256-bit q is signed as its
// first 20 bytes: openssl verifies the signature on those, not on all 32. Verification takes
// min(N/8, length) bytes of what it is given, so it checks the 20 bytes, not the 32.
TEST_F(DlObjects, BareSchemeTakesTwentyBytesWithoutADigest) {
    const DsaPair key = makeDsaKey(2048, 256);
    const Bytes digest = zel::test::randomBytes(32, 5);
    const Bytes first20(digest.begin(), digest.begin() + 20);
    Bytes signature;
    ASSERT_EQ(signDigest(key.privateKey, digest, signature), 0);
    EXPECT_TRUE(opensslVerifies(key.pub, first20, signature));
    EXPECT_FALSE(opensslVerifies(key.pub, digest, signature));
    std::int32_t result = -1;
    ASSERT_EQ(verifyDigest(key.publicKey, first20, signature, &result), 0);
    EXPECT_EQ(result, 0);
    ASSERT_EQ(verifyDigest(key.publicKey, digest, signature, &result), 0);
    EXPECT_EQ(result, Z_ERR_FAILED);

    const Bytes theirs = bytesOf(runOpenssl({"pkeyutl", "-sign", "-inkey", key.pem, "-in", file("d20", first20)}));
    ASSERT_EQ(verifyDigest(key.publicKey, first20, theirs, &result), 0);
    EXPECT_EQ(result, 0);
}

// 50001 = 1: r || s, each N/8 bytes, which Python verifies once encoded; the signature
// length the object tells is the DER form's longest (2 N/8 + 8) or, raw, 2 N/8.
TEST_F(DlObjects, RawFormAndSignatureLength) {
    const DsaPair key = makeDsaKey(2048, 256);
    Z_CR* signer = make(Z_CR_KIND_SIGNATURE, Z_ALG_DSA, kSign);
    ASSERT_EQ(Z_CR_sign_init(signer, key.privateKey), 0);
    std::int32_t length = 0;
    ASSERT_EQ(Z_CR_get_info(signer, ZI_DSA_OP_SIGNATURE_LENGTH, &length), 0);
    EXPECT_EQ(length, 72);
    std::int32_t raw = 1;
    ASSERT_EQ(Z_CR_set_info(signer, ZI_DSA_OP_RAW, &raw), 0);
    ASSERT_EQ(Z_CR_get_info(signer, ZI_DSA_OP_SIGNATURE_LENGTH, &length), 0);
    EXPECT_EQ(length, 64);

    const Bytes digest = zel::test::randomBytes(20, 9);
    Bytes signature;
    ASSERT_EQ(signDigest(key.privateKey, digest, signature, 1), 0);
    ASSERT_EQ(signature.size(), 64u);
    const std::string verdict = runPython(
        "from cryptography.hazmat.primitives import serialization, hashes\n"
        "from cryptography.hazmat.primitives.asymmetric import utils\n"
        "k = serialization.load_pem_public_key(open('" + key.pub + "', 'rb').read())\n"
        "s = bytes.fromhex('" + toHex(signature) + "')\n"
        "der = utils.encode_dss_signature(int.from_bytes(s[:32], 'big'), int.from_bytes(s[32:], 'big'))\n"
        "k.verify(der, bytes.fromhex('" + toHex(digest) + "'), utils.Prehashed(hashes.SHA1()))\n"
        "print('ok')\n");
    EXPECT_EQ(verdict, "ok\n");
}

// r = q is out of range: a bad signature told in the result word, as is a DER form with a
// two-byte length.
TEST_F(DlObjects, OutOfRangeAndMalformedSignaturesAreBad) {
    const DsaPair key = makeDsaKey(1024, 160);
    const Bytes digest = zel::test::randomBytes(20, 3);
    const Bytes q = bytesOfHex(key.numbers.at("q"));
    Bytes rIsQ = {0x30, 0};
    rIsQ.push_back(0x02);
    const bool pad = (q[0] & 0x80) != 0;
    rIsQ.push_back(static_cast<std::uint8_t>(q.size() + (pad ? 1 : 0)));
    if (pad) rIsQ.push_back(0);
    rIsQ.insert(rIsQ.end(), q.begin(), q.end());
    rIsQ.insert(rIsQ.end(), {0x02, 0x01, 0x01});
    rIsQ[1] = static_cast<std::uint8_t>(rIsQ.size() - 2);
    std::int32_t result = -1;
    ASSERT_EQ(verifyDigest(key.publicKey, digest, rIsQ, &result), 0);
    EXPECT_EQ(result, Z_ERR_FAILED);

    Bytes signature;
    ASSERT_EQ(signDigest(key.privateKey, digest, signature), 0);
    Bytes longForm = {0x30, 0x81};
    longForm.insert(longForm.end(), signature.begin() + 1, signature.end());
    ASSERT_EQ(verifyDigest(key.publicKey, digest, longForm, &result), 0);
    EXPECT_EQ(result, Z_ERR_FAILED);
    ASSERT_EQ(verifyDigest(key.publicKey, digest, signature, &result), 0);
    EXPECT_EQ(result, 0);
}

// A key without x initialises a signer (what is missing shows when it signs) but cannot sign.
TEST_F(DlObjects, SigningWithAPublicKeyFails) {
    const DsaPair key = makeDsaKey(1024, 160);
    const Bytes digest = zel::test::randomBytes(20, 4);
    Bytes signature;
    EXPECT_NE(signDigest(key.publicKey, digest, signature), 0);
}

// DSA key generation on a domain taken from a key: y = g^x mod p with 0 < x < q - 1 (Python),
// openssl's key check passes, openssl verifies what the new key signs; every generation
// gives a new pair; with the self-test on, generation still succeeds.
TEST_F(DlObjects, DsaKeyGenerationGivesKeysOpensslAccepts) {
    const DsaPair domain = makeDsaKey(2048, 224);
    Z_CR* generator = make(Z_CR_KIND_KEYGEN, Z_ALG_DSA_KEY_GENERATION);
    ASSERT_EQ(Z_CR_keygen_init(generator), 0);
    ASSERT_EQ(Z_CR_set_info(generator, ZI_DSA_OP_PARAMETERS_KEY, domain.publicKey), 0);
    std::int32_t on = 1;
    ASSERT_EQ(Z_CR_set_info(generator, ZI_DSA_OP_SELF_TEST, &on), 0);
    Z_PKEY* first = newKey(Z_PKEY_DSA);
    Z_PKEY* second = newKey(Z_PKEY_DSA);
    ASSERT_EQ(Z_CR_keygen(generator, first), 0);
    ASSERT_EQ(Z_CR_keygen(generator, second), 0);
    EXPECT_NE(number(first, ZI_DSA_KEY_X), number(second, ZI_DSA_KEY_X));
    EXPECT_EQ(number(first, ZI_DSA_KEY_P), toHex(bytesOfHex(domain.numbers.at("p"))));

    const std::string p = number(first, ZI_DSA_KEY_P), q = number(first, ZI_DSA_KEY_Q), g = number(first, ZI_DSA_KEY_G);
    const std::string y = number(first, ZI_DSA_KEY_Y), x = number(first, ZI_DSA_KEY_X);
    // Python checks the numbers and writes the key as PEM for openssl.
    const std::string pemPath = (dir.path() / "generated.pem").string();
    const std::string checks = runPython(
        "from cryptography.hazmat.primitives.asymmetric import dsa\n"
        "from cryptography.hazmat.primitives import serialization\n"
        "p, q, g, y, x = 0x" + p + ", 0x" + q + ", 0x" + g + ", 0x" + y + ", 0x" + x + "\n"
        "print(pow(g, x, p) == y, 0 < x < q - 1)\n"
        "k = dsa.DSAPrivateNumbers(x, dsa.DSAPublicNumbers(y, dsa.DSAParameterNumbers(p, q, g))).private_key()\n"
        "open('" + pemPath + "', 'wb').write(k.private_bytes(serialization.Encoding.PEM, "
        "serialization.PrivateFormat.PKCS8, serialization.NoEncryption()))\n");
    EXPECT_EQ(checks, "True True\n");
    EXPECT_NE(runOpenssl({"pkey", "-in", pemPath, "-check", "-noout"}).find("valid"), std::string::npos);
    const std::string pub = (dir.path() / "generated.pub").string();
    runOpenssl({"pkey", "-in", pemPath, "-pubout", "-out", pub});
    const Bytes message = zel::test::randomBytes(64, 21);
    Bytes signature;
    ASSERT_EQ(sign(Z_ALG_SHA256_DSA, first, message, signature), 0);
    const Bytes digest = bytesOf(runOpenssl({"dgst", "-sha256", "-binary", "-out", "/dev/stdout", file("m", message)}));
    EXPECT_TRUE(opensslVerifies(pub, digest, signature));
}

// Setting 40003 gives DSA key generation its x (a number, as bytes) once the object is
// initialised: the new key has OpenSSL's x and the y OpenSSL computed for it. Before init the
// numbers 40003 and 40002 (x and y) are refused with "init not called" and nothing of them is
// kept: the generator then draws an x of its own.
TEST_F(DlObjects, DsaKeyGenerationTakesGivenNumbersAfterInitOnly) {
    const DsaPair key = makeDsaKey(1024, 160);
    const Bytes x = bytesOfHex(key.numbers.at("x"));
    const Bytes y = bytesOfHex(key.numbers.at("y"));
    Z_DATA value = dataOf(x);

    Z_CR* generator = make(Z_CR_KIND_KEYGEN, Z_ALG_DSA_KEY_GENERATION);
    ASSERT_EQ(Z_CR_keygen_init(generator), 0);
    ASSERT_EQ(Z_CR_set_info(generator, ZI_DSA_OP_PARAMETERS_KEY, key.publicKey), 0);
    ASSERT_EQ(Z_CR_set_info(generator, ZI_DSA_OP_PRIVATE, &value), 0);
    Z_PKEY* made = newKey(Z_PKEY_DSA);
    ASSERT_EQ(Z_CR_keygen(generator, made), 0);
    EXPECT_EQ(number(made, ZI_DSA_KEY_X), toHex(x));
    EXPECT_EQ(number(made, ZI_DSA_KEY_Y), toHex(y));

    Z_CR* early = make(Z_CR_KIND_KEYGEN, Z_ALG_DSA_KEY_GENERATION);
    Z_DATA givenY = dataOf(y);
    EXPECT_EQ(Z_CR_set_info(early, ZI_DSA_OP_PRIVATE, &value), Z_ERR_INIT_NOT_CALLED);
    EXPECT_EQ(Z_CR_set_info(early, ZI_DSA_OP_PUBLIC, &givenY), Z_ERR_INIT_NOT_CALLED);
    ASSERT_EQ(Z_CR_keygen_init(early), 0);
    ASSERT_EQ(Z_CR_set_info(early, ZI_DSA_OP_PARAMETERS_KEY, key.publicKey), 0);
    Z_PKEY* fresh = newKey(Z_PKEY_DSA);
    ASSERT_EQ(Z_CR_keygen(early, fresh), 0);
    EXPECT_NE(number(fresh, ZI_DSA_KEY_X), toHex(x));
    EXPECT_NE(number(fresh, ZI_DSA_KEY_Y), toHex(y));
}

// A signer is given its key at init: the numbers 40003 and 40002 (x and y) set before init
// are refused with "init not called" and nothing of them is kept; the signer then signs with
// its key as ever, and openssl verifies the signature.
TEST_F(DlObjects, DsaSignerRefusesNumbersBeforeInit) {
    const DsaPair key = makeDsaKey(1024, 160);
    const Bytes digest = zel::test::randomBytes(20, 8);
    const Bytes stray(20, 0x5A);
    Z_DATA value = dataOf(stray);
    for (const std::int32_t id : {ZI_DSA_OP_PRIVATE, ZI_DSA_OP_PUBLIC}) {
        SCOPED_TRACE(id);
        Z_CR* signer = make(Z_CR_KIND_SIGNATURE, Z_ALG_DSA, kSign);
        EXPECT_EQ(Z_CR_set_info(signer, id, &value), Z_ERR_INIT_NOT_CALLED);
        ASSERT_EQ(Z_CR_sign_init(signer, key.privateKey), 0);
        Bytes signature(200);
        std::uint32_t length = static_cast<std::uint32_t>(signature.size());
        ASSERT_EQ(
            Z_CR_sign(signer, digest.data(), static_cast<std::uint32_t>(digest.size()), signature.data(), &length), 0);
        signature.resize(length);
        EXPECT_TRUE(opensslVerifies(key.pub, digest, signature));
    }
}

// A generation without a domain fails; the domain's numbers read back as they were set.
TEST_F(DlObjects, DsaKeyGenerationNeedsADomain) {
    Z_CR* generator = make(Z_CR_KIND_KEYGEN, Z_ALG_DSA_KEY_GENERATION);
    ASSERT_EQ(Z_CR_keygen_init(generator), 0);
    Z_PKEY* key = newKey(Z_PKEY_DSA);
    EXPECT_NE(Z_CR_keygen(generator, key), 0);
    Bytes p = {0x00, 0xC1, 0x02};
    Z_DATA value = dataOf(p);
    ASSERT_EQ(Z_CR_set_info(generator, ZI_DSA_OP_P, &value), 0);
    Z_DATA back{};
    ASSERT_EQ(Z_CR_get_info(generator, ZI_DSA_OP_P, &back), 0);
    EXPECT_EQ(Bytes(back.data, back.data + back.length), p);
}

// The RFC 5114 2048-bit group with its 256-bit subgroup, as a DH key of domain numbers.
struct DhGroup {
    std::string p, g, q;
};
// The last group of the file unless another is asked for (0: 1024-bit p with a 160-bit q).
DhGroup rfc5114Group(std::size_t index = 2) {
    std::ifstream in(zel::test::vectorsRoot() / "asymmetric/DH/RFC5114.txt");
    std::map<std::string, std::string> last;
    std::vector<std::map<std::string, std::string>> groups;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto eq = line.find(" = ");
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq);
        last[key] = line.substr(eq + 3);
        if (key == "Z") groups.push_back(last);
    }
    EXPECT_EQ(groups.size(), 3u);
    const auto& group = groups.at(index);
    return {group.at("P"), group.at("G"), group.at("Q")};
}

// Our side of an exchange against Python's on the same domain: our phase 1 value goes to
// Python, Python's public value comes back into our phase 2, and both secrets are equal as
// integers. Our public value is also checked by Python's own key validation.
TEST_F(DlObjects, KeyAgreementEqualsPythonsExchange) {
    const DhGroup group = rfc5114Group();
    Z_PKEY* domain = newKey(Z_PKEY_DH);
    setNumber(domain, ZI_DH_KEY_P, group.p);
    setNumber(domain, ZI_DH_KEY_G, group.g);
    setNumber(domain, ZI_DH_KEY_Q, group.q);
    for (int round = 0; round < 3; ++round) {
        Z_CR* agree = make(Z_CR_KIND_KAGREE, Z_ALG_KE_DH);
        ASSERT_EQ(Z_CR_key_agree_init(agree, domain), 0);
        std::uint32_t length = 0;
        ASSERT_EQ(Z_CR_key_agree_phase_1(agree, nullptr, &length), 0);
        EXPECT_EQ(length, 256u);
        Bytes ours(length);
        ASSERT_EQ(Z_CR_key_agree_phase_1(agree, ours.data(), &length), 0);
        ours.resize(length);
        const auto theirs = namedHex(runPython(
            "from cryptography.hazmat.primitives.asymmetric import dh\n"
            "pn = dh.DHParameterNumbers(0x" + group.p + ", 0x" + group.g + ", 0x" + group.q + ")\n"
            "k = pn.parameters().generate_private_key()\n"
            "peer = dh.DHPublicNumbers(int('" + toHex(ours) + "', 16), pn).public_key()\n"
            "z = k.exchange(peer)\n"
            "print('y', format(k.public_key().public_numbers().y, 'x'))\n"
            "print('z', z.hex())\n"));
        const Bytes peer = bytesOfHex(theirs.at("y"));
        Bytes secret(256);
        std::uint32_t secretLength = static_cast<std::uint32_t>(secret.size());
        ASSERT_EQ(Z_CR_key_agree_phase_2(agree, peer.data(), static_cast<std::uint32_t>(peer.size()), secret.data(),
                                         &secretLength),
                  0);
        secret.resize(secretLength);
        // Python's secret keeps the modulus length; ours is the minimal number.
        Bytes pythons = bytesOfHex(theirs.at("z"));
        while (!pythons.empty() && pythons[0] == 0) pythons.erase(pythons.begin());
        EXPECT_EQ(secret, pythons) << round;
    }
}

// The peer table through the object: empty, 1, p - 1, p and values longer than p are bad data;
// leading zero octets before a value of the modulus length are passed over.
TEST_F(DlObjects, KeyAgreementPeerValues) {
    const DhGroup group = rfc5114Group();
    Z_PKEY* domain = newKey(Z_PKEY_DH);
    setNumber(domain, ZI_DH_KEY_P, group.p);
    setNumber(domain, ZI_DH_KEY_G, group.g);
    setNumber(domain, ZI_DH_KEY_Q, group.q);
    Z_CR* agree = make(Z_CR_KIND_KAGREE, Z_ALG_KE_DH);
    ASSERT_EQ(Z_CR_key_agree_init(agree, domain), 0);
    Bytes ours(256);
    std::uint32_t length = 256;
    ASSERT_EQ(Z_CR_key_agree_phase_1(agree, ours.data(), &length), 0);
    const auto values = namedHex(runPython("p, g = 0x" + group.p + ", 0x" + group.g + "\n"
                                           "print('pm1', format(p - 1, 'x'))\nprint('p', format(p, 'x'))\n"
                                           "print('g2', format(pow(g, 2, p), 'x'))\n"));
    Bytes secret(300);
    auto derive = [&](const Bytes& peer) {
        std::uint32_t out = static_cast<std::uint32_t>(secret.size());
        return Z_CR_key_agree_phase_2(agree, peer.data(), static_cast<std::uint32_t>(peer.size()), secret.data(), &out);
    };
    const Bytes one = {0x01};
    std::uint32_t out = static_cast<std::uint32_t>(secret.size());
    EXPECT_EQ(Z_CR_key_agree_phase_2(agree, one.data(), 0, secret.data(), &out), Z_ERR_BAD_DATA);
    EXPECT_EQ(derive(one), Z_ERR_BAD_DATA);
    EXPECT_EQ(derive(bytesOfHex(values.at("pm1"))), Z_ERR_BAD_DATA);
    EXPECT_EQ(derive(bytesOfHex(values.at("p"))), Z_ERR_BAD_DATA);
    Bytes longer = bytesOfHex(values.at("g2"));
    longer.insert(longer.begin(), 256 - longer.size(), 0x00);
    EXPECT_EQ(derive(longer), 0);
    longer.insert(longer.begin(), 2, 0x00);
    EXPECT_EQ(derive(longer), 0);
    longer[0] = 0x01;
    EXPECT_EQ(derive(longer), Z_ERR_BAD_DATA);
}

// A private-value length below what the size of p calls for (224 bits for 2048) is refused;
// the minimum itself is taken.
TEST_F(DlObjects, PrivateValueLengthBelowTheMinimumIsRefused) {
    const DhGroup group = rfc5114Group();
    Z_PKEY* domain = newKey(Z_PKEY_DH);
    setNumber(domain, ZI_DH_KEY_P, group.p);
    setNumber(domain, ZI_DH_KEY_G, group.g);
    for (auto [bits, expected] : {std::pair{223, int{Z_ERR_BAD_VALUE}}, std::pair{224, 0}}) {
        Z_CR* agree = make(Z_CR_KIND_KAGREE, Z_ALG_KE_DH);
        ASSERT_EQ(Z_CR_key_agree_init(agree, domain), 0);
        std::int32_t value = bits;
        ASSERT_EQ(Z_CR_set_info(agree, ZI_DH_OP_PRIVATE_BITS, &value), 0);
        Bytes ours(256);
        std::uint32_t length = 256;
        EXPECT_EQ(Z_CR_key_agree_phase_1(agree, ours.data(), &length), expected) << bits;
    }
}

// DH key generation on the RFC 5114 domain: y = g^x mod p, x of at most 224 bits, Python's
// key validation accepts the pair, and a key agreement with the generated key as a static
// key equals Python's exchange. Two generations give two pairs.
TEST_F(DlObjects, DhKeyGenerationGivesKeysPythonAccepts) {
    const DhGroup group = rfc5114Group();
    Z_PKEY* domain = newKey(Z_PKEY_DH);
    setNumber(domain, ZI_DH_KEY_P, group.p);
    setNumber(domain, ZI_DH_KEY_G, group.g);
    setNumber(domain, ZI_DH_KEY_Q, group.q);
    Z_CR* generator = make(Z_CR_KIND_KEYGEN, Z_ALG_DH_KEY_GENERATION);
    ASSERT_EQ(Z_CR_keygen_init(generator), 0);
    ASSERT_EQ(Z_CR_set_info(generator, ZI_DH_OP_PARAMETERS_KEY, domain), 0);
    std::int32_t on = 1;
    ASSERT_EQ(Z_CR_set_info(generator, ZI_DH_OP_SELF_TEST, &on), 0);
    Z_PKEY* key = newKey(Z_PKEY_DH);
    Z_PKEY* other = newKey(Z_PKEY_DH);
    ASSERT_EQ(Z_CR_keygen(generator, key), 0);
    ASSERT_EQ(Z_CR_keygen(generator, other), 0);
    EXPECT_NE(number(key, ZI_DH_KEY_X), number(other, ZI_DH_KEY_X));
    EXPECT_EQ(number(key, ZI_DH_KEY_Q), toHex(bytesOfHex(group.q)));

    const std::string y = number(key, ZI_DH_KEY_Y), x = number(key, ZI_DH_KEY_X);
    const auto answer = namedHex(runPython(
        "from cryptography.hazmat.primitives.asymmetric import dh\n"
        "p, g, q, y, x = 0x" + group.p + ", 0x" + group.g + ", 0x" + group.q + ", 0x" + y + ", 0x" + x + "\n"
        "print('checks', int(pow(g, x, p) == y and 0 < x < 2 ** 224))\n"
        "pn = dh.DHParameterNumbers(p, g, q)\n"
        "ours = dh.DHPrivateNumbers(x, dh.DHPublicNumbers(y, pn)).private_key()\n"
        "k = pn.parameters().generate_private_key()\n"
        "print('y', format(k.public_key().public_numbers().y, 'x'))\n"
        "print('z', format(int.from_bytes(k.exchange(ours.public_key()), 'big'), 'x'))\n"));
    EXPECT_EQ(answer.at("checks"), "1");

    Z_CR* agree = make(Z_CR_KIND_KAGREE, Z_ALG_KE_DH);
    ASSERT_EQ(Z_CR_key_agree_init(agree, key), 0);
    Bytes ours(256);
    std::uint32_t length = 256;
    ASSERT_EQ(Z_CR_key_agree_phase_1(agree, ours.data(), &length), 0);
    ours.resize(length);
    EXPECT_EQ(toHex(ours), y);  // the static key's own value
    const Bytes peer = bytesOfHex(answer.at("y"));
    Bytes secret(256);
    std::uint32_t secretLength = 256;
    ASSERT_EQ(Z_CR_key_agree_phase_2(agree, peer.data(), static_cast<std::uint32_t>(peer.size()), secret.data(),
                                     &secretLength),
              0);
    secret.resize(secretLength);
    EXPECT_EQ(secret, bytesOfHex(answer.at("z")));
}

// The key-agreement entry points: another kind is refused first, then an object never bound.
TEST_F(DlObjects, KeyAgreementEntryPointsCheckKindThenBinding) {
    Z_CR* signer = make(Z_CR_KIND_SIGNATURE, Z_ALG_DSA, kSign);
    std::uint32_t length = 0;
    EXPECT_EQ(Z_CR_key_agree_phase_1(signer, nullptr, &length), Z_ERR_BAD_TYPE);
    Z_CR* agree = make(Z_CR_KIND_KAGREE, Z_ALG_KE_DH);
    EXPECT_EQ(Z_CR_key_agree_phase_1(agree, nullptr, &length), Z_ERR_INIT_NOT_CALLED);
    const std::uint8_t peer = 2;
    EXPECT_EQ(Z_CR_key_agree_phase_2(agree, &peer, 1, nullptr, &length), Z_ERR_INIT_NOT_CALLED);
    EXPECT_EQ(Z_CR_key_agree_phase_1(agree, nullptr, nullptr), Z_ERR_NULL_ARG);
    EXPECT_EQ(Z_CR_key_agree_init(signer, nullptr), Z_ERR_BAD_TYPE);
}

// ---- one object initialised again ----------------------------------------------------------------

// One DSA object, signing and verifying with keys of two sizes in turn: every init binds the
// key given then and nothing of the one before. OpenSSL accepts each of our signatures under
// the key it was made with only, and the object accepts OpenSSL's signature under its key
// only. A verifier keeps no private number of a signer's key it was before.
TEST_F(DlObjects, AnObjectInitialisedAgainUsesTheKeyGivenLast) {
    const DsaPair a = makeDsaKey(2048, 256);
    const DsaPair b = makeDsaKey(1024, 160);
    const Bytes digest = zel::test::randomBytes(20, 41);
    const std::string digestFile = file("digest", digest);
    auto theirs = [&](const DsaPair& key) {
        return bytesOf(runOpenssl({"pkeyutl", "-sign", "-inkey", key.pem, "-in", digestFile}));
    };
    const Bytes byA = theirs(a), byB = theirs(b);
    Z_CR* dsa = make(Z_CR_KIND_SIGNATURE, Z_ALG_DSA, kSign);
    struct Step {
        const char* name;
        const DsaPair* key;
        const DsaPair* other;
        bool signing;
    };
    const Step steps[] = {
        {"sign, 2048/256", &a, &b, true},          {"sign, 1024/160", &b, &a, true},
        {"verify, 2048/256", &a, &b, false},       {"sign, 1024/160 again", &b, &a, true},
        {"verify, 1024/160", &b, &a, false},       {"sign, 2048/256 again", &a, &b, true},
        {"verify, 2048/256 again", &a, &b, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.signing) {
            ASSERT_EQ(Z_CR_sign_init(dsa, step.key->privateKey), 0);
            Bytes signature(200);
            std::uint32_t length = static_cast<std::uint32_t>(signature.size());
            ASSERT_EQ(
                Z_CR_sign(dsa, digest.data(), static_cast<std::uint32_t>(digest.size()), signature.data(), &length), 0);
            signature.resize(length);
            EXPECT_TRUE(opensslVerifies(step.key->pub, digest, signature));
            EXPECT_FALSE(opensslVerifies(step.other->pub, digest, signature));
            continue;
        }
        ASSERT_EQ(Z_CR_verify_init(dsa, step.key->publicKey), 0);
        EXPECT_EQ(zi_op_stored(dsa, ZI_PK_CLASS_DSA, ZI_DSA_ITEM_X), nullptr) << "a private number is left";
        const Bytes& own = step.key == &a ? byA : byB;
        const Bytes& foreign = step.key == &a ? byB : byA;
        for (const auto& [signature, expected] : {std::pair{&own, 0}, std::pair{&foreign, int{Z_ERR_FAILED}}}) {
            std::int32_t result = -1;
            ASSERT_EQ(Z_CR_verify(dsa, digest.data(), static_cast<std::uint32_t>(digest.size()), signature->data(),
                                  static_cast<std::uint32_t>(signature->size()), &result),
                      0);
            EXPECT_EQ(result, expected);
        }
    }
}

// A key that cannot do what the init is for leaves the object with nothing of the key before:
// whatever follows (a number given as a setting included) goes as it goes on a fresh object
// given the same key. DSA: a signer given a public key, then x; DH: an agreement given a key
// without g, then g. A fresh object cannot sign or agree on those; neither may the one that
// held a whole key before.
TEST_F(DlObjects, AnInitThatFailsLeavesNothingOfTheKeyBefore) {
    const DsaPair a = makeDsaKey(1024, 160);
    const DsaPair b = makeDsaKey(1024, 160);
    const Bytes digest = zel::test::randomBytes(20, 43);
    const Bytes xOfB = bytesOfHex(b.numbers.at("x"));
    auto signAfter = [&](Z_CR* signer) {
        if (int rc = Z_CR_sign_init(signer, b.publicKey)) return rc;
        Z_DATA x = dataOf(xOfB);
        if (int rc = Z_CR_set_info(signer, ZI_DSA_OP_PRIVATE, &x)) return rc;
        Bytes signature(200);
        std::uint32_t length = static_cast<std::uint32_t>(signature.size());
        int rc = Z_CR_sign(signer, digest.data(), static_cast<std::uint32_t>(digest.size()), signature.data(), &length);
        if (rc == 0) {
            signature.resize(length);
            EXPECT_TRUE(opensslVerifies(b.pub, digest, signature)) << "signed under another domain";
        }
        return rc;
    };
    Z_CR* used = make(Z_CR_KIND_SIGNATURE, Z_ALG_DSA, kSign);
    ASSERT_EQ(Z_CR_sign_init(used, a.privateKey), 0);
    Bytes signature(200);
    std::uint32_t length = static_cast<std::uint32_t>(signature.size());
    ASSERT_EQ(Z_CR_sign(used, digest.data(), static_cast<std::uint32_t>(digest.size()), signature.data(), &length), 0);
    const int fresh = signAfter(make(Z_CR_KIND_SIGNATURE, Z_ALG_DSA, kSign));
    EXPECT_EQ(signAfter(used), fresh);

    const DhGroup group = rfc5114Group();
    Z_PKEY* whole = newKey(Z_PKEY_DH);
    setNumber(whole, ZI_DH_KEY_P, group.p);
    setNumber(whole, ZI_DH_KEY_G, group.g);
    setNumber(whole, ZI_DH_KEY_Q, group.q);
    Z_PKEY* withoutG = newKey(Z_PKEY_DH);
    setNumber(withoutG, ZI_DH_KEY_P, group.p);
    const Bytes g = bytesOfHex(group.g);
    auto agreeAfter = [&](Z_CR* agree) {
        if (int rc = Z_CR_key_agree_init(agree, withoutG)) return rc;
        Z_DATA base = dataOf(g);
        if (int rc = Z_CR_set_info(agree, ZI_DH_OP_BASE, &base)) return rc;
        Bytes ours(256);
        std::uint32_t ourLength = static_cast<std::uint32_t>(ours.size());
        return Z_CR_key_agree_phase_1(agree, ours.data(), &ourLength);
    };
    Z_CR* agreed = make(Z_CR_KIND_KAGREE, Z_ALG_KE_DH);
    ASSERT_EQ(Z_CR_key_agree_init(agreed, whole), 0);
    Bytes ours(256);
    std::uint32_t ourLength = static_cast<std::uint32_t>(ours.size());
    ASSERT_EQ(Z_CR_key_agree_phase_1(agreed, ours.data(), &ourLength), 0);
    const int freshAgree = agreeAfter(make(Z_CR_KIND_KAGREE, Z_ALG_KE_DH));
    EXPECT_EQ(agreeAfter(agreed), freshAgree);
}

// Key generation takes its domain from the key given last: DSA domains of two sizes and DH
// domains with and without q in turn, each generated pair on its own domain (Python checks
// g^q = 1 and y = g^x mod p). A DSA key without g refuses to give its domain, and the object
// then generates as a fresh one would after the same refusal: nothing on a mix of the two.
TEST_F(DlObjects, KeyGenerationUsesTheDomainGivenLast) {
    const DsaPair a = makeDsaKey(1024, 160);
    const DsaPair b = makeDsaKey(2048, 256);
    auto onDomain = [&](Z_PKEY* made, std::int32_t p, std::int32_t q, std::int32_t g, std::int32_t y, std::int32_t x) {
        return runPython("p, q, g, y, x = 0x" + number(made, p) + ", 0x" + number(made, q) + ", 0x" + number(made, g) +
                         ", 0x" + number(made, y) + ", 0x" + number(made, x) + "\n" +
                         "print(pow(g, q, p) == 1 and pow(g, x, p) == y and 0 < x < q)\n");
    };
    Z_CR* dsa = make(Z_CR_KIND_KEYGEN, Z_ALG_DSA_KEY_GENERATION);
    ASSERT_EQ(Z_CR_keygen_init(dsa), 0);
    for (const DsaPair* domain : {&a, &b, &a}) {
        SCOPED_TRACE(domain->pem);
        ASSERT_EQ(Z_CR_set_info(dsa, ZI_DSA_OP_PARAMETERS_KEY, domain->publicKey), 0);
        Z_PKEY* made = newKey(Z_PKEY_DSA);
        ASSERT_EQ(Z_CR_keygen(dsa, made), 0);
        for (const auto& [name, id] :
             {std::pair{"p", ZI_DSA_KEY_P}, std::pair{"q", ZI_DSA_KEY_Q}, std::pair{"g", ZI_DSA_KEY_G}}) {
            EXPECT_EQ(number(made, id), toHex(bytesOfHex(domain->numbers.at(name)))) << name;
        }
        EXPECT_EQ(onDomain(made, ZI_DSA_KEY_P, ZI_DSA_KEY_Q, ZI_DSA_KEY_G, ZI_DSA_KEY_Y, ZI_DSA_KEY_X), "True\n");
    }
    Z_PKEY* withoutG = newKey(Z_PKEY_DSA);
    setNumber(withoutG, ZI_DSA_KEY_P, b.numbers.at("p"));
    setNumber(withoutG, ZI_DSA_KEY_Q, b.numbers.at("q"));
    auto generateAfter = [&](Z_CR* generator) {
        EXPECT_NE(Z_CR_set_info(generator, ZI_DSA_OP_PARAMETERS_KEY, withoutG), 0);
        Z_PKEY* made = newKey(Z_PKEY_DSA);
        const int rc = Z_CR_keygen(generator, made);
        if (rc == 0) {
            EXPECT_EQ(onDomain(made, ZI_DSA_KEY_P, ZI_DSA_KEY_Q, ZI_DSA_KEY_G, ZI_DSA_KEY_Y, ZI_DSA_KEY_X), "True\n");
        }
        return rc;
    };
    Z_CR* fresh = make(Z_CR_KIND_KEYGEN, Z_ALG_DSA_KEY_GENERATION);
    ASSERT_EQ(Z_CR_keygen_init(fresh), 0);
    const int freshRc = generateAfter(fresh);
    EXPECT_NE(freshRc, 0);
    EXPECT_EQ(generateAfter(dsa), freshRc);

    const DhGroup large = rfc5114Group(), small = rfc5114Group(0);
    Z_PKEY* withQ = newKey(Z_PKEY_DH);
    setNumber(withQ, ZI_DH_KEY_P, large.p);
    setNumber(withQ, ZI_DH_KEY_G, large.g);
    setNumber(withQ, ZI_DH_KEY_Q, large.q);
    Z_PKEY* withoutQ = newKey(Z_PKEY_DH);
    setNumber(withoutQ, ZI_DH_KEY_P, small.p);
    setNumber(withoutQ, ZI_DH_KEY_G, small.g);
    Z_CR* dh = make(Z_CR_KIND_KEYGEN, Z_ALG_DH_KEY_GENERATION);
    ASSERT_EQ(Z_CR_keygen_init(dh), 0);
    for (const auto& [domain, group] :
         {std::pair{withQ, &large}, std::pair{withoutQ, &small}, std::pair{withQ, &large}}) {
        const bool hasQ = domain == withQ;
        SCOPED_TRACE(hasQ ? "with q" : "without q");
        ASSERT_EQ(Z_CR_set_info(dh, ZI_DH_OP_PARAMETERS_KEY, domain), 0);
        Z_PKEY* made = newKey(Z_PKEY_DH);
        ASSERT_EQ(Z_CR_keygen(dh, made), 0);
        EXPECT_EQ(number(made, ZI_DH_KEY_P), toHex(bytesOfHex(group->p)));
        EXPECT_EQ(number(made, ZI_DH_KEY_G), toHex(bytesOfHex(group->g)));
        Z_DATA q{};
        EXPECT_EQ(Z_PKEY_get_info(made, ZI_DH_KEY_Q, &q) == 0 && q.length != 0, hasQ);
        const std::string x = number(made, ZI_DH_KEY_X), y = number(made, ZI_DH_KEY_Y);
        EXPECT_EQ(runPython("p, g, q, y, x = 0x" + group->p + ", 0x" + group->g + ", 0x" + group->q + ", 0x" + y +
                            ", 0x" + x + "\nprint(pow(g, x, p) == y and pow(y, q, p) == 1)\n"),
                  "True\n");
    }
    // A DH key without g refuses to give its domain; g set on its own after that makes a pair
    // on p and g alone, as on a fresh object, with no q of the domain before.
    Z_PKEY* dhWithoutG = newKey(Z_PKEY_DH);
    setNumber(dhWithoutG, ZI_DH_KEY_P, small.p);
    const Bytes smallG = bytesOfHex(small.g);
    auto qAfter = [&](Z_CR* generator) {
        EXPECT_NE(Z_CR_set_info(generator, ZI_DH_OP_PARAMETERS_KEY, dhWithoutG), 0);
        Z_DATA base = dataOf(smallG);
        EXPECT_EQ(Z_CR_set_info(generator, ZI_DH_OP_BASE, &base), 0);
        Z_PKEY* made = newKey(Z_PKEY_DH);
        EXPECT_EQ(Z_CR_keygen(generator, made), 0);
        Z_DATA q{};
        return Z_PKEY_get_info(made, ZI_DH_KEY_Q, &q) == 0 ? toHex(q.data, q.length) : std::string("none");
    };
    Z_CR* freshDh = make(Z_CR_KIND_KEYGEN, Z_ALG_DH_KEY_GENERATION);
    ASSERT_EQ(Z_CR_keygen_init(freshDh), 0);
    EXPECT_EQ(qAfter(dh), qAfter(freshDh));
}
}  // namespace
