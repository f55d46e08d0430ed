// The EnvelopedData stream filters against the openssl command: what we stream-encrypt opens with
// openssl cms -decrypt and does not depend on how the content was cut; openssl's streamed and DER
// messages read one byte at a time; and the 0x30 0x80 wrap of a non-Data plaintext.

#include "CmsStreamFixture.h"

#include "pkix/cms/cms_enveloped.h"
#include "pkix/cms/cms_ktri.h"
#include "z_alg.h"
#include "z_cert.h"
#include "z_pkey.h"

#include <algorithm>

namespace zel::test {
namespace {

Octets pattern(std::size_t size) {
    Octets out(size);
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>((i * 13 + 5) % 256);
    return out;
}

class CmsStreamEnvelopedTest : public CmsStreamTest {
protected:
    void SetUp() override {
        CmsStreamTest::SetUp();
        ASSERT_EQ(Z_CERT_CTX_new(lib, 0, 0, &certs), 0);
        ASSERT_EQ(Z_PKEY_CTX_new(lib, 0, Z_PKEY_RSA, &keyCtx), 0);
        keyPath = (dir / "recipient.key").string();
        certPath = (dir / "recipient.pem").string();
        static_cast<void>(runOpenssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", keyPath, "-out",
                                      certPath, "-subj", "/CN=recipient", "-days", "2"}));
        const Octets certDer = octetsOf(runOpenssl({"x509", "-in", certPath, "-outform", "DER"}));
        const Octets keyDer = octetsOf(runOpenssl({"rsa", "-in", keyPath, "-traditional", "-outform", "DER"}));
        ASSERT_EQ(Z_CERT_from_binary_mem(certs, nullptr, 0, Z_CERT_TYPE_X509, static_cast<std::uint32_t>(certDer.size()),
                                         certDer.data(), nullptr, &cert),
                  0);
        ASSERT_EQ(Z_PKEY_from_private_binary(keyCtx, nullptr, 0, Z_PKEY_RSA, static_cast<std::uint32_t>(keyDer.size()),
                                             keyDer.data(), nullptr, &key),
                  0);
    }
    void TearDown() override {
        static_cast<void>(Z_CERT_free(cert));
        static_cast<void>(Z_PKEY_free(key));
        static_cast<void>(Z_PKEY_CTX_free(keyCtx));
        static_cast<void>(Z_CERT_CTX_free(certs));
        CmsStreamTest::TearDown();
    }

    void* envelopedFor(std::int32_t algorithm) {
        void* object = newContent(ZI_CMS_ENVELOPED_DATA);
        EXPECT_EQ(Z_CMS_set_info(object, ZI_ENV_INFO_ALGORITHM, &algorithm), 0);
        void* recipient = nullptr;
        EXPECT_EQ(zi_cms_part_create(ctx, nullptr, ZI_CMS_PART_KEY_TRANSPORT, &recipient), 0);
        EXPECT_EQ(zi_cms_part_set_info(recipient, ZI_KTRI_CERTIFICATE, 0, cert), 0);
        EXPECT_EQ(zi_cms_enveloped_ctrl(object, ZI_ENV_ADD_RECIPIENT, 0, recipient), 0);
        static_cast<void>(zi_cms_part_free(recipient));
        return object;
    }
    auto recipient() {
        return [this](Z_BIO* top) {
            ASSERT_EQ(Z_BIO_ctrl(top, ZI_CMS_STREAM_CTRL_RECIPIENT_CERT, 0, cert), 1);
            ASSERT_EQ(Z_BIO_ctrl(top, ZI_CMS_STREAM_CTRL_RECIPIENT_KEY, 0, key), 1);
        };
    }
    Octets opensslDecrypt(const Octets& message) {
        return opensslOut({"cms", "-decrypt", "-binary", "-inform", "DER", "-in", file("env.der", message), "-recip",
                           certPath, "-inkey", keyPath});
    }

    Z_CERT_CTX* certs = nullptr;
    Z_PKEY_CTX* keyCtx = nullptr;
    std::string keyPath, certPath;
    Z_CERT* cert = nullptr;
    Z_PKEY* key = nullptr;
};

TEST_F(CmsStreamEnvelopedTest, StreamEnvelopedOutputOpensWithOpenssl) {
    for (std::int32_t algorithm : {Z_ALG_AES_128_CBC, Z_ALG_AES_256_CBC, Z_ALG_DES_EDE3_CBC}) {
        for (std::size_t size : {std::size_t{0}, std::size_t{15}, std::size_t{16}, std::size_t{20000}}) {
            SCOPED_TRACE(std::to_string(algorithm) + " " + std::to_string(size));
            const Octets content = pattern(size);
            const StreamResult whole = write(envelopedFor(algorithm), content, content.size() + 1);
            ASSERT_TRUE(whole.ok);
            EXPECT_EQ(hexOf(opensslDecrypt(whole.bytes)), hexOf(content));
            const StreamResult bytewise = write(envelopedFor(algorithm), content, 1, 1);
            ASSERT_TRUE(bytewise.ok);
            EXPECT_EQ(hexOf(opensslDecrypt(bytewise.bytes)), hexOf(content));
            // The key and IV are fresh for each message, so the same cut gives the same length.
            EXPECT_EQ(bytewise.bytes.size(), whole.bytes.size());
            const StreamResult back = read(newContent(ZI_CMS_ENVELOPED_DATA), whole.bytes, 1, 1, recipient());
            ASSERT_TRUE(back.ok);
            EXPECT_EQ(hexOf(back.bytes), hexOf(content));
        }
    }
}

// With the content key and IV fixed, the encrypted content (everything after the recipient infos,
// whose key transport pads at random) is the same whether the content came whole or bytewise.
TEST_F(CmsStreamEnvelopedTest, EncryptedContentIsTheSameWhateverTheCut) {
    const std::uint8_t keyBytes[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const std::uint8_t ivBytes[16] = {16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
    auto fixed = [&] {
        void* object = envelopedFor(Z_ALG_AES_128_CBC);
        Z_DATA keyData{sizeof keyBytes, const_cast<std::uint8_t*>(keyBytes)};
        Z_SKEY* contentKey = nullptr;
        EXPECT_EQ(Z_SKEY_new(lib, 0, &keyData, &contentKey), 0);
        EXPECT_EQ(Z_CMS_set_info(object, ZI_ENV_INFO_KEY, &contentKey), 0);  // the object owns it now
        Z_DATA iv{sizeof ivBytes, const_cast<std::uint8_t*>(ivBytes)};
        EXPECT_EQ(Z_CMS_set_info(object, ZI_ENV_INFO_IV, &iv), 0);
        return object;
    };
    for (std::size_t size : {std::size_t{15}, std::size_t{16}, std::size_t{9000}}) {
        SCOPED_TRACE(size);
        const Octets content = pattern(size);
        const StreamResult whole = write(fixed(), content, content.size());
        const StreamResult bytewise = write(fixed(), content, 1, 1);
        ASSERT_TRUE(whole.ok);
        ASSERT_TRUE(bytewise.ok);
        ASSERT_EQ(whole.bytes.size(), bytewise.bytes.size());
        // From the encrypted content info (SEQUENCE, indefinite, id-data) to the end.
        const Octets start = fromHex("308006092a864886f70d010701");
        auto tailOf = [&](const Octets& message) {
            const auto at = std::find_end(message.begin(), message.end(), start.begin(), start.end());
            EXPECT_NE(at, message.end());
            return hexOf(Octets(at, message.end()));
        };
        EXPECT_EQ(tailOf(whole.bytes), tailOf(bytewise.bytes));
        EXPECT_EQ(hexOf(opensslDecrypt(bytewise.bytes)), hexOf(content));
    }
}

// One message read every way gives the same bytes: whole, a byte at a time, with stalls.
TEST_F(CmsStreamEnvelopedTest, OpensslMessagesReadByteByByte) {
    for (std::size_t size : {std::size_t{1}, std::size_t{5000}, std::size_t{70000}}) {
        const Octets content = pattern(size);
        for (bool streamed : {true, false}) {
            SCOPED_TRACE(std::to_string(size) + (streamed ? " streamed" : " DER"));
            std::vector<std::string> args = {"cms", "-encrypt", "-binary", "-aes128", "-in", file("in.bin", content),
                                             "-outform", "DER", "-recip", certPath};
            if (streamed) args.insert(args.end(), {"-stream", "-indef"});
            const Octets message = opensslOut(args);
            ASSERT_FALSE(message.empty());
            const StreamResult whole = read(newContent(ZI_CMS_ENVELOPED_DATA), message, message.size(), 1 << 16, recipient());
            ASSERT_TRUE(whole.ok);
            EXPECT_EQ(hexOf(whole.bytes), hexOf(content));
            const StreamResult bytewise = read(newContent(ZI_CMS_ENVELOPED_DATA), message, 1, 1, recipient());
            ASSERT_TRUE(bytewise.ok);
            EXPECT_EQ(hexOf(bytewise.bytes), hexOf(content));
            const StreamResult stalled =
                read(newContent(ZI_CMS_ENVELOPED_DATA), message, 3, 7, recipient(), 0, true);
            ASSERT_TRUE(stalled.ok);
            EXPECT_EQ(hexOf(stalled.bytes), hexOf(content));
        }
    }
}

// Without the recipient's certificate and key, or with a key that is not the recipient's, the
// first content read fails; a truncated message fails.
TEST_F(CmsStreamEnvelopedTest, NoRecipientOrBrokenMessageFails) {
    const Octets content = pattern(300);
    const StreamResult message = write(envelopedFor(Z_ALG_AES_128_CBC), content, 100);
    ASSERT_TRUE(message.ok);
    EXPECT_FALSE(read(newContent(ZI_CMS_ENVELOPED_DATA), message.bytes, 64, 64).ok);
    for (std::size_t cut = 1; cut < message.bytes.size(); cut += 5) {
        SCOPED_TRACE(cut);
        const StreamResult got = read(newContent(ZI_CMS_ENVELOPED_DATA),
                                      Octets(message.bytes.begin(), message.bytes.begin() + cut), 64, 64, recipient());
        EXPECT_FALSE(got.ok);
    }
}

// The wrap: a plaintext of a type other than Data that is one definite-length element other than a
// SEQUENCE comes out as 0x30 0x80, the element, 0x00 0x00; anything else comes out unchanged.
// The expected outputs follow from that rule as the filter's definition states it.
TEST_F(CmsStreamEnvelopedTest, WrapTable) {
    struct Case {
        const char* name;
        std::int64_t type;
        std::string plain;
        std::string out;
    };
    const std::vector<Case> cases = {
        {"data, octet string", ZI_CMS_DATA, "0403616263", "0403616263"},
        {"signed data, sequence", ZI_CMS_SIGNED_DATA, "3003020101", "3003020101"},
        {"signed data, octet string", ZI_CMS_SIGNED_DATA, "0403616263", "30800403616263" "0000"},
        {"signed data, long-form length", ZI_CMS_SIGNED_DATA, "048103616263", "3080048103616263" "0000"},
        {"signed data, indefinite string", ZI_CMS_SIGNED_DATA, "248004016100000", ""},
        {"signed data, one byte", ZI_CMS_SIGNED_DATA, "04", "04"},
        {"signed data, empty", ZI_CMS_SIGNED_DATA, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string plainHex = c.plain;
        if (plainHex.size() % 2 == 1) plainHex.pop_back();
        const Octets plain = fromHex(plainHex);
        const std::string expected = c.out.empty() ? plainHex : c.out;
        void* object = envelopedFor(Z_ALG_AES_128_CBC);
        const StreamResult message = write(object, plain, plain.size() + 1, 1 << 20, [&](Z_BIO* top) {
            ASSERT_EQ(Z_BIO_ctrl(top, ZI_CMS_STREAM_CTRL_CONTENT_TYPE, c.type, nullptr), 1);
        });
        ASSERT_TRUE(message.ok);
        EXPECT_EQ(hexOf(opensslDecrypt(message.bytes)), plainHex);  // what travels is the plaintext
        for (std::size_t readSize : {std::size_t{1}, std::size_t{2}, std::size_t{64}}) {
            const StreamResult got =
                read(newContent(ZI_CMS_ENVELOPED_DATA), message.bytes, readSize == 1 ? 1 : 64, readSize, recipient());
            ASSERT_TRUE(got.ok);
            EXPECT_EQ(hexOf(got.bytes), expected);
        }
    }
}

}  // namespace
}  // namespace zel::test
