// PKCS #8 private-key encryption over the node-tree items, the way the key reader and writer
// call it: a PrivateKeyInfo made by OpenSSL goes into item (32, 31) with a passphrase item,
// and comes back out. Both ways against the openssl command, Python's cryptography and the
// vectors package.

#include "OpsFixture.h"

#include "objects/pbe/key_pbe.h"
#include "objects/pbe/pkcs8_pbe.h"

#include "asn1/node_tree.h"
#include "asn1/tmpl_programs.h"
#include "harness/Bytes.h"
#include "harness/Process.h"
#include "harness/Vectors.h"
#include "z_pkey.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using ops_test::OnBuiltInList;
using zel::test::Bytes;
using zel::test::fromHex;
using zel::test::runOpenssl;
using zel::test::toHex;

constexpr const char* kPassphrase = "correct horse";

std::string asText(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }
Bytes asBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Fixed bytes in place of a PrivateKeyInfo, for tests whose outcome must not depend on a
// fresh key: the encryption carries item (32, 31) as opaque bytes.
const Bytes& fixedKey() {
    static const Bytes key = zel::test::randomBytes(300, 42);
    return key;
}

// One PrivateKeyInfo made by OpenSSL for the whole program.
const Bytes& opensslKey() {
    static const Bytes key = asBytes(runOpenssl(
        {"pkcs8", "-topk8", "-nocrypt", "-outform", "DER"},
        runOpenssl({"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:1024"})));
    return key;
}

const std::vector<std::string> kLegacy = {"-provider", "legacy", "-provider", "default"};

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// The ten schemes `openssl pkcs8 -v1` knows, by our algorithm number.
struct Scheme {
    std::int32_t algorithm;
    const char* opensslName;
};
const Scheme kOpensslSchemes[] = {
    {Z_ALG_PBE_SHA1_3DES, "PBE-SHA1-3DES"},     {Z_ALG_PBE_SHA1_2DES, "PBE-SHA1-2DES"},
    {Z_ALG_PBE_SHA1_RC2_128, "PBE-SHA1-RC2-128"}, {Z_ALG_PBE_SHA1_RC2_40, "PBE-SHA1-RC2-40"},
    {Z_ALG_PBE_SHA1_RC4_128, "PBE-SHA1-RC4-128"}, {Z_ALG_PBE_SHA1_RC4_40, "PBE-SHA1-RC4-40"},
    {Z_ALG_PBE_MD5_DES, "PBE-MD5-DES"},         {Z_ALG_PBE_SHA1_DES, "PBE-SHA1-DES"},
    {Z_ALG_PBE_SHA1_RC2_64, "PBE-SHA1-RC2-64"},   {Z_ALG_PBE_MD5_RC2_64, "PBE-MD5-RC2-64"},
};

class Pkcs8Pbe : public OnBuiltInList {
protected:
    void SetUp() override {
        OnBuiltInList::SetUp();
        ASSERT_EQ(Z_PKEY_CTX_new_mem(lib, &counting, &keyCtx), 0);
        tree = zi_node_tree_new(&counting);
        ASSERT_NE(tree, nullptr);
    }
    void TearDown() override {
        zi_node_tree_free(tree);
        Z_PKEY_CTX_free(keyCtx);
        OnBuiltInList::TearDown();
    }

    void put(std::int32_t id, const Bytes& bytes, std::int32_t tag) {
        ASSERT_EQ(zi_node_tree_add(tree, ZI_NODES_PKCS8, id, tag, bytes.data(), static_cast<std::int32_t>(bytes.size()),
                                   ZI_ITEM_COPY | ZI_ITEM_MARK_WIPE),
                  0);
    }
    Z_ITEM* item(std::int32_t id) {
        Z_ITEM* found = nullptr;
        return zi_node_tree_find(tree, ZI_NODES_PKCS8, id, nullptr, &found, 0) == 0 ? found : nullptr;
    }
    Bytes bytesOf(std::int32_t id) {
        Z_ITEM* found = item(id);
        if (found == nullptr || found->data == nullptr) return {};
        return Bytes(found->data, found->data + found->length);
    }

    // Our EncryptedPrivateKeyInfo of `key` (a fresh tree each time).
    Bytes encrypt(const Bytes& key, std::int32_t algorithm, const std::string& passphrase = kPassphrase,
                  const Bytes& salt = {}) {
        zi_node_tree_free(tree);
        tree = zi_node_tree_new(&counting);
        put(ZI_PKCS8_ENCODING, key, 4);
        if (!salt.empty()) put(ZI_PBE_SALT, salt, 4);
        put(ZI_PKCS8_PASSPHRASE, asBytes(passphrase), ZI_PBE_PASSWORD_TEXT);
        ZI_PKCS8_PBE_STATE state{keyCtx, &counting, tree};
        EXPECT_EQ(zi_pkcs8_encode_private_key(&state, algorithm), 0) << algorithm;
        return bytesOf(ZI_PKCS8_ENCODING);
    }

    // Our decryption of an EncryptedPrivateKeyInfo, or the code it gave.
    [[nodiscard]] int decrypt(const Bytes& epki, const std::string& passphrase, std::int32_t tag, Bytes* out) {
        zi_node_tree_free(tree);
        tree = zi_node_tree_new(&counting);
        const Bytes pass = asBytes(passphrase);
        Z_ITEM passItem{};
        passItem.data = const_cast<std::uint8_t*>(pass.data());
        passItem.length = static_cast<std::int32_t>(pass.size());
        passItem.tag = tag;
        Z_ITEM* plain = nullptr;
        int rc = zi_pkcs8_decode_private_key(keyCtx, tree, epki.data(), static_cast<std::int32_t>(epki.size()),
                                             &passItem, &plain);
        if (plain != nullptr) {
            *out = Bytes(plain->data, plain->data + plain->length);
            zi_item_free(plain);
        }
        return rc;
    }

    Z_PKEY_CTX* keyCtx = nullptr;
    Z_NODE_TREE* tree = nullptr;
};

// Ours opens with `openssl pkcs8`, and OpenSSL's `-topk8 -v1 <scheme> -iter 2048` opens with
// ours, to the same PrivateKeyInfo, for each scheme both know.
TEST_F(Pkcs8Pbe, BothWaysWithOpenssl) {
    const Bytes& key = opensslKey();
    for (const Scheme& scheme : kOpensslSchemes) {
        SCOPED_TRACE(scheme.opensslName);
        const Bytes ours = encrypt(key, scheme.algorithm);
        ASSERT_FALSE(ours.empty());
        const std::string opened = runOpenssl(
            with({"pkcs8", "-inform", "DER", "-outform", "DER", "-passin", std::string("pass:") + kPassphrase}, kLegacy),
            asText(ours));
        // `openssl pkcs8` hands the key back in its traditional form: made PKCS #8 again.
        EXPECT_EQ(toHex(asBytes(runOpenssl({"pkcs8", "-topk8", "-nocrypt", "-inform", "DER", "-outform", "DER"}, opened))),
                  toHex(key));

        const std::string theirs = runOpenssl(with({"pkcs8", "-topk8", "-v1", scheme.opensslName, "-iter", "2048",
                                                    "-inform", "DER", "-outform", "DER", "-passout",
                                                    std::string("pass:") + kPassphrase},
                                                   kLegacy),
                                              asText(key));
        Bytes plain;
        EXPECT_EQ(decrypt(asBytes(theirs), kPassphrase, ZI_PBE_PASSWORD_TEXT, &plain), 0);
        EXPECT_EQ(toHex(plain), toHex(key));
    }
}

// Python's cryptography opens ours, for every scheme, to the same key.
TEST_F(Pkcs8Pbe, PythonOpensOurs) {
    std::string input;
    for (const Scheme& scheme : kOpensslSchemes) input += toHex(encrypt(opensslKey(), scheme.algorithm)) + "\n";
    const std::string script = R"(
import sys
from cryptography.hazmat.primitives import serialization as s
for line in sys.stdin.read().split():
    k = s.load_der_private_key(bytes.fromhex(line), b"correct horse")
    print(k.private_bytes(s.Encoding.DER, s.PrivateFormat.PKCS8, s.NoEncryption()).hex())
)";
    const std::string out = zel::test::runPython(script, input);
    std::string expected;
    for (std::size_t i = 0; i < std::size(kOpensslSchemes); ++i) expected += toHex(opensslKey()) + "\n";
    EXPECT_EQ(out, expected);
}

// The vectors package's encrypted keys open, to the key Python's cryptography reads from them.
TEST_F(Pkcs8Pbe, VectorFilesOpen) {
    struct File {
        std::string path;
        std::string passphrase;
    };
    std::vector<File> files;
    for (const char* n : {"9607", "9671", "9925", "9926", "9927", "9928", "9929", "9930", "9931", "9932"}) {
        files.push_back({std::string("asymmetric/PKCS8/pkcs12_s2k_pem-X_") + n + ".pem", "123456"});
    }
    files.push_back({"asymmetric/DER_Serialization/enc-rsa-pkcs8.der", "foobar"});
    // Each line: the file, its passphrase and our decryption; the script prints, for each, whether
    // the key Python reads from the file is the one in ours.
    const std::string script = R"(
import sys
from cryptography.hazmat.primitives import serialization as s
def pkcs8(k):
    return k.private_bytes(s.Encoding.DER, s.PrivateFormat.PKCS8, s.NoEncryption())
for line in sys.stdin.read().splitlines():
    path, password, ours = line.split()
    data = open(path, "rb").read()
    load = s.load_pem_private_key if data.startswith(b"-----") else s.load_der_private_key
    theirs = pkcs8(load(data, password.encode()))
    print("same" if pkcs8(s.load_der_private_key(bytes.fromhex(ours), None)) == theirs else "differs " + path)
)";
    std::string input, expected;
    for (const File& file : files) {
        SCOPED_TRACE(file.path);
        const std::string path = (zel::test::vectorsRoot() / file.path).string();
        std::ifstream in(path, std::ios::binary);
        ASSERT_TRUE(in) << path;
        std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        Bytes der = asBytes(data);
        if (data.rfind("-----", 0) == 0) {
            const std::size_t body = data.find('\n') + 1;
            der = asBytes(runOpenssl({"base64", "-d"}, data.substr(body, data.find("-----END") - body)));
        }
        Bytes plain;
        ASSERT_EQ(decrypt(der, file.passphrase, ZI_PBE_PASSWORD_TEXT, &plain), 0);
        input += path + " " + file.passphrase + " " + toHex(plain) + "\n";
        expected += "same\n";
    }
    EXPECT_EQ(zel::test::runPython(script, input), expected);
}

// Algorithm 0 on a tree without scheme, salt or count adds scheme 223, an 8-byte salt and
// the count 2048, and the result says so in its parameters.
TEST_F(Pkcs8Pbe, DefaultsFillWhatTheTreeLacks) {
    const Bytes epki = encrypt(opensslKey(), 0);
    EXPECT_EQ(toHex(bytesOf(ZI_EPKI_ALGORITHM)), "2a864886f70d010c0103");
    EXPECT_EQ(bytesOf(ZI_PBE_SALT).size(), 8u);
    ASSERT_NE(item(ZI_PBE_ITERATIONS), nullptr);
    EXPECT_EQ(item(ZI_PBE_ITERATIONS)->length, 2048);
    const std::string parsed = runOpenssl({"asn1parse", "-inform", "DER"}, asText(epki));
    EXPECT_NE(parsed.find("pbeWithSHA1And3-KeyTripleDES-CBC"), std::string::npos) << parsed;
    EXPECT_NE(parsed.find(":0800"), std::string::npos) << parsed;
}

// A scheme asked for replaces the one the tree holds; 219 (the PKCS #12 arc itself) is no scheme.
TEST_F(Pkcs8Pbe, SchemeChoice) {
    put(ZI_PKCS8_ENCODING, opensslKey(), 4);
    put(ZI_PKCS8_PASSPHRASE, asBytes(kPassphrase), ZI_PBE_PASSWORD_TEXT);
    ASSERT_EQ(zi_pkcs8_set_pbe_alg(tree, Z_ALG_PBE_SHA1_3DES), 0);
    ZI_PKCS8_PBE_STATE state{keyCtx, &counting, tree};
    ASSERT_EQ(zi_pkcs8_encode_private_key(&state, Z_ALG_PBE_SHA1_RC4_128), 0);
    EXPECT_EQ(toHex(bytesOf(ZI_EPKI_ALGORITHM)), "2a864886f70d010c0101");
    Z_ITEM* first = nullptr;
    std::int32_t position = 0;
    int schemes = 0;
    while (zi_node_tree_find(tree, ZI_NODES_PKCS8, ZI_EPKI_ALGORITHM, &position, &first, 0) == 0) ++schemes;
    EXPECT_EQ(schemes, 1);

    for (std::int32_t refused : {219, 220, 212, 227, 0x7FFFFFFF, -1}) {
        EXPECT_EQ(zi_pkcs8_set_pbe_alg(tree, refused), Z_ERR_NOT_SUPPORTED) << refused;
    }
}

// Parameters with bytes after the PBEParameter, and structures without their parts, are
// refused as badly formed; a wrong passphrase as a bad value, with nothing left allocated.
TEST_F(Pkcs8Pbe, RefusedInput) {
    // A fixed salt: a wrong passphrase leaves valid-looking padding once in about 256 salts,
    // and this one is not such a salt for the key below.
    const Bytes good = encrypt(fixedKey(), Z_ALG_PBE_SHA1_3DES, kPassphrase, fromHex("0102030405060708"));
    Bytes plain;
    ASSERT_EQ(decrypt(good, kPassphrase, ZI_PBE_PASSWORD_TEXT, &plain), 0);

    // The parameters SEQUENCE { OCTET STRING(8), INTEGER 2048 } grown by a trailing NULL
    // inside the parameter element: the outer lengths grow by two.
    const std::string hex = toHex(good);
    const std::string params = "300e0408" + toHex(bytesOf(ZI_PBE_SALT)) + "02020800";
    ASSERT_NE(hex.find(params), std::string::npos);
    // Rebuild: AlgorithmIdentifier { OID, params || 05 00 } inside EncryptedPrivateKeyInfo.
    const Bytes encrypted = bytesOf(ZI_EPKI_DATA);
    auto der = [](std::uint8_t tag, const Bytes& content) {
        Bytes out{tag};
        const std::size_t n = content.size();
        if (n < 0x80) out.push_back(static_cast<std::uint8_t>(n));
        else if (n < 0x100) out.insert(out.end(), {0x81, static_cast<std::uint8_t>(n)});
        else out.insert(out.end(), {0x82, static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)});
        out.insert(out.end(), content.begin(), content.end());
        return out;
    };
    auto cat = [](Bytes a, const Bytes& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const Bytes oid = der(0x06, fromHex("2a864886f70d010c0103"));
    const Bytes saltAndCount = cat(der(0x04, bytesOf(ZI_PBE_SALT)), fromHex("02020800"));
    const Bytes trailing = der(0x30, cat(saltAndCount, fromHex("0500")));
    const Bytes withTrailing = der(0x30, cat(der(0x30, cat(oid, trailing)), der(0x04, encrypted)));
    EXPECT_EQ(decrypt(withTrailing, kPassphrase, ZI_PBE_PASSWORD_TEXT, &plain), Z_ERR_BAD_FORMAT);
    // The same structure without the trailing bytes opens: the test built it right.
    const Bytes rebuilt = der(0x30, cat(der(0x30, cat(oid, der(0x30, saltAndCount))), der(0x04, encrypted)));
    EXPECT_EQ(toHex(rebuilt), toHex(good));

    // No parameters at all.
    const Bytes bare = der(0x30, cat(der(0x30, oid), der(0x04, encrypted)));
    EXPECT_EQ(decrypt(bare, kPassphrase, ZI_PBE_PASSWORD_TEXT, &plain), Z_ERR_BAD_FORMAT);

    plain.clear();
    EXPECT_EQ(decrypt(good, "wrong horse", ZI_PBE_PASSWORD_TEXT, &plain), Z_ERR_BAD_VALUE);
    EXPECT_TRUE(plain.empty());
    // The fixture's counting memory checks at the end that nothing stayed allocated.
}

}  // namespace
