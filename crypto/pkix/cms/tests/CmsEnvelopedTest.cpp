// EnvelopedData both ways with the openssl command: messages `openssl cms -encrypt -recip`
// writes (definite and streamed) decrypt here, messages made here `openssl cms -decrypt` opens;
// tampered messages give no plaintext.

#include "CmsRecipientFixture.h"

#include "pkix/cms/cms_enveloped.h"
#include "z_alg.h"
#include "harness/Vectors.h"
#include "z_err.h"

namespace zel::test {
namespace {

class CmsEnvelopedTest : public CmsRecipientTest {
protected:
    Octets encrypt(const Octets& message, const std::string& option, bool streamed = false) {
        std::vector<std::string> args = {"cms", "-encrypt", "-binary", "-in", file("in.bin", message), option,
                                         "-outform", "DER", "-recip", mine.certPath};
        if (streamed) args.insert(args.end(), {"-stream", "-indef"});
        return opensslOut(args);
    }
    // Decodes, finds the recipient of `keys`, gives it the private key and decrypts.
    [[nodiscard]] int open(const Octets& der, const Keys& keys, Octets& plain) {
        CmsObject env;
        int rc = decode(der, ZI_CMS_ENVELOPED_DATA, ZI_CMS_INPUT_CONTENT_INFO, env);
        if (rc != 0) return rc;
        ZI_CMS_FIND_PART find{1, mine.cert, nullptr};
        rc = zi_cms_enveloped_ctrl(env.object, ZI_CMS_CTRL_FIND_PART, 0, &find);
        if (rc != 0) return rc;
        rc = zi_cms_part_set_info(find.result, ZI_KTRI_PRIVATE_KEY, 0, keys.privateKey);
        if (rc == 0) rc = zi_cms_enveloped_ctrl(env.object, ZI_ENV_DECRYPT, 0, find.result);
        if (rc != 0) return rc;
        Z_CMS_BYTES content{1, 0, nullptr};
        rc = Z_CMS_get_info(env.object, ZI_ENV_INFO_CONTENT, &content);
        if (rc == 0) plain.assign(content.bytes, content.bytes + content.length);
        return rc;
    }
};

TEST_F(CmsEnvelopedTest, MessagesOpensslWritesDecrypt) {
    const Octets message = octetsOf(std::string(100, 'm') + " enveloped");
    struct Case {
        const char* option;
        bool streamed;
        std::int32_t algorithm;
    };
    const Case cases[] = {{"-aes128", false, Z_ALG_AES_128_CBC}, {"-aes192", false, Z_ALG_AES_192_CBC},
                          {"-aes256", false, Z_ALG_AES_256_CBC}, {"-des3", false, Z_ALG_DES_EDE3_CBC},
                          {"-aes128", true, Z_ALG_AES_128_CBC}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.option) + (c.streamed ? " streamed" : ""));
        const Octets der = encrypt(message, c.option, c.streamed);
        CmsObject env;
        std::int32_t consumed = 0;
        ASSERT_EQ(decode(der, 0, ZI_CMS_INPUT_CONTENT_INFO, env, &consumed), 0);
        EXPECT_EQ(consumed, static_cast<std::int32_t>(der.size()));
        std::int32_t number = 0;
        ASSERT_EQ(Z_CMS_get_info(env.object, ZI_ENV_INFO_KIND, &number), 0);
        EXPECT_EQ(number, static_cast<std::int32_t>(ZI_CMS_ENVELOPED_DATA));
        ASSERT_EQ(Z_CMS_get_info(env.object, ZI_ENV_INFO_ALGORITHM, &number), 0);
        EXPECT_EQ(number, c.algorithm);
        ASSERT_EQ(Z_CMS_get_info(env.object, ZI_ENV_INFO_RECIPIENT_COUNT, &number), 0);
        EXPECT_EQ(number, 1);
        ASSERT_EQ(Z_CMS_get_info(env.object, ZI_ENV_INFO_VERSION, &number), 0);
        EXPECT_EQ(number, 0);
        // The recipient through the indexed queries of the object model.
        Z_CMS_QUERY q{0, nullptr, 0, -1};
        ASSERT_EQ(Z_CMS_get_info(env.object, ZI_CMS_Q_RECIPIENT_KEY_ALG, &q), 0);
        EXPECT_EQ(q.value, static_cast<std::int32_t>(Z_PKEY_RSA));
        Octets plain;
        ASSERT_EQ(open(der, mine, plain), 0);
        EXPECT_EQ(plain, message);
    }
}

TEST_F(CmsEnvelopedTest, Rc2MessagesOfOpensslsLegacyProviderDecrypt) {
    const Octets message = octetsOf("rc2 of the old days");
    for (const char* option : {"-rc2", "-rc2-40"}) {
        SCOPED_TRACE(option);
        const Octets der = opensslOut({"cms", "-encrypt", "-provider", "legacy", "-provider", "default", "-binary",
                                       "-in", file("in.bin", message), option, "-outform", "DER", "-recip",
                                       mine.certPath});
        Octets plain;
        ASSERT_EQ(open(der, mine, plain), 0);
        EXPECT_EQ(plain, message);
    }
}

TEST_F(CmsEnvelopedTest, MessagesMadeHereOpensslDecrypts) {
    const Octets message = octetsOf("made here for openssl");
    struct Case {
        std::int32_t algorithm;
        std::int32_t keyBits;
        std::uint32_t keyLength;
    };
    for (const Case& c : {Case{Z_ALG_AES_128_CBC, 0, 16}, Case{Z_ALG_AES_256_CBC, 256, 32},
                          Case{Z_ALG_DES_EDE3_CBC, 0, 24}}) {
        SCOPED_TRACE(c.algorithm);
        CmsObject env;
        ASSERT_EQ(zi_cms_ctx_new_content(ctx, ZI_CMS_ENVELOPED_DATA, nullptr, &env.object), 0);
        ASSERT_EQ(Z_CMS_set_info(env.object, ZI_ENV_INFO_ALGORITHM, const_cast<std::int32_t*>(&c.algorithm)), 0);
        if (c.keyBits != 0) {
            ASSERT_EQ(Z_CMS_set_info(env.object, ZI_ENV_INFO_KEY_BITS, const_cast<std::int32_t*>(&c.keyBits)), 0);
        }
        Z_CMS_BYTES content{0, static_cast<std::uint32_t>(message.size()), const_cast<std::uint8_t*>(message.data())};
        ASSERT_EQ(Z_CMS_set_info(env.object, ZI_ENV_INFO_CONTENT, &content), 0);
        void* recipient = nullptr;
        ASSERT_EQ(zi_cms_part_create(ctx, nullptr, ZI_CMS_PART_KEY_TRANSPORT, &recipient), 0);
        ASSERT_EQ(zi_cms_part_set_info(recipient, ZI_KTRI_CERTIFICATE, 0, mine.cert), 0);
        ASSERT_EQ(zi_cms_enveloped_ctrl(env.object, ZI_ENV_ADD_RECIPIENT, 0, recipient), 0);
        static_cast<void>(zi_cms_part_free(recipient));  // the object holds its own reference
        ASSERT_EQ(zi_cms_enveloped_ctrl(env.object, ZI_ENV_ENCRYPT, 0, nullptr), 0);
        Z_SKEY* key = nullptr;
        ASSERT_EQ(Z_CMS_get_info(env.object, ZI_ENV_INFO_KEY, &key), 0);
        Z_DATA keyBytes{};
        ASSERT_EQ(Z_SKEY_get_info(key, Z_SKEY_INFO_BYTES, &keyBytes), 0);
        EXPECT_EQ(keyBytes.length, c.keyLength);
        // The IV was made here and lives only in the parameters.
        Z_DATA iv{};
        ASSERT_EQ(Z_CMS_get_info(env.object, ZI_ENV_INFO_IV, &iv), 0);
        EXPECT_EQ(iv.length, 0u);
        std::int32_t length = 0;
        ASSERT_EQ(zi_cms_enveloped_encode(env.object, 0, 0, nullptr, &length), 0);
        Octets der(static_cast<std::size_t>(length));
        ASSERT_EQ(zi_cms_enveloped_encode(env.object, 0, length, der.data(), &length), 0);
        const Octets opened = opensslOut({"cms", "-decrypt", "-binary", "-inform", "DER", "-in", file("env.der", der),
                                          "-recip", mine.certPath, "-inkey", mine.keyPath});
        EXPECT_EQ(opened, message);
        // And it reads back here.
        Octets plain;
        ASSERT_EQ(open(der, mine, plain), 0);
        EXPECT_EQ(plain, message);
    }
}

TEST_F(CmsEnvelopedTest, TamperedMessagesGiveNoPlaintext) {
    const Octets message = octetsOf(std::string(64, 't'));
    const Octets der = encrypt(message, "-aes128");
    Octets plain;
    ASSERT_EQ(open(der, mine, plain), 0);
    ASSERT_EQ(plain, message);
    // The encrypted key ends 16 + 2 + (content) bytes before the end... find it as openssl wrote
    // it: the 256 bytes after the 04 82 01 00 header.
    const Octets keyHeader = {0x04, 0x82, 0x01, 0x00};
    const auto at = std::search(der.begin(), der.end(), keyHeader.begin(), keyHeader.end());
    ASSERT_NE(at, der.end());
    const std::size_t keyStart = static_cast<std::size_t>(at - der.begin()) + keyHeader.size();
    Octets badKey = der;
    badKey[keyStart + 100] ^= 0x01;
    Octets badContent = der;
    badContent[der.size() - 1] ^= 0x01;
    // The IV: the 16 bytes after 04 10 in the content-encryption parameters, past the key.
    const Octets ivHeader = {0x04, 0x10};
    const auto iv = std::search(der.begin() + static_cast<std::ptrdiff_t>(keyStart + 256), der.end(), ivHeader.begin(),
                                ivHeader.end());
    ASSERT_NE(iv, der.end());
    Octets badIv = der;
    badIv[static_cast<std::size_t>(iv - der.begin()) + ivHeader.size()] ^= 0x01;
    int codes[4] = {};
    Octets out[4];
    codes[0] = open(badKey, mine, out[0]);
    codes[1] = open(der, other, out[1]);  // a recipient whose private key is not the one
    codes[2] = open(badContent, mine, out[2]);
    codes[3] = open(badIv, mine, out[3]);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NE(out[i], message);
        if (codes[i] == 0) {
            EXPECT_NE(out[i], message);
        }
    }
    // A bad padding of the encrypted key and a wrong private key answer alike: both go on with
    // a random content key (RFC 3218), so the content's own padding check fails with the same
    // code. About one time in 256 each, the random key's last block happens to end in a valid
    // padding and the answer is 0 with garbage (refused above), so only two failures are
    // compared: which of the two fails is chance, not a sign of the key's padding.
    if (codes[0] != 0 && codes[1] != 0) {
        EXPECT_EQ(codes[0], codes[1]);
    }
}

TEST_F(CmsEnvelopedTest, TheVectorsPackageMessageDecodesAndWritesBackTheSame) {
    // Two key-transport recipients; openssl gives the DER of the PEM file and the recipients'
    // serial numbers.
    const std::string pem = (vectorsRoot() / "pkcs7/enveloped.pem").string();
    const Octets der = opensslOut({"cms", "-cmsout", "-inform", "PEM", "-in", pem, "-outform", "DER"});
    CmsObject env;
    ASSERT_EQ(decode(der, 0, ZI_CMS_INPUT_CONTENT_INFO, env), 0);
    std::int32_t count = 0;
    ASSERT_EQ(Z_CMS_get_info(env.object, ZI_ENV_INFO_RECIPIENT_COUNT, &count), 0);
    ASSERT_EQ(count, 2);
    const std::string printed = runOpenssl({"cms", "-cmsout", "-print", "-inform", "PEM", "-in", pem});
    for (std::int32_t i = 0; i < count; ++i) {
        Z_CMS_QUERY q{i, nullptr, 0, 0};
        ASSERT_EQ(Z_CMS_get_info(env.object, ZI_CMS_Q_RECIPIENT_SERIAL, &q), 0);
        std::string serial = "0x";
        for (std::int32_t b = 0; b < q.length; ++b) {
            static const char* digits = "0123456789ABCDEF";
            serial += digits[q.data[b] >> 4];
            serial += digits[q.data[b] & 15];
        }
        EXPECT_NE(printed.find("serialNumber: " + serial), std::string::npos) << serial;
    }
    std::int32_t length = 0;
    ASSERT_EQ(zi_cms_enveloped_encode(env.object, 0, 0, nullptr, &length), 0);
    Octets again(static_cast<std::size_t>(length));
    ASSERT_EQ(zi_cms_enveloped_encode(env.object, 0, length, again.data(), &length), 0);
    EXPECT_EQ(hexOf(again), hexOf(der));
}

TEST_F(CmsEnvelopedTest, ObjectEdges) {
    CmsObject env;
    ASSERT_EQ(zi_cms_ctx_new_content(ctx, ZI_CMS_ENVELOPED_DATA, nullptr, &env.object), 0);
    std::int32_t number = 0;
    ASSERT_EQ(Z_CMS_get_info(env.object, ZI_ENV_INFO_ALGORITHM, &number), 0);
    EXPECT_EQ(number, Z_ALG_AES_128_CBC);
    Z_CMS_BYTES none{0, 0, nullptr};
    EXPECT_EQ(Z_CMS_get_info(env.object, ZI_ENV_INFO_CONTENT, &none), Z_ERR_NOT_FOUND);
    EXPECT_EQ(zi_cms_enveloped_ctrl(env.object, ZI_ENV_ENCRYPT, 0, nullptr), Z_ERR_BAD_DATA);
    Octets longIv(33, 1);
    Z_DATA iv{33, longIv.data()};
    EXPECT_EQ(Z_CMS_set_info(env.object, ZI_ENV_INFO_IV, &iv), Z_ERR_BAD_LENGTH);
    for (std::int32_t op : {101, 103, 104, 107, 108}) EXPECT_EQ(zi_cms_enveloped_ctrl(env.object, op, 0, nullptr), Z_ERR_NOT_SUPPORTED);
    EXPECT_EQ(zi_cms_enveloped_ctrl(env.object, ZI_ENV_REMOVE_RECIPIENT, 0, &number), Z_ERR_NOT_FOUND);
    ZI_CMS_ENTRY_AT at{0, nullptr};
    EXPECT_EQ(Z_CMS_get_info(env.object, ZI_CMS_INFO_RECIPIENT, &at), Z_ERR_NOT_FOUND);
}

}  // namespace
}  // namespace zel::test
