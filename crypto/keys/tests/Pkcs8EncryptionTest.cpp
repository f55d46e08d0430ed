// Encrypted PKCS #8 of key objects: ours opens with `openssl pkcs8 -passin`, the vectors'
// encrypted key unwraps with its password, a missing password is asked for (10031) and a
// wrong one keeps the held DER so that a retry with the right one works.

#include "KeyFixture.h"

#include "keys/key_pem.h"
#include "keys/pkey_envelope.h"
#include "keys/pkey_pkcs8.h"

#include "streams/z_bio.h"
#include "harness/Process.h"
#include "harness/TempDir.h"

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

class Pkcs8Encryption : public KeyFixture {
protected:
    // Encryption needs ciphers and digests: the whole default list.
    Z_RES_LIST itemList() const override { return nullptr; }
    static void setPassword(Z_PKEY* key, const std::string& password) {
        ZI_PKEY_PASSWORD record{ZI_PASSWORD_TEXT, static_cast<std::uint32_t>(password.size()),
                                reinterpret_cast<const std::uint8_t*>(password.data())};
        ASSERT_EQ(Z_PKEY_set_info(key, ZI_PKEY_INFO_PASSWORD, &record), 0);
    }
    static bool holds(Z_PKEY* key, std::int32_t info) {
        Z_DATA value{};
        return Z_PKEY_get_info(key, info, &value) == 0;
    }
};

TEST_F(Pkcs8Encryption, OursOpensWithOpenssl) {
    const std::string pem = runOpenssl({"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:1024"});
    const Bytes own = der({"rsa", "-traditional", "-outform", "DER"}, pem);
    ZEL::UniquePtr<Z_PKEY> key;
    ASSERT_EQ(decodePrivate(Z_PKEY_RSA, own, key), 0);
    setPassword(key.get(), "s3cret");
    ASSERT_EQ(zi_pkey_to_pkcs8(key.get(), 0, 0), 0);
    // The password went; the held DER is marked encrypted.
    ZI_PKEY_PASSWORD none{};
    ASSERT_EQ(Z_PKEY_get_info(key.get(), ZI_PKEY_INFO_PASSWORD, &none), 0);
    EXPECT_EQ(none.length, 0u);
    EXPECT_TRUE(holds(key.get(), ZI_PKEY_INFO_ENCRYPTED));
    const Bytes encrypted = encodedWith(key.get(), Z_PKEY_to_binary);
    const std::string scheme = runOpenssl({"asn1parse", "-inform", "DER"}, std::string(encrypted.begin(), encrypted.end()));
    EXPECT_NE(scheme.find("pbeWithSHA1And3-KeyTripleDES-CBC"), std::string::npos) << scheme;
    const Bytes opened = der({"pkcs8", "-inform", "DER", "-passin", "pass:s3cret", "-outform", "DER"},
                             std::string(encrypted.begin(), encrypted.end()));
    // Without -topk8 openssl writes what it decrypted as the traditional RSAPrivateKey.
    EXPECT_EQ(toHex(opened), toHex(own));

    // Armoured as PKCS #8 (format 1) it is an "ENCRYPTED PRIVATE KEY" block openssl opens.
    TempDir dir;
    const std::string path = (dir.path() / "key.pem").string();
    Z_BIO* out = Z_BIO_new_file(nullptr, path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(zi_pkey_pem_write(key.get(), out, ZI_PKEY_PEM_PKCS8, nullptr, 0, encrypted.data(),
                                static_cast<std::int32_t>(encrypted.size())),
              0);
    Z_BIO_free(out);
    std::ifstream in(path);
    const std::string armoured((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(armoured.rfind("-----BEGIN ENCRYPTED PRIVATE KEY-----\n", 0), 0u);
    EXPECT_EQ(toHex(der({"pkcs8", "-passin", "pass:s3cret", "-outform", "DER"}, armoured)), toHex(own));

    // And back through our own unwrapping.
    ZEL::UniquePtr<Z_PKEY> back;
    ASSERT_EQ(decodePrivate(Z_PKEY_ANY, encrypted, back), Z_ERR_PARTIAL_KEY);
    EXPECT_TRUE(holds(back.get(), ZI_PKEY_INFO_ENCRYPTED));
    setPassword(back.get(), "s3cret");
    ASSERT_EQ(zi_pkey_from_pkcs8(back.get()), 0);
    EXPECT_EQ(toHex(encodedWith(back.get(), Z_PKEY_to_binary)), toHex(own));
}

// An EncryptedPrivateKeyInfo under pbeWithSHAAnd3-KeyTripleDES-CBC whose parameters state
// `count` (eight octets of salt, the count as a four-octet INTEGER); its ciphertext is never
// reached.
Bytes wrappedWithCount(std::uint32_t count) {
    const char* const kDigits = "0123456789abcdef";
    std::string countHex;
    for (int shift = 28; shift >= 0; shift -= 4) countHex += kDigits[(count >> shift) & 0xF];
    return fromHex(
        "3032"
        "301e"
        "060a2a864886f70d010c0103"
        "3010"
        "04080102030405060708"
        "0204" +
        countHex + "0410" + std::string(32, '0'));
}

// Ten million iterations is the most a key may state; one more is refused before any work.
// A password of half a UTF-16 code unit shows how far a count of ten million gets without
// ten million iterations: past the bound into the decryption, which cannot take that password
// and fails (10018) before it derives anything. The count of one more is refused as malformed
// (10020) whatever the password.
TEST_F(Pkcs8Encryption, TenMillionIterationsPassTheBoundAndOneMoreIsRefused) {
    const std::uint8_t halfUnit[] = {0xFE, 0xFF, 0x00, 0x41, 0x42};
    const ZI_PKEY_PASSWORD odd{ZI_PASSWORD_BMP, sizeof halfUnit, halfUnit};
    const ZI_PKEY_PASSWORD text{ZI_PASSWORD_TEXT, 6, reinterpret_cast<const std::uint8_t*>("s3cret")};
    struct Case {
        std::uint32_t count;
        const ZI_PKEY_PASSWORD* password;
        int expected;
    };
    const Case cases[] = {
        {10000000, &odd, Z_ERR_BAD_VALUE},
        {10000001, &odd, Z_ERR_BAD_FORMAT},
        {10000001, &text, Z_ERR_BAD_FORMAT},
        {0x7FFFFFFF, &text, Z_ERR_BAD_FORMAT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + (c.password == &odd ? " with half a code unit" : " with text"));
        ZEL::UniquePtr<Z_PKEY> key;
        ASSERT_EQ(decodePrivate(Z_PKEY_ANY, wrappedWithCount(c.count), key), Z_ERR_PARTIAL_KEY);
        ASSERT_EQ(Z_PKEY_set_info(key.get(), ZI_PKEY_INFO_PASSWORD, const_cast<ZI_PKEY_PASSWORD*>(c.password)), 0);
        EXPECT_EQ(zi_pkey_from_pkcs8(key.get()), c.expected);
    }
}

TEST_F(Pkcs8Encryption, PublishedKeyUnwrapsAfterTheRightPassword) {
    const Bytes data = vectorBytes("asymmetric/DER_Serialization/enc-rsa-pkcs8.der");
    const Bytes expected = der({"pkcs8", "-inform", "DER", "-passin", "pass:foobar", "-outform", "DER"},
                               std::string(data.begin(), data.end()));
    ZEL::UniquePtr<Z_PKEY> key;
    ASSERT_EQ(decodePrivate(Z_PKEY_ANY, data, key), Z_ERR_PARTIAL_KEY);
    EXPECT_EQ(zi_pkey_from_pkcs8(key.get()), Z_ERR_PASSWORD_REQUIRED);
    EXPECT_TRUE(holds(key.get(), ZI_PKEY_INFO_HELD));
    setPassword(key.get(), "wrong");
    EXPECT_NE(zi_pkey_from_pkcs8(key.get()), 0);
    Z_DATA held{};
    ASSERT_EQ(Z_PKEY_get_info(key.get(), ZI_PKEY_INFO_HELD, &held), 0);
    EXPECT_EQ(toHex(Bytes(held.data, held.data + held.length)), toHex(data));
    setPassword(key.get(), "foobar");
    ASSERT_EQ(zi_pkey_from_pkcs8(key.get()), 0);
    EXPECT_EQ(Z_PKEY_get_type(key.get()), Z_PKEY_RSA);
    // The key is what openssl decrypts (written by it as the traditional RSAPrivateKey).
    EXPECT_EQ(toHex(encodedWith(key.get(), Z_PKEY_to_binary)), toHex(expected));
}

}  // namespace
