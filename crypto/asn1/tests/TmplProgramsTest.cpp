// The template programs over structures that OpenSSL made and over the vectors package's
// DER files: each decodes to its items (checked against pyasn1's view of the same bytes)
// and, where the program has an encoder, the items encode back byte for byte. Bad
// encodings of each structure are refused.

#include "asn1/tmpl_engine.h"
#include "asn1/tmpl_programs.h"

#include "TestMem.h"
#include "TmplTestSupport.h"
#include "harness/Bytes.h"
#include "harness/Process.h"
#include "harness/TempDir.h"
#include "harness/Vectors.h"

#include "z_err.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace zel::test;

using Decoder = int (*)(Z_NODE_TREE*, const std::uint8_t*, std::int32_t, std::int32_t*);

[[nodiscard]] int decodeRsaPrivate(Z_NODE_TREE* t, const std::uint8_t* d, std::int32_t n, std::int32_t* c) {
    return zi_asn1_decode(zi_tmpl_program_rsa_private_key(), t, d, n, c, t->mem);
}
[[nodiscard]] int decodeRsaPublic(Z_NODE_TREE* t, const std::uint8_t* d, std::int32_t n, std::int32_t* c) {
    return zi_asn1_decode(zi_tmpl_program_rsa_public_key(), t, d, n, c, t->mem);
}
[[nodiscard]] int decodeDsaPrivate(Z_NODE_TREE* t, const std::uint8_t* d, std::int32_t n, std::int32_t* c) {
    return zi_asn1_decode(zi_tmpl_program_dsa_private_key(), t, d, n, c, t->mem);
}
[[nodiscard]] int decodeDsaPublic(Z_NODE_TREE* t, const std::uint8_t* d, std::int32_t n, std::int32_t* c) {
    return zi_asn1_decode(zi_tmpl_program_dsa_public_key(), t, d, n, c, t->mem);
}
[[nodiscard]] int decodeDhPrivate(Z_NODE_TREE* t, const std::uint8_t* d, std::int32_t n, std::int32_t* c) {
    return zi_asn1_decode(zi_tmpl_program_dh_private_key(), t, d, n, c, t->mem);
}
[[nodiscard]] int decodeDhPrivate2(Z_NODE_TREE* t, const std::uint8_t* d, std::int32_t n, std::int32_t* c) {
    return zi_asn1_decode(zi_tmpl_program_dh_private_key2(), t, d, n, c, t->mem);
}

enum class Kind { Content, Whole, AfterFirst, Number, Absent };

struct Expect {
    int parent;
    int id;
    std::string path;  // pyasn1 path of the element; for Number, the value in decimal
    Kind kind;
};

struct Structure {
    std::string name;
    Bytes der;
    Decoder decode;
    Encoder encode;  // null: no encoder, or not byte for byte
    std::vector<Expect> items;
};

Bytes readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

Bytes vectorFile(const std::string& name) { return readBytes(vectorsRoot() / "asymmetric/DER_Serialization" / name); }

// The openssl command's output, as DER.
Bytes openssl(const std::vector<std::string>& args, const std::string& input = {}) {
    const std::string out = runOpenssl(args, input);
    return Bytes(out.begin(), out.end());
}


const std::vector<Expect> kCertSpki = {{ZI_NODES_CERT_SPKI, ZI_CERT_SPKI_ALGORITHM, "r.0.0", Kind::Content},
                                       {ZI_NODES_CERT_SPKI, ZI_CERT_SPKI_PARAMETERS, "r.0.1", Kind::Content},
                                       {ZI_NODES_CERT_SPKI, ZI_CERT_SPKI_KEY, "r.1", Kind::AfterFirst}};
const std::vector<Expect> kSpki = {{ZI_NODES_SPKI, ZI_SPKI_ALGORITHM, "r.0.0", Kind::Content},
                                   {ZI_NODES_SPKI, ZI_SPKI_PARAMETERS, "r.0.1", Kind::Whole},
                                   {ZI_NODES_SPKI, ZI_SPKI_KEY, "r.1", Kind::Content}};
const std::vector<Expect> kPkcs8 = {{ZI_NODES_PKCS8, ZI_PKCS8_ALGORITHM, "r.1.0", Kind::Content},
                                    {ZI_NODES_PKCS8, ZI_PKCS8_PARAMETERS, "r.1.1", Kind::Whole},
                                    {ZI_NODES_PKCS8, ZI_PKCS8_KEY, "r.2", Kind::Content},
                                    {ZI_NODES_PKCS8, ZI_PKCS8_ATTRIBUTES, "", Kind::Absent}};
const std::vector<Expect> kEpki = {{ZI_NODES_PKCS8, ZI_EPKI_ALGORITHM, "r.0.0", Kind::Content},
                                   {ZI_NODES_PKCS8, ZI_EPKI_PARAMETERS, "r.0.1", Kind::Whole},
                                   {ZI_NODES_PKCS8, ZI_EPKI_DATA, "r.1", Kind::Content}};
const std::vector<Expect> kDss = {{ZI_NODES_DSA, ZI_DSA_P, "r.0", Kind::Content},
                                  {ZI_NODES_DSA, ZI_DSA_Q, "r.1", Kind::Content},
                                  {ZI_NODES_DSA, ZI_DSA_G, "r.2", Kind::Content}};
const std::vector<Expect> kDsaPrivate = {{ZI_NODES_DSA, ZI_DSA_P, "r.1", Kind::Content},
                                         {ZI_NODES_DSA, ZI_DSA_Q, "r.2", Kind::Content},
                                         {ZI_NODES_DSA, ZI_DSA_G, "r.3", Kind::Content},
                                         {ZI_NODES_DSA, ZI_DSA_Y, "r.4", Kind::Content},
                                         {ZI_NODES_DSA, ZI_DSA_X, "r.5", Kind::Content}};
const std::vector<Expect> kRsa2 = {
    {ZI_NODES_RSA, ZI_RSA_N, "r.1", Kind::Content},  {ZI_NODES_RSA, ZI_RSA_E, "r.2", Kind::Content},
    {ZI_NODES_RSA, ZI_RSA_D, "r.3", Kind::Content},  {ZI_NODES_RSA, ZI_RSA_P, "r.4", Kind::Content},
    {ZI_NODES_RSA, ZI_RSA_Q, "r.5", Kind::Content},  {ZI_NODES_RSA, ZI_RSA_DP, "r.6", Kind::Content},
    {ZI_NODES_RSA, ZI_RSA_DQ, "r.7", Kind::Content}, {ZI_NODES_RSA, ZI_RSA_QINV, "r.8", Kind::Content},
    {ZI_NODES_RSA, ZI_RSA_PRIME_COUNT, "2", Kind::Number}, {ZI_NODES_RSA, ZI_RSA_OTHER_PRIMES, "", Kind::Absent}};

std::vector<Expect> rsa3() {
    std::vector<Expect> items(kRsa2.begin(), kRsa2.end() - 2);
    items.push_back({ZI_NODES_RSA, ZI_RSA_OTHER_PRIMES, "r.9.0.0", Kind::Content});
    items.push_back({ZI_NODES_RSA, ZI_RSA_OTHER_PRIMES + 1, "r.9.0.1", Kind::Content});
    items.push_back({ZI_NODES_RSA, ZI_RSA_OTHER_PRIMES + 2, "r.9.0.2", Kind::Content});
    items.push_back({ZI_NODES_RSA, ZI_RSA_OTHER_PRIMES + 3, "", Kind::Absent});
    items.push_back({ZI_NODES_RSA, ZI_RSA_PRIME_COUNT, "3", Kind::Number});
    return items;
}

class TemplatePrograms : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        TempDir dir;
        auto file = [&](const char* name) { return (dir / name).string(); };
        runOpenssl({"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:1024", "-out", file("rsa.pem")});
        runOpenssl({"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:1024", "-pkeyopt",
                    "rsa_keygen_primes:3", "-out", file("rsa3.pem")});
        runOpenssl({"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", file("ec.pem")});
        runOpenssl({"genpkey", "-genparam", "-algorithm", "DHX", "-pkeyopt", "dh_paramgen_prime_len:1024", "-out",
                    file("dhx.pem")});
        const std::string rsa = readFile(dir / "rsa.pem");
        const std::string ec = readFile(dir / "ec.pem");
        const std::vector<std::string> pem = {"-inform", "PEM"};

        std::vector<Structure>& s = structures();
        const Bytes rsaSpki = openssl({"pkey", "-pubout", "-outform", "DER"}, rsa);
        s.push_back({"openssl RSA SubjectPublicKeyInfo (certificate)", rsaSpki, zi_asn1_decode_cert_spki,
                     zi_cert_tmpl_encode, kCertSpki});
        s.push_back({"openssl RSA SubjectPublicKeyInfo", rsaSpki, zi_node_tree_from_der, nullptr, kSpki});
        s.push_back({"openssl EC SubjectPublicKeyInfo", openssl({"pkey", "-pubout", "-outform", "DER"}, ec),
                     zi_node_tree_from_der, nullptr, kSpki});
        s.push_back({"openssl RSA PrivateKeyInfo", openssl({"pkcs8", "-topk8", "-nocrypt", "-outform", "DER"}, rsa),
                     zi_tmpl_decode_pkcs8, zi_tmpl_encode_pkcs8, kPkcs8});
        s.push_back({"openssl EC PrivateKeyInfo", openssl({"pkcs8", "-topk8", "-nocrypt", "-outform", "DER"}, ec),
                     zi_tmpl_decode_pkcs8, zi_tmpl_encode_pkcs8, kPkcs8});
        s.push_back({"openssl EncryptedPrivateKeyInfo",
                     openssl({"pkcs8", "-topk8", "-v1", "PBE-SHA1-3DES", "-passout", "pass:secret", "-outform", "DER"}, rsa),
                     zi_tmpl_decode_epki, zi_tmpl_encode_epki, kEpki});
        s.push_back({"openssl Dss-Parms", openssl({"dsaparam", "-outform", "DER", "1024"}), zi_tmpl_decode_dss_params,
                     zi_tmpl_encode_dss_params, kDss});
        s.push_back({"openssl DHParameter", openssl({"dhparam", "-outform", "DER", "512"}), zi_dh_tmpl_decode, nullptr,
                     {{ZI_NODES_DH, ZI_DH_P, "r.0", Kind::Content},
                      {ZI_NODES_DH, ZI_DH_G, "r.1", Kind::Content},
                      {ZI_NODES_DH, ZI_DH_PRIVATE_LENGTH, "", Kind::Absent}}});
        s.push_back({"openssl X9.42 DomainParameters", openssl({"asn1parse", "-in", file("dhx.pem"), "-noout", "-out", "/dev/stdout"}),
                     zi_asn1_decode_dh_domain_params, nullptr,
                     {{ZI_NODES_DH, ZI_DH_P, "r.0", Kind::Content},
                      {ZI_NODES_DH, ZI_DH_G, "r.1", Kind::Content},
                      {ZI_NODES_DH, ZI_DH_Q, "r.2", Kind::Content},
                      {ZI_NODES_DH, ZI_DH_J, "", Kind::Absent},
                      {ZI_NODES_DH, ZI_DH_SEED, "r.3.0", Kind::AfterFirst},
                      {ZI_NODES_DH, ZI_DH_PGEN_COUNTER, "r.3.1", Kind::Content}}});
        s.push_back({"openssl RSAPrivateKey, two primes", openssl({"rsa", "-traditional", "-outform", "DER"}, rsa),
                     decodeRsaPrivate, nullptr, kRsa2});
        s.push_back({"openssl RSAPrivateKey, three primes",
                     openssl({"rsa", "-traditional", "-outform", "DER", "-in", file("rsa3.pem")}), decodeRsaPrivate, nullptr,
                     rsa3()});
        s.push_back({"openssl RSAPublicKey", openssl({"rsa", "-RSAPublicKey_out", "-outform", "DER"}, rsa),
                     decodeRsaPublic, nullptr,
                     {{ZI_NODES_RSA, ZI_RSA_N, "r.0", Kind::Content}, {ZI_NODES_RSA, ZI_RSA_E, "r.1", Kind::Content}}});

        for (const char* name : {"unenc-rsa-pkcs8.der", "unenc-dsa-pkcs8.der"}) {
            s.push_back({name, vectorFile(name), zi_tmpl_decode_pkcs8, zi_tmpl_encode_pkcs8, kPkcs8});
        }
        for (const char* name : {"enc-rsa-pkcs8.der", "enc2-rsa-pkcs8.der", "ec_private_key_encrypted.der"}) {
            s.push_back({name, vectorFile(name), zi_tmpl_decode_epki, zi_tmpl_encode_epki, kEpki});
        }
        for (const char* name : {"unenc-rsa-pkcs8.pub.der", "unenc-dsa-pkcs8.pub.der", "dsa_public_key.der",
                                 "ec_public_key.der", "rsa_public_key.der"}) {
            s.push_back({name, vectorFile(name), zi_node_tree_from_der, nullptr, kSpki});
        }
        s.push_back({"dsa_public_key_no_params.der", vectorFile("dsa_public_key_no_params.der"), zi_node_tree_from_der,
                     nullptr,
                     {{ZI_NODES_SPKI, ZI_SPKI_ALGORITHM, "r.0.0", Kind::Content},
                      {ZI_NODES_SPKI, ZI_SPKI_PARAMETERS, "", Kind::Absent},
                      {ZI_NODES_SPKI, ZI_SPKI_KEY, "r.1", Kind::Content}}});
        s.push_back({"rsa_public_key.der (certificate)", vectorFile("rsa_public_key.der"), zi_asn1_decode_cert_spki,
                     zi_cert_tmpl_encode, kCertSpki});
        for (const char* name : {"dsa.1024.der", "dsa.2048.der", "dsa.3072.der"}) {
            s.push_back({name, vectorFile(name), decodeDsaPrivate, zi_tmpl_encode_dsa_key, kDsaPrivate});
        }
        s.push_back({"testrsa.der", vectorFile("testrsa.der"), decodeRsaPrivate, nullptr, kRsa2});

        std::vector<Bytes> inputs;
        for (const Structure& st : s) inputs.push_back(st.der);
        views() = pyasn1Views(inputs);
    }

    static std::vector<Structure>& structures() {
        static std::vector<Structure> s;
        return s;
    }
    static std::vector<Asn1View>& views() {
        static std::vector<Asn1View> v;
        return v;
    }

    TestMem mem;
};

TEST_F(TemplatePrograms, EachStructureDecodesToItsItemsAndEncodesBackByteForByte) {
    ASSERT_EQ(views().size(), structures().size());
    ASSERT_GE(structures().size(), 25u);
    for (std::size_t i = 0; i < structures().size(); ++i) {
        const Structure& s = structures()[i];
        const Asn1View& view = views()[i];
        SCOPED_TRACE(s.name);
        NodeTree tree(mem);
        std::int32_t consumed = -1;
        ASSERT_EQ(s.decode(tree.get(), s.der.data(), static_cast<std::int32_t>(s.der.size()), &consumed), 0);
        EXPECT_EQ(consumed, static_cast<std::int32_t>(s.der.size()));
        for (const Expect& e : s.items) {
            SCOPED_TRACE("item (" + std::to_string(e.parent) + ", " + std::to_string(e.id) + ")");
            switch (e.kind) {
            case Kind::Absent: EXPECT_FALSE(tree.has(e.parent, e.id)); break;
            case Kind::Number: EXPECT_EQ(tree.number(e.parent, e.id), std::stoi(e.path)); break;
            case Kind::Content: EXPECT_EQ(toHex(tree.bytes(e.parent, e.id)), toHex(view.content.at(e.path))); break;
            case Kind::Whole: EXPECT_EQ(toHex(tree.bytes(e.parent, e.id)), toHex(view.whole.at(e.path))); break;
            case Kind::AfterFirst: {
                const Bytes& content = view.content.at(e.path);
                EXPECT_EQ(toHex(tree.bytes(e.parent, e.id)), toHex(Bytes(content.begin() + 1, content.end())));
                break;
            }
            }
        }
        if (s.encode != nullptr) {
            Bytes again;
            ASSERT_EQ(encodeWith(s.encode, tree.get(), &again), 0);
            EXPECT_EQ(toHex(again), toHex(s.der));
        }
        // The generic public-key info keeps the unused-bit octet that its encoder adds:
        // without it the items encode back too.
        if (s.decode == zi_node_tree_from_der) {
            Bytes key = tree.bytes(ZI_NODES_SPKI, ZI_SPKI_KEY);
            ASSERT_FALSE(key.empty());
            EXPECT_EQ(key[0], 0);
            tree.add(ZI_NODES_SPKI, ZI_SPKI_KEY, Bytes(key.begin() + 1, key.end()), 3);
            Bytes again;
            ASSERT_EQ(encodeWith(zi_ec_tmpl_encode, tree.get(), &again), 0);
            EXPECT_EQ(toHex(again), toHex(s.der));
        }
    }
    EXPECT_EQ(mem.liveBlocks(), 0u);
}

TEST_F(TemplatePrograms, DamagedEncodingsAreRefused) {
    for (const Structure& s : structures()) {
        SCOPED_TRACE(s.name);
        struct Damage {
            const char* what;
            Bytes der;
        };
        std::vector<Damage> damaged;
        damaged.push_back({"cut short", Bytes(s.der.begin(), s.der.end() - 1)});
        Bytes wrongTag = s.der;
        wrongTag[0] = 0xA0;  // a context-specific [0] where a universal element stands
        damaged.push_back({"outer tag", wrongTag});
        damaged.push_back({"empty", Bytes{}});
        damaged.push_back({"empty outer element", Bytes{s.der[0], 0x00}});
        for (const Damage& d : damaged) {
            NodeTree tree(mem);
            const int rc = s.decode(tree.get(), d.der.data(), static_cast<std::int32_t>(d.der.size()), nullptr);
            EXPECT_TRUE(rc == Z_ERR_FAILED || rc == Z_ERR_NOT_FOUND) << d.what << " gave " << rc;
        }
    }
    EXPECT_EQ(mem.liveBlocks(), 0u);
}

// A PrivateKeyInfo's parts, with room for what follows the key.
Bytes privateKeyInfo(const std::string& afterKeyHex) {
    const Bytes body = fromHex("020100 300d06092a864886f70d0101010500 0403aabbcc" + afterKeyHex);
    char header[8];
    std::snprintf(header, sizeof header, "30%02zx", body.size());
    return fromHex(header + toHex(body));
}

TEST_F(TemplatePrograms, EdgeCasesOfTheStructures) {
    {  // [0] attributes after the key are kept whole; [1] is refused; so is anything after [0].
        NodeTree tree(mem);
        const Bytes with0 = privateKeyInfo("a003020101");
        ASSERT_EQ(zi_tmpl_decode_pkcs8(tree.get(), with0.data(), static_cast<std::int32_t>(with0.size()), nullptr), 0);
        EXPECT_EQ(toHex(tree.bytes(ZI_NODES_PKCS8, ZI_PKCS8_ATTRIBUTES)), "a003020101");
        Bytes again;
        ASSERT_EQ(encodeWith(zi_tmpl_encode_pkcs8, tree.get(), &again), 0);
        EXPECT_EQ(toHex(again), toHex(with0));
        for (const char* after : {"a103020101", "a0030201010500", "0500"}) {
            NodeTree bad(mem);
            const Bytes der = privateKeyInfo(after);
            EXPECT_EQ(zi_tmpl_decode_pkcs8(bad.get(), der.data(), static_cast<std::int32_t>(der.size()), nullptr),
                      Z_ERR_FAILED)
                << after;
        }
    }
    {  // An Attribute whose SET has three values, and back.
        NodeTree tree(mem);
        const Bytes der = fromHex("3016 0603550403 310f 0c0161 0c026262 300302017f 0101ff");
        ASSERT_EQ(zi_asn1_decode_attribute(tree.get(), der.data(), static_cast<std::int32_t>(der.size()), nullptr), 0);
        EXPECT_EQ(toHex(tree.bytes(ZI_NODES_ATTRIBUTE, ZI_ATTRIBUTE_TYPE)), "550403");
        EXPECT_EQ(toHex(tree.bytes(ZI_NODES_ATTRIBUTE, 512)), "61");
        EXPECT_EQ(toHex(tree.bytes(ZI_NODES_ATTRIBUTE, 513)), "6262");
        EXPECT_EQ(toHex(tree.bytes(ZI_NODES_ATTRIBUTE, 514)), "02017f");
        EXPECT_EQ(toHex(tree.bytes(ZI_NODES_ATTRIBUTE, 515)), "ff");
        EXPECT_EQ(tree.number(ZI_NODES_ATTRIBUTE, ZI_ATTRIBUTE_COUNT), 4);
        Bytes again;
        ASSERT_EQ(encodeWith(zi_asn1_encode_attribute, tree.get(), &again), 0);
        EXPECT_EQ(toHex(again), toHex(der));
        ASSERT_EQ(encodeWith(zi_asn1_encode_attr_values, tree.get(), &again), 0);
        EXPECT_EQ(toHex(again), toHex(fromHex("310f 0c0161 0c026262 300302017f 0101ff")));
    }
    {  // Three values exactly, and an empty SET.
        NodeTree tree(mem);
        const Bytes der = fromHex("3010 0603550403 3109 0c0161 0c0162 0c0163");
        ASSERT_EQ(zi_asn1_decode_attribute(tree.get(), der.data(), static_cast<std::int32_t>(der.size()), nullptr), 0);
        EXPECT_TRUE(tree.has(ZI_NODES_ATTRIBUTE, 514));
        EXPECT_FALSE(tree.has(ZI_NODES_ATTRIBUTE, 515));
        EXPECT_EQ(tree.number(ZI_NODES_ATTRIBUTE, ZI_ATTRIBUTE_COUNT), 3);
        NodeTree empty(mem);
        const Bytes none = fromHex("3007 0603550403 3100");
        ASSERT_EQ(zi_asn1_decode_attribute(empty.get(), none.data(), static_cast<std::int32_t>(none.size()), nullptr), 0);
        EXPECT_EQ(empty.number(ZI_NODES_ATTRIBUTE, ZI_ATTRIBUTE_COUNT), 0);
    }
    {  // X9.42 parameters with only p, g and q.
        NodeTree tree(mem);
        const Bytes der = fromHex("3009 020117 020105 02010b");
        ASSERT_EQ(zi_asn1_decode_dh_domain_params(tree.get(), der.data(), 11, nullptr), 0);
        EXPECT_EQ(toHex(tree.bytes(ZI_NODES_DH, ZI_DH_Q)), "0b");
        for (int id : {ZI_DH_J, ZI_DH_SEED, ZI_DH_PGEN_COUNTER}) EXPECT_FALSE(tree.has(ZI_NODES_DH, id));
        NodeTree withJ(mem);
        const Bytes j = fromHex("3015 020117 020105 02010b 020103 3007 0302 0080 020104");
        ASSERT_EQ(zi_asn1_decode_dh_domain_params(withJ.get(), j.data(), static_cast<std::int32_t>(j.size()), nullptr), 0);
        EXPECT_EQ(toHex(withJ.bytes(ZI_NODES_DH, ZI_DH_J)), "03");
        EXPECT_EQ(toHex(withJ.bytes(ZI_NODES_DH, ZI_DH_SEED)), "80");
        EXPECT_EQ(toHex(withJ.bytes(ZI_NODES_DH, ZI_DH_PGEN_COUNTER)), "04");
    }
    {  // The two-INTEGER form of DSA parameters leaves g unset; the strict form wants it.
        const Bytes der = fromHex("3006 020117 02010b");
        NodeTree tree(mem);
        ASSERT_EQ(zi_ec_tmpl_decode(tree.get(), der.data(), 8, nullptr), 0);
        EXPECT_TRUE(tree.has(ZI_NODES_DSA, ZI_DSA_Q));
        EXPECT_FALSE(tree.has(ZI_NODES_DSA, ZI_DSA_G));
        NodeTree strict(mem);
        EXPECT_EQ(zi_tmpl_decode_dss_params(strict.get(), der.data(), 8, nullptr), Z_ERR_NOT_FOUND);
    }
    {  // The DSA private-key encoder: six INTEGERs, or what came before a missing part.
        NodeTree tree(mem);
        tree.add(ZI_NODES_DSA, ZI_DSA_P, fromHex("17"));
        tree.add(ZI_NODES_DSA, ZI_DSA_Q, fromHex("0b"));
        tree.add(ZI_NODES_DSA, ZI_DSA_G, fromHex("80"));
        Bytes out;
        EXPECT_EQ(encodeWith(zi_tmpl_encode_dsa_key, tree.get(), &out), ZI_TMPL_DSA_NO_Y);
        EXPECT_EQ(toHex(out), "300d02010002011702010b02020080");
        tree.add(ZI_NODES_DSA, ZI_DSA_Y, fromHex("05"));
        EXPECT_EQ(encodeWith(zi_tmpl_encode_dsa_key, tree.get(), &out), ZI_TMPL_DSA_NO_X);
        EXPECT_EQ(toHex(out), "301002010002011702010b02020080020105");
        EXPECT_EQ(encodeWith(zi_tmpl_encode_dsa_x, tree.get(), &out), 1);
        EXPECT_EQ(toHex(out), "");
        tree.add(ZI_NODES_DSA, ZI_DSA_X, fromHex("07"));
        EXPECT_EQ(encodeWith(zi_tmpl_encode_dsa_key, tree.get(), &out), 0);
        EXPECT_EQ(toHex(out), "301302010002011702010b02020080020105020107");
        EXPECT_EQ(encodeWith(zi_tmpl_encode_dsa_x, tree.get(), &out), 0);
        EXPECT_EQ(toHex(out), "020107");
    }
    {  // RSA private keys: version 0 with more elements, an OtherPrimeInfo of four members.
        const std::string nine = "020100 020101 020101 020101 020101 020101 020101 020101 020101";
        const Bytes v0 = fromHex("301d" + nine + "3000");
        NodeTree tree(mem);
        EXPECT_EQ(decodeRsaPrivate(tree.get(), v0.data(), static_cast<std::int32_t>(v0.size()), nullptr),
                  ZI_TMPL_RSA_V0_EXTRA);
        const std::string v1 = "020101 020101 020101 020101 020101 020101 020101 020101 020101";
        const Bytes four = fromHex("302b" + v1 + "300e 300c 020102 020103 020104 020105");
        NodeTree four1(mem);
        EXPECT_EQ(decodeRsaPrivate(four1.get(), four.data(), static_cast<std::int32_t>(four.size()), nullptr),
                  ZI_TMPL_RSA_PRIME_INFO_LONG);
        const Bytes two = fromHex("3034" + v1 + "3017 3009 020102 020103 020104 300a 020105 020106 02020080");
        NodeTree ok(mem);
        ASSERT_EQ(decodeRsaPrivate(ok.get(), two.data(), static_cast<std::int32_t>(two.size()), nullptr), 0);
        EXPECT_EQ(ok.number(ZI_NODES_RSA, ZI_RSA_PRIME_COUNT), 4);
        EXPECT_EQ(toHex(ok.bytes(ZI_NODES_RSA, 30)), "0080");
    }
    {  // PBE parameters, both ways; an iteration count of five octets is refused.
        NodeTree tree(mem);
        const Bytes der = fromHex("300e 0408 0102030405060708 02020800");
        ASSERT_EQ(zi_tmpl_decode_pbe_params(tree.get(), der.data(), 16, nullptr), 0);
        EXPECT_EQ(tree.number(ZI_NODES_PKCS8, ZI_PBE_ITERATIONS), 2048);
        Bytes again;
        ASSERT_EQ(encodeWith(zi_tmpl_encode_pbe_params, tree.get(), &again), 0);
        EXPECT_EQ(toHex(again), toHex(der));
        const Bytes big = fromHex("3011 0408 0102030405060708 02050100000000");
        NodeTree bad(mem);
        EXPECT_EQ(zi_tmpl_decode_pbe_params(bad.get(), big.data(), 19, nullptr), Z_ERR_FAILED);
    }
    {  // The bare-INTEGER and SEQUENCE forms of the DH and DSA key programs.
        const Bytes bare = fromHex("020109");
        NodeTree dh(mem), dh2(mem), dsaPriv(mem), dsaPub(mem);
        ASSERT_EQ(decodeDhPrivate(dh.get(), bare.data(), 3, nullptr), 0);
        EXPECT_EQ(toHex(dh.bytes(ZI_NODES_DH, ZI_DH_VALUE)), "09");
        ASSERT_EQ(decodeDhPrivate2(dh2.get(), bare.data(), 3, nullptr), 0);
        EXPECT_EQ(toHex(dh2.bytes(ZI_NODES_DH, ZI_DH_EXTRA)), "09");
        ASSERT_EQ(decodeDsaPrivate(dsaPriv.get(), bare.data(), 3, nullptr), 0);
        EXPECT_EQ(toHex(dsaPriv.bytes(ZI_NODES_DSA, ZI_DSA_X)), "09");
        ASSERT_EQ(decodeDsaPublic(dsaPub.get(), bare.data(), 3, nullptr), 0);
        EXPECT_EQ(toHex(dsaPub.bytes(ZI_NODES_DSA, ZI_DSA_Y)), "09");
        const Bytes seq = fromHex("3012 020100 020111 020112 020113 020114 0401aa");
        NodeTree dhSeq(mem), dsaSeq(mem);
        ASSERT_EQ(decodeDhPrivate2(dhSeq.get(), seq.data(), static_cast<std::int32_t>(seq.size()), nullptr), 0);
        EXPECT_EQ(toHex(dhSeq.bytes(ZI_NODES_DH, ZI_DH_VALUE)), "14");
        EXPECT_EQ(toHex(dhSeq.bytes(ZI_NODES_DH, ZI_DH_EXTRA)), "aa");
        ASSERT_EQ(decodeDsaPublic(dsaSeq.get(), seq.data(), static_cast<std::int32_t>(seq.size()), nullptr), 0);
        EXPECT_EQ(toHex(dsaSeq.bytes(ZI_NODES_DSA, ZI_DSA_Y)), "14");
        NodeTree dhValue(mem);
        ASSERT_EQ(zi_tmpl_decode_dh_value(dhValue.get(), bare.data(), 3, nullptr), 0);
        EXPECT_EQ(toHex(dhValue.bytes(ZI_NODES_DH, ZI_DH_VALUE)), "09");
    }
    {  // The probes store nothing; the shape probe takes the key with or without a version.
        const Bytes pki = privateKeyInfo("");
        const Bytes noVersion = fromHex("3014 300d06092a864886f70d0101010500 0403aabbcc");
        NodeTree tree(mem);
        EXPECT_EQ(zi_pkcs8_private_key_info_decode(tree.get(), pki.data(), static_cast<std::int32_t>(pki.size()), nullptr), 0);
        EXPECT_EQ(zi_tmpl_probe_pkcs8(tree.get(), pki.data(), static_cast<std::int32_t>(pki.size()), nullptr), 0);
        EXPECT_EQ(zi_tmpl_probe_pkcs8(tree.get(), noVersion.data(), static_cast<std::int32_t>(noVersion.size()), nullptr), 0);
        EXPECT_EQ(zi_pkcs8_private_key_info_decode(tree.get(), noVersion.data(),
                                                   static_cast<std::int32_t>(noVersion.size()), nullptr),
                  Z_ERR_FAILED);
        EXPECT_EQ(tree.get()->count, 0);
    }
    EXPECT_EQ(mem.liveBlocks(), 0u);
}

TEST_F(TemplatePrograms, Rc5ParametersAndKekRecipientInfoBothWays) {
    {
        NodeTree tree(mem);
        tree.addNumber(ZI_NODES_RC5, ZI_RC5_VERSION, 16);
        tree.addNumber(ZI_NODES_RC5, ZI_RC5_ROUNDS, 12);
        tree.addNumber(ZI_NODES_RC5, ZI_RC5_BLOCK_BITS, 64);
        Bytes out;
        ASSERT_EQ(encodeWith(zi_tmpl_encode_rc5_params, tree.get(), &out), 0);
        EXPECT_EQ(toHex(out), "300902011002010c020140");
        tree.add(ZI_NODES_RC5, ZI_RC5_IV, fromHex("0001020304050607"));
        ASSERT_EQ(encodeWith(zi_tmpl_encode_rc5_params, tree.get(), &out), 0);
        EXPECT_EQ(toHex(out), "301302011002010c02014004080001020304050607");
        NodeTree back(mem);
        ASSERT_EQ(zi_tmpl_decode_rc5_params(back.get(), out.data(), static_cast<std::int32_t>(out.size()), nullptr), 0);
        EXPECT_EQ(back.number(ZI_NODES_RC5, ZI_RC5_VERSION), 16);
        EXPECT_EQ(back.number(ZI_NODES_RC5, ZI_RC5_ROUNDS), 12);
        EXPECT_EQ(back.number(ZI_NODES_RC5, ZI_RC5_BLOCK_BITS), 64);
        EXPECT_EQ(toHex(back.bytes(ZI_NODES_RC5, ZI_RC5_IV)), "0001020304050607");
    }
    {
        // [2] { 4, { keyId, date, { attrId, attr } }, { algorithm }, encryptedKey }
        const Bytes der = fromHex(
            "a23c 020104 3023 0402abcd 180f32303236313231343130303030305a 300c 0603550403 0c0576616c7565 "
            "300b 0609608648016503040105 0405aabbccddee");
        NodeTree tree(mem);
        ASSERT_EQ(zi_cms_kekri_decode(tree.get(), der.data(), static_cast<std::int32_t>(der.size()), nullptr), 0);
        EXPECT_EQ(toHex(tree.bytes(ZI_NODES_KEKRI, ZI_KEKRI_VERSION)), "04");
        EXPECT_EQ(toHex(tree.bytes(ZI_NODES_KEKRI, ZI_KEKRI_KEY_ID)), "abcd");
        EXPECT_EQ(toHex(tree.bytes(ZI_NODES_KEKRI, ZI_KEKRI_DATE)), "180f32303236313231343130303030305a");
        EXPECT_EQ(toHex(tree.bytes(ZI_NODES_KEKRI, ZI_KEKRI_KEY_ATTR_ID)), "550403");
        EXPECT_EQ(toHex(tree.bytes(ZI_NODES_KEKRI, ZI_KEKRI_KEY_ATTR)), "0c0576616c7565");
        EXPECT_EQ(toHex(tree.bytes(ZI_NODES_KEKRI, ZI_KEKRI_ALGORITHM)), "608648016503040105");
        EXPECT_EQ(toHex(tree.bytes(ZI_NODES_KEKRI, ZI_KEKRI_ENCRYPTED_KEY)), "aabbccddee");
        // The encoder takes the version as an integer item.
        tree.addNumber(ZI_NODES_KEKRI, ZI_KEKRI_VERSION, 4);
        Bytes again;
        ASSERT_EQ(encodeWith(zi_cms_kekri_encode, tree.get(), &again), 0);
        EXPECT_EQ(toHex(again), toHex(der));
        // Without the optional parts.
        const Bytes bare = fromHex("a219 020104 3004 0402abcd 300b 0609608648016503040105 0401aa");
        NodeTree small(mem);
        ASSERT_EQ(zi_cms_kekri_decode(small.get(), bare.data(), static_cast<std::int32_t>(bare.size()), nullptr), 0);
        EXPECT_FALSE(small.has(ZI_NODES_KEKRI, ZI_KEKRI_DATE));
        EXPECT_FALSE(small.has(ZI_NODES_KEKRI, ZI_KEKRI_KEY_ATTR_ID));
        small.addNumber(ZI_NODES_KEKRI, ZI_KEKRI_VERSION, 4);
        ASSERT_EQ(encodeWith(zi_cms_kekri_encode, small.get(), &again), 0);
        EXPECT_EQ(toHex(again), toHex(bare));
    }
    EXPECT_EQ(mem.liveBlocks(), 0u);
}

}  // namespace
