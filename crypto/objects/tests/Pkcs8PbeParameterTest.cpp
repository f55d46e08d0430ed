// The shape of the password-based scheme's parameters in an EncryptedPrivateKeyInfo: a
// PBEParameter is SEQUENCE { salt OCTET STRING, iterationCount INTEGER } (PKCS #5, PKCS #12),
// and one with anything more inside its SEQUENCE is refused as badly formed before any key
// is derived.

#include "BuiltInListFixture.h"

#include "objects/pbe/key_pbe.h"
#include "objects/pbe/pkcs8_pbe.h"

#include "harness/Bytes.h"
#include "z_err.h"
#include "z_pkey.h"

namespace zel::test {
namespace {

// DER of one element with a short-form length (every element here is under 128 octets).
Bytes element(std::uint8_t tag, const Bytes& content) {
    Bytes out{tag, static_cast<std::uint8_t>(content.size())};
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

Bytes joined(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

class Pkcs8PbeParameters : public BuiltInListTest {
protected:
    void SetUp() override {
        BuiltInListTest::SetUp();
        ASSERT_EQ(Z_PKEY_CTX_new(lib, 0, Z_PKEY_RSA, &keyCtx), 0);
    }
    void TearDown() override {
        static_cast<void>(Z_PKEY_CTX_free(keyCtx));
        BuiltInListTest::TearDown();
    }

    // pbeWithSHAAnd3-KeyTripleDES-CBC with the given parameters over 16 octets of data.
    [[nodiscard]] int decode(const Bytes& parameters) {
        const Bytes oid = element(0x06, fromHex("2a864886f70d010c0103"));
        const Bytes epki = element(0x30, joined({element(0x30, joined({oid, parameters})),
                                                 element(0x04, fromHex("00112233445566778899aabbccddeeff"))}));
        Z_NODE_TREE* tree = zi_node_tree_new(nullptr);
        EXPECT_NE(tree, nullptr);
        const Bytes pass = {'p', 'a', 's', 's'};
        Z_ITEM passphrase{};
        passphrase.data = const_cast<std::uint8_t*>(pass.data());
        passphrase.length = static_cast<std::int32_t>(pass.size());
        passphrase.tag = ZI_PBE_PASSWORD_TEXT;
        Z_ITEM* plain = nullptr;
        const int rc = zi_pkcs8_decode_private_key(keyCtx, tree, epki.data(), static_cast<std::int32_t>(epki.size()),
                                                   &passphrase, &plain);
        zi_item_free(plain);
        zi_node_tree_free(tree);
        return rc;
    }

    Z_PKEY_CTX* keyCtx = nullptr;
};

TEST_F(Pkcs8PbeParameters, ExtraElementsInsideThePbeParameterAreRefused) {
    const Bytes salt = element(0x04, fromHex("0102030405060708"));
    const Bytes count = element(0x02, fromHex("0800"));
    // The well-formed parameters pass the shape check: whatever the decryption then says, it
    // is no format error.
    EXPECT_NE(decode(element(0x30, joined({salt, count}))), Z_ERR_BAD_FORMAT);
    EXPECT_EQ(decode(element(0x30, joined({salt, count, element(0x05, {})}))), Z_ERR_BAD_FORMAT);
    EXPECT_EQ(decode(element(0x30, joined({salt, count, count}))), Z_ERR_BAD_FORMAT);
}

}  // namespace
}  // namespace zel::test
