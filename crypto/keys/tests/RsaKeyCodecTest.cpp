// RSA key objects of the standard module read and written against the openssl command: every
// form `Z_PKEY_from_binary` accepts (RSAPrivateKey, rsaEncryption SubjectPublicKeyInfo,
// RSAPublicKey) gives openssl's modulus and exponent, and every form written is byte for byte
// what openssl writes for the same key.

#include "KeyFixture.h"

#include "keys/key_internal.h"
#include "keys/pkey_std.h"

#include "harness/Bytes.h"
#include "harness/Process.h"
#include "harness/Vectors.h"
#include "z_global.h"
#include "z_lib_ctx.h"
#include "z_pkey.h"

#include "keys/keys_items.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace zel::test;

Bytes der(const std::vector<std::string>& args, const std::string& input) {
    const std::string out = runOpenssl(args, input);
    return Bytes(out.begin(), out.end());
}

// The key's numbers as openssl prints them ("Modulus=..." and the public exponent).
Bytes opensslModulus(const std::string& pem) {
    std::string text = runOpenssl({"rsa", "-noout", "-modulus"}, pem);
    text = text.substr(text.find('=') + 1);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return fromHex(text);
}

// The modulus and public exponent as Python's cryptography reads them from the DER, in hex.
std::pair<std::string, std::string> pythonNumbers(const Bytes& data) {
    const std::string text = runPython(
        "import sys\n"
        "from cryptography.hazmat.primitives import serialization as s\n"
        "d = sys.stdin.buffer.read()\n"
        "k = s.load_der_public_key(d)\n"
        "n = k.public_numbers()\n"
        "print('%x %x' % (n.n, n.e))\n",
        std::string(data.begin(), data.end()));
    const auto space = text.find(' ');
    std::string n = text.substr(0, space), e = text.substr(space + 1);
    while (!e.empty() && (e.back() == '\n' || e.back() == '\r')) e.pop_back();
    if (n.size() % 2) n = "0" + n;
    if (e.size() % 2) e = "0" + e;
    return {n, e};
}

class RsaKeyCodec : public KeyFixture {
protected:
    int decode(const Bytes& data, ZEL::UniquePtr<Z_PKEY>& into, std::uint32_t* consumed) {
        return decodePublic(Z_PKEY_RSA, data, into, consumed);
    }

    static Bytes number(Z_PKEY* key, std::int32_t id) {
        Z_DATA item{};
        EXPECT_EQ(Z_PKEY_get_info(key, id, &item), 0) << id;
        Bytes out(item.data, item.data + item.length);
        while (out.size() > 1 && out[0] == 0) out.erase(out.begin());
        return out;
    }

    static Bytes encoded(Z_PKEY* key, KeyEncoder encode) { return encodedWith(key, encode); }
    Bytes spki(Z_PKEY* key) { return spkiOf(key); }
};

TEST_F(RsaKeyCodec, EveryFormOpensslWritesGivesItsNumbers) {
    for (const char* primes : {"2", "3"}) {
        SCOPED_TRACE(std::string(primes) + " primes");
        const std::string pem = runOpenssl({"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:1024", "-pkeyopt",
                                            std::string("rsa_keygen_primes:") + primes});
        const Bytes modulus = opensslModulus(pem);
        const struct {
            const char* name;
            Bytes data;
        } forms[] = {
            {"RSAPrivateKey", der({"rsa", "-traditional", "-outform", "DER"}, pem)},
            {"SubjectPublicKeyInfo", der({"pkey", "-pubout", "-outform", "DER"}, pem)},
            {"RSAPublicKey", der({"rsa", "-RSAPublicKey_out", "-outform", "DER"}, pem)},
        };
        for (const auto& form : forms) {
            SCOPED_TRACE(form.name);
            ZEL::UniquePtr<Z_PKEY> key;
            std::uint32_t consumed = 0;
            // Trailing bytes are not read: what was used is reported.
            Bytes data = form.data;
            data.push_back(0x00);
            ASSERT_EQ(decode(data, key, &consumed), 0);
            EXPECT_EQ(consumed, form.data.size());
            EXPECT_EQ(Z_PKEY_get_type(key.get()), Z_PKEY_RSA);
            EXPECT_EQ(toHex(number(key.get(), 16)), toHex(modulus));
            EXPECT_EQ(toHex(number(key.get(), 17)), "010001");
            EXPECT_EQ(Z_PKEY_get_num_bits(key.get()), 1024);
            // Written back: the public forms are openssl's own bytes.
            EXPECT_EQ(toHex(encoded(key.get(), Z_PKEY_to_public_binary)), toHex(forms[2].data));
            EXPECT_EQ(toHex(spki(key.get())), toHex(forms[1].data));
        }
        ZEL::UniquePtr<Z_PKEY> full;
        ASSERT_EQ(Z_PKEY_from_private_binary(m_ctx, nullptr, 0, Z_PKEY_RSA, static_cast<std::uint32_t>(forms[0].data.size()),
                                             forms[0].data.data(), nullptr, full.out()),
                  0);
        std::int32_t count = 0;
        ASSERT_EQ(Z_PKEY_get_info(full.get(), 2008, &count), 0);
        EXPECT_EQ(count, primes[0] - '0');
        EXPECT_EQ(toHex(encoded(full.get(), Z_PKEY_to_binary)), toHex(forms[0].data));
    }
}

// The vectors package's SubjectPublicKeyInfo gives Python's numbers and reports its own length;
// an id-dsa SubjectPublicKeyInfo is refused as a failure of the algorithm check.
TEST_F(RsaKeyCodec, PublishedPublicKeyGivesPythonsNumbers) {
    const Bytes data = vectorBytes("asymmetric/DER_Serialization/rsa_public_key.der");
    ASSERT_FALSE(data.empty());
    const auto expected = pythonNumbers(data);
    Bytes padded = data;
    padded.insert(padded.end(), {0x05, 0x00});
    ZEL::UniquePtr<Z_PKEY> key;
    std::uint32_t consumed = 0;
    ASSERT_EQ(decode(padded, key, &consumed), 0);
    EXPECT_EQ(consumed, data.size());
    EXPECT_EQ(toHex(number(key.get(), 16)), expected.first);
    EXPECT_EQ(toHex(number(key.get(), 17)), expected.second);
    EXPECT_EQ(toHex(spki(key.get())), toHex(data));

    ZEL::UniquePtr<Z_PKEY> dsa;
    const Bytes dsaSpki = vectorBytes("asymmetric/DER_Serialization/dsa_public_key.der");
    ASSERT_FALSE(dsaSpki.empty());
    EXPECT_EQ(decode(dsaSpki, dsa, &consumed), Z_ERR_FAILED);
    EXPECT_EQ(dsa.get(), nullptr);
}

TEST_F(RsaKeyCodec, MalformedInputIsRefusedAndLeavesNoKey) {
    const std::string pem = runOpenssl({"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:1024"});
    const Bytes publicKey = der({"rsa", "-RSAPublicKey_out", "-outform", "DER"}, pem);
    const std::string ec = runOpenssl({"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256"});
    const struct {
        const char* name;
        Bytes data;
        int status;  // 0: any failure
    } cases[] = {
        {"empty", {}, 0},
        {"truncated", Bytes(publicKey.begin(), publicKey.end() - 5), 0},
        {"one INTEGER", fromHex("3003020101"), 0},
        {"not a SEQUENCE", fromHex("0203010001"), 0},
        {"SubjectPublicKeyInfo of an EC key", der({"pkey", "-pubout", "-outform", "DER"}, ec), Z_ERR_FAILED},
        {"length beyond the data", fromHex("3082ffff020101"), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ZEL::UniquePtr<Z_PKEY> key;
        std::uint32_t consumed = 0;
        const int rc = decode(c.data, key, &consumed);
        EXPECT_NE(rc, 0);
        if (c.status != 0) {
            EXPECT_EQ(rc, c.status);
        }
        EXPECT_EQ(key.get(), nullptr);
    }
}

// What the wrapper does for a key of modulus and exponent: info 2008, then 16 and 17.
TEST_F(RsaKeyCodec, NumbersSetByHandAreWrittenAsOpensslReadsThem) {
    ZEL::UniquePtr<Z_PKEY> key;
    ASSERT_EQ(Z_PKEY_new(m_ctx, Z_PKEY_RSA, key.out()), 0);
    std::int32_t primes = 2;
    ASSERT_EQ(Z_PKEY_set_info(key.get(), 2008, &primes), 0);
    Bytes n = fromHex("00c5" + std::string(252, 'a') + "b1");
    Bytes e = fromHex("010001");
    Z_DATA nd{static_cast<std::uint32_t>(n.size()), n.data()};
    Z_DATA ed{static_cast<std::uint32_t>(e.size()), e.data()};
    ASSERT_EQ(Z_PKEY_set_info(key.get(), 16, &nd), 0);
    ASSERT_EQ(Z_PKEY_set_info(key.get(), 17, &ed), 0);
    std::int32_t bits = 0;
    ASSERT_EQ(Z_PKEY_get_info(key.get(), 2007, &bits), 0);
    EXPECT_EQ(bits, 1024);
    const Bytes written = encoded(key.get(), Z_PKEY_to_public_binary);
    const std::string text = runOpenssl({"rsa", "-RSAPublicKey_in", "-inform", "DER", "-noout", "-modulus"},
                                        std::string(written.begin(), written.end()));
    EXPECT_NE(text.find("Modulus=C5AAAA"), std::string::npos) << text;
    // Without private numbers the full form is the public one; a short buffer is refused.
    EXPECT_EQ(toHex(encoded(key.get(), Z_PKEY_to_binary)), toHex(written));
    std::uint32_t length = 0;
    Bytes tooSmall(written.size() - 1);
    EXPECT_NE(Z_PKEY_to_public_binary(key.get(), static_cast<std::uint32_t>(tooSmall.size()), tooSmall.data(), &length), 0);
}

TEST_F(RsaKeyCodec, PublicPartsCompareAsNumbers) {
    ZEL::UniquePtr<Z_PKEY> a, b;
    ASSERT_EQ(Z_PKEY_new(m_ctx, Z_PKEY_RSA, a.out()), 0);
    ASSERT_EQ(Z_PKEY_new(m_ctx, Z_PKEY_RSA, b.out()), 0);
    Bytes n1 = fromHex("00ab"), n2 = fromHex("ab"), e = fromHex("03");
    Z_DATA d1{2, n1.data()}, d2{1, n2.data()}, de{1, e.data()};
    ASSERT_EQ(Z_PKEY_set_info(a.get(), 16, &d1), 0);
    ASSERT_EQ(Z_PKEY_set_info(b.get(), 16, &d2), 0);
    ASSERT_EQ(Z_PKEY_set_info(a.get(), 17, &de), 0);
    ASSERT_EQ(Z_PKEY_set_info(b.get(), 17, &de), 0);
    EXPECT_EQ(a.get()->method->comparePublic(a.get(), b.get()), 0);
    Bytes n3 = fromHex("ac");
    Z_DATA d3{1, n3.data()};
    ASSERT_EQ(Z_PKEY_set_info(b.get(), 16, &d3), 0);
    EXPECT_LT(a.get()->method->comparePublic(a.get(), b.get()), 0);
    std::int32_t count = 0;
    ASSERT_EQ(Z_PKEY_get_info(a.get(), 2008, &count), 0);
    EXPECT_EQ(count, 0);
    std::int32_t three = 3;
    ASSERT_EQ(Z_PKEY_set_info(a.get(), 2008, &three), 0);
    ASSERT_EQ(Z_PKEY_get_info(a.get(), 2008, &count), 0);
    EXPECT_EQ(count, 3);
}

}  // namespace
