// The EnvelopedData stream filters against the openssl command: what we stream-encrypt opens with
// openssl cms -decrypt and does not depend on how the content was cut; openssl's streamed and DER
// messages read one byte at a time; and the 0x30 0x80 wrap of a non-Data plaintext.

#include "CmsStreamFixture.h"

#include "base/mem.h"
#include "harness/Process.h"
#include "pkix/cms/cms_enveloped.h"
#include "pkix/cms/cms_ktri.h"
#include "pkix/cms/stream/cms_stream_enveloped.h"
#include "z_alg.h"
#include "z_cert.h"
#include "z_pkey.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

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
        ASSERT_EQ(Z_CERT_from_binary_mem(certs, nullptr, 0, Z_CERT_TYPE_X509,
                                         static_cast<std::uint32_t>(certDer.size()), certDer.data(), nullptr, &cert),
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

// Without the ContentInfo around it (command 161 with 0) the EnvelopedData alone is written and
// read: the same encrypted content whether the content came whole or a byte at a time into a sink
// that takes a byte at a time, and openssl reads it as the content of a ContentInfo put around it.
TEST_F(CmsStreamEnvelopedTest, BareEnvelopedDataWholeAndBytewise) {
    const std::uint8_t keyBytes[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
    const std::uint8_t ivBytes[16] = {1, 1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233, 121, 98, 219};
    auto fixed = [&] {
        void* object = envelopedFor(Z_ALG_AES_128_CBC);
        Z_DATA keyData{sizeof keyBytes, const_cast<std::uint8_t*>(keyBytes)};
        Z_SKEY* contentKey = nullptr;
        EXPECT_EQ(Z_SKEY_new(lib, 0, &keyData, &contentKey), 0);
        EXPECT_EQ(Z_CMS_set_info(object, ZI_ENV_INFO_KEY, &contentKey), 0);
        Z_DATA iv{sizeof ivBytes, const_cast<std::uint8_t*>(ivBytes)};
        EXPECT_EQ(Z_CMS_set_info(object, ZI_ENV_INFO_IV, &iv), 0);
        return object;
    };
    auto bare = [](Z_BIO* top) { ASSERT_EQ(Z_BIO_ctrl(top, ZI_CMS_STREAM_CTRL_CONTENT_INFO, 0, nullptr), 1); };
    const Octets content = pattern(9000);
    const StreamResult whole = write(fixed(), content, content.size(), 1 << 20, bare);
    const StreamResult bytewise = write(fixed(), content, 1, 1, bare);
    ASSERT_TRUE(whole.ok);
    ASSERT_TRUE(bytewise.ok);
    ASSERT_EQ(whole.bytes.size(), bytewise.bytes.size());
    const Octets start = fromHex("308006092a864886f70d010701");
    auto tailOf = [&](const Octets& message) {
        const auto at = std::find_end(message.begin(), message.end(), start.begin(), start.end());
        EXPECT_NE(at, message.end());
        return hexOf(Octets(at, message.end()));
    };
    EXPECT_EQ(tailOf(whole.bytes), tailOf(bytewise.bytes));
    // 30 80, id-envelopedData, [0] 80, the EnvelopedData, and the four end-of-contents octets.
    Octets wrapped = fromHex("308006092a864886f70d010703a080");
    wrapped.insert(wrapped.end(), bytewise.bytes.begin(), bytewise.bytes.end());
    wrapped.insert(wrapped.end(), 4, 0);
    EXPECT_EQ(hexOf(opensslDecrypt(wrapped)), hexOf(content));
    for (std::size_t chunk : {std::size_t{1}, std::size_t{4096}}) {
        const StreamResult back = read(newContent(ZI_CMS_ENVELOPED_DATA), bytewise.bytes, chunk, 33, [&](Z_BIO* top) {
            bare(top);
            recipient()(top);
        });
        ASSERT_TRUE(back.ok);
        EXPECT_EQ(hexOf(back.bytes), hexOf(content));
    }
}

// One message read every way gives the same bytes: whole, a byte at a time, with stalls.
TEST_F(CmsStreamEnvelopedTest, OpensslMessagesReadByteByByte) {
    for (std::size_t size : {std::size_t{1}, std::size_t{5000}, std::size_t{70000}}) {
        const Octets content = pattern(size);
        for (bool streamed : {true, false}) {
            SCOPED_TRACE(std::to_string(size) + (streamed ? " streamed" : " DER"));
            std::vector<std::string> args = {
                "cms",      "-encrypt", "-binary", "-aes128", "-in", file("in.bin", content),
                "-outform", "DER",      "-recip",  certPath};
            if (streamed) args.insert(args.end(), {"-stream", "-indef"});
            const Octets message = opensslOut(args);
            ASSERT_FALSE(message.empty());
            const StreamResult whole =
                read(newContent(ZI_CMS_ENVELOPED_DATA), message, message.size(), 1 << 16, recipient());
            ASSERT_TRUE(whole.ok);
            EXPECT_EQ(hexOf(whole.bytes), hexOf(content));
            const StreamResult bytewise = read(newContent(ZI_CMS_ENVELOPED_DATA), message, 1, 1, recipient());
            ASSERT_TRUE(bytewise.ok);
            EXPECT_EQ(hexOf(bytewise.bytes), hexOf(content));
            // A source that never asks for a retry sees none asked of its reader either, however
            // small the reads: each gives data or the end.
            const StreamResult oneByteReads =
                read(newContent(ZI_CMS_ENVELOPED_DATA), message, message.size(), 1, recipient());
            ASSERT_TRUE(oneByteReads.ok);
            EXPECT_EQ(hexOf(oneByteReads.bytes), hexOf(content));
            EXPECT_EQ(whole.retries, 0);
            EXPECT_EQ(bytewise.retries, 0);
            EXPECT_EQ(oneByteReads.retries, 0);
            const StreamResult stalled = read(newContent(ZI_CMS_ENVELOPED_DATA), message, 3, 7, recipient(), 0, true);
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

// The stream keeps what commands 154 and 155 hand it: the caller's own key and certificate may go
// before the read that needs them (ASan would see a use after free otherwise), and a second
// command replaces the first (a wrong certificate or key given first does not stop the read).
TEST_F(CmsStreamEnvelopedTest, RecipientKeyAndCertificateOutliveTheCallersCopies) {
    const Octets content = pattern(5000);
    const Octets message = opensslOut({"cms", "-encrypt", "-binary", "-aes128", "-in", file("in.bin", content),
                                       "-outform", "DER", "-stream", "-indef", "-recip", certPath});
    ASSERT_FALSE(message.empty());
    const std::string otherKey = (dir / "other.key").string();
    const std::string otherCert = (dir / "other.pem").string();
    static_cast<void>(runOpenssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", otherKey, "-out",
                                  otherCert, "-subj", "/CN=other", "-days", "2"}));
    auto loadCert = [&](const std::string& path) {
        const Octets der = octetsOf(runOpenssl({"x509", "-in", path, "-outform", "DER"}));
        Z_CERT* out = nullptr;
        EXPECT_EQ(Z_CERT_from_binary_mem(certs, nullptr, 0, Z_CERT_TYPE_X509, static_cast<std::uint32_t>(der.size()),
                                         der.data(), nullptr, &out),
                  0);
        return out;
    };
    auto loadKey = [&](const std::string& path) {
        const Octets der = octetsOf(runOpenssl({"rsa", "-in", path, "-traditional", "-outform", "DER"}));
        Z_PKEY* out = nullptr;
        EXPECT_EQ(Z_PKEY_from_private_binary(keyCtx, nullptr, 0, Z_PKEY_RSA, static_cast<std::uint32_t>(der.size()),
                                             der.data(), nullptr, &out),
                  0);
        return out;
    };
    // Each pair is given in order and freed at once; the last one given must be the recipient's.
    struct Case {
        const char* name;
        std::vector<std::string> certificates, keys;
    };
    const std::vector<Case> cases = {
        {"recipient only", {certPath}, {keyPath}},
        {"other first, then recipient", {otherCert, certPath}, {otherKey, keyPath}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const StreamResult got = read(newContent(ZI_CMS_ENVELOPED_DATA), message, 64, 64, [&](Z_BIO* top) {
            for (const std::string& path : c.certificates) {
                Z_CERT* given = loadCert(path);
                ASSERT_NE(given, nullptr);
                EXPECT_EQ(Z_BIO_ctrl(top, ZI_CMS_STREAM_CTRL_RECIPIENT_CERT, 0, given), 1);
                static_cast<void>(Z_CERT_free(given));
            }
            for (const std::string& path : c.keys) {
                Z_PKEY* given = loadKey(path);
                ASSERT_NE(given, nullptr);
                EXPECT_EQ(Z_BIO_ctrl(top, ZI_CMS_STREAM_CTRL_RECIPIENT_KEY, 0, given), 1);
                static_cast<void>(Z_PKEY_free(given));
            }
        });
        ASSERT_TRUE(got.ok);
        EXPECT_EQ(hexOf(got.bytes), hexOf(content));
    }
    // The last one given wins: the recipient first and another after it does not open the message.
    const StreamResult wrong = read(newContent(ZI_CMS_ENVELOPED_DATA), message, 64, 64, [&](Z_BIO* top) {
        Z_CERT* given = loadCert(certPath);
        Z_CERT* other = loadCert(otherCert);
        EXPECT_EQ(Z_BIO_ctrl(top, ZI_CMS_STREAM_CTRL_RECIPIENT_CERT, 0, given), 1);
        EXPECT_EQ(Z_BIO_ctrl(top, ZI_CMS_STREAM_CTRL_RECIPIENT_CERT, 0, other), 1);
        EXPECT_EQ(Z_BIO_ctrl(top, ZI_CMS_STREAM_CTRL_RECIPIENT_KEY, 0, key), 1);
        static_cast<void>(Z_CERT_free(given));
        static_cast<void>(Z_CERT_free(other));
    });
    EXPECT_FALSE(wrong.ok);
}

// The plaintext streams: it comes out while most of the message has still to arrive (a decoder
// that held the ciphertext until it knew where the recipient infos end would take in the whole
// message first).
TEST_F(CmsStreamEnvelopedTest, PlaintextComesOutWhileTheMessageIsStillArriving) {
    const Octets content = pattern(200000);
    const Octets streamed = opensslOut({"cms", "-encrypt", "-binary", "-aes128", "-in", file("in.bin", content),
                                        "-outform", "DER", "-recip", certPath, "-stream", "-indef"});
    const StreamResult ours = write(envelopedFor(Z_ALG_AES_128_CBC), content, 1000);
    ASSERT_TRUE(ours.ok);
    for (const Octets* message : {&streamed, &ours.bytes}) {
        for (std::size_t chunk : {std::size_t{1}, std::size_t{1000}}) {
            SCOPED_TRACE(std::to_string(message->size()) + " " + std::to_string(chunk));
            ASSERT_GT(message->size(), content.size());
            EXPECT_LT(takenBeforeFirstContent(newContent(ZI_CMS_ENVELOPED_DATA), *message, chunk, recipient()),
                      message->size() / 10);
        }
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
        {"signed data, octet string", ZI_CMS_SIGNED_DATA, "0403616263",
         "30800403616263"
         "0000"},
        {"signed data, long-form length", ZI_CMS_SIGNED_DATA, "048103616263",
         "3080048103616263"
         "0000"},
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

// Command 156 chooses the content-encryption algorithm; openssl names the algorithm the message
// carries and opens it.
TEST_F(CmsStreamEnvelopedTest, AlgorithmCommandChoosesTheCipherAndOpensslOpensIt) {
    struct Case {
        std::int32_t algorithm;
        const char* opensslName;
    };
    const Case cases[] = {{Z_ALG_AES_256_CBC, ":aes-256-cbc"},
                          {Z_ALG_DES_EDE3_CBC, ":des-ede3-cbc"},
                          {Z_ALG_AES_128_CBC, ":aes-128-cbc"}};
    const Octets content = pattern(5000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opensslName);
        // The object starts with another algorithm than the one the command chooses.
        void* object = envelopedFor(c.algorithm == Z_ALG_AES_128_CBC ? Z_ALG_AES_256_CBC : Z_ALG_AES_128_CBC);
        const StreamResult message = write(object, content, 333, 1 << 20, [&](Z_BIO* top) {
            ASSERT_EQ(Z_BIO_ctrl(top, 156, c.algorithm, nullptr), 1);
        });
        ASSERT_TRUE(message.ok);
        const std::string parsed = runOpenssl({"asn1parse", "-inform", "DER", "-in", file("env.der", message.bytes)});
        EXPECT_NE(parsed.find(c.opensslName), std::string::npos) << parsed;
        EXPECT_EQ(hexOf(opensslDecrypt(message.bytes)), hexOf(content));
    }
}

// RC2-40 has no identifier of its own. openssl's RC2-40 message (the RC2-CBC identifier, a 5-byte
// key) opens through the stream, and a message written for RC2-40 carries the RC2-CBC identifier
// and opens with openssl.
TEST_F(CmsStreamEnvelopedTest, Rc2FortyTravelsAsRc2CbcWithAFiveByteKey) {
    const std::vector<std::string> legacy = {"-provider", "legacy", "-provider", "default"};
    const Octets content = pattern(3000);
    std::vector<std::string> args = {"cms",      "-encrypt", "-binary", "-rc2-40", "-in", file("in.bin", content),
                                     "-outform", "DER",      "-recip",  certPath};
    args.insert(args.end(), legacy.begin(), legacy.end());
    for (bool streamed : {false, true}) {
        SCOPED_TRACE(streamed ? "streamed" : "DER");
        std::vector<std::string> make = args;
        if (streamed) make.insert(make.end(), {"-stream", "-indef"});
        const Octets message = opensslOut(make);
        ASSERT_FALSE(message.empty());
        const std::string parsed = runOpenssl({"asn1parse", "-inform", "DER", "-in", file("rc2.der", message)});
        ASSERT_NE(parsed.find(":rc2-cbc"), std::string::npos) << parsed;
        for (std::size_t chunk : {std::size_t{1}, message.size()}) {
            const StreamResult got = read(newContent(ZI_CMS_ENVELOPED_DATA), message, chunk, 64, recipient());
            ASSERT_TRUE(got.ok);
            EXPECT_EQ(hexOf(got.bytes), hexOf(content));
        }
    }
    // The effective key length goes into the RC2 parameters; openssl knows RC2-40 by it. Left
    // unset it is the 40 bits of the key; set, it is taken as given.
    for (const std::int32_t effectiveBits : {0, 40}) {
        SCOPED_TRACE(effectiveBits);
        void* object = envelopedFor(Z_ALG_RC2_40_CBC);
        if (effectiveBits != 0) {
            std::int32_t bits = effectiveBits;
            ASSERT_EQ(Z_CMS_set_info(object, ZI_ENV_INFO_SETTING_41001, &bits), 0);
        }
        const StreamResult ours = write(object, content, 100);
        ASSERT_TRUE(ours.ok);
        const std::string parsed = runOpenssl({"asn1parse", "-inform", "DER", "-in", file("ours.der", ours.bytes)});
        EXPECT_NE(parsed.find(":rc2-cbc"), std::string::npos) << parsed;
        std::vector<std::string> open = {
            "cms",    "-decrypt", "-binary", "-inform", "DER", "-in", file("ours.der", ours.bytes),
            "-recip", certPath,   "-inkey",  keyPath};
        open.insert(open.end(), legacy.begin(), legacy.end());
        EXPECT_EQ(hexOf(opensslOut(open)), hexOf(content));
        const StreamResult back = read(newContent(ZI_CMS_ENVELOPED_DATA), ours.bytes, 7, 13, recipient());
        ASSERT_TRUE(back.ok);
        EXPECT_EQ(hexOf(back.bytes), hexOf(content));
    }
}

// Command 163: the user callback runs once before the recipient is chosen, with the top-level
// stream, the content object, the EnvelopedData bit and its argument; its failure stops the read
// before any plaintext.
TEST_F(CmsStreamEnvelopedTest, UserCallbackRunsBeforeTheRecipientIsChosenAndItsFailureStopsTheRead) {
    struct Seen {
        int calls = 0;
        Z_BIO* top = nullptr;
        void* content = nullptr;
        std::int32_t type = 0;
        int answer = 0;
    };
    const ZiCmsStreamUserFn callback = [](Z_BIO* top, void* content, std::int32_t type, void* argument) {
        auto* seen = static_cast<Seen*>(argument);
        ++seen->calls;
        seen->top = top;
        seen->content = content;
        seen->type = type;
        return seen->answer;
    };
    const Octets content = pattern(2000);
    const StreamResult message = write(envelopedFor(Z_ALG_AES_128_CBC), content, 2000);
    ASSERT_TRUE(message.ok);
    for (int answer : {0, 10001}) {
        SCOPED_TRACE(answer);
        Seen seen;
        seen.answer = answer;
        Z_BIO* topSeen = nullptr;
        void* object = newContent(ZI_CMS_ENVELOPED_DATA);
        const StreamResult got = read(object, message.bytes, 64, 64, [&](Z_BIO* top) {
            topSeen = top;
            recipient()(top);
            ZI_CMS_STREAM_USER_CALLBACK user{callback, &seen};
            EXPECT_EQ(Z_BIO_ctrl(top, ZI_CMS_STREAM_CTRL_USER_CALLBACK, 0, &user), 1);
        });
        EXPECT_EQ(seen.calls, 1);
        EXPECT_EQ(seen.top, topSeen);
        EXPECT_EQ(seen.content, object);
        EXPECT_EQ(seen.type, static_cast<std::int32_t>(ZI_CMS_ENVELOPED_DATA));
        EXPECT_EQ(got.ok, answer == 0);
        EXPECT_EQ(hexOf(got.bytes), answer == 0 ? hexOf(content) : "");
    }
}

// Command 191: a caller's triple replaces whatever was installed, the stream's own record of
// commands 154 and 155 included, and each triple replaced or left at the end is released once
// with its own release function; null removes the triple, and then the read fails at the content.
struct TripleLog {
    int selected = 0;
    int released = 0;
    Z_CERT* certificate = nullptr;  // whom this triple chooses; null chooses nobody
    Z_PKEY* key = nullptr;
};
[[nodiscard]] int selectByLog(void* content, void* argument, void** recipient) {
    auto* log = static_cast<TripleLog*>(argument);
    ++log->selected;
    if (log->certificate == nullptr) return 10008;
    void* found = nullptr;
    int rc = zi_cms_find_item(content, log->certificate, &found);
    if (rc == 0 && found == nullptr) rc = 10008;
    if (rc == 0) rc = zi_cms_part_set_info(found, ZI_KTRI_PRIVATE_KEY, 1, log->key);
    if (rc == 0) *recipient = found;
    return rc;
}
void releaseLog(void* argument) { ++static_cast<TripleLog*>(argument)->released; }

// Two messages on one stream, read in turn by one reader into one object: each is read against
// nothing but its own header. A second message whose algorithm lost its parameters (the IV; made
// from the first by asn1crypto) must not be opened with the IV the first message left behind: it
// fails, where opened with that IV it would give the content.
TEST_F(CmsStreamEnvelopedTest, EachOfTwoMessagesOnOneStreamIsReadOnItsOwn) {
    const Octets content = pattern(1000);
    const Octets message = opensslOut({"cms", "-encrypt", "-binary", "-aes128", "-in", file("in.bin", content),
                                       "-outform", "DER", "-recip", certPath});
    const ProcessResult dropped =
        runProcess({kSystemPython, "-c",
                    "import sys\nfrom asn1crypto import cms\n"
                    "ci = cms.ContentInfo.load(open(sys.argv[1], 'rb').read())\n"
                    "ci['content']['encrypted_content_info']['content_encryption_algorithm']['parameters'] = None\n"
                    "open(sys.argv[2], 'wb').write(ci.dump(force=True))",
                    file("first.der", message), (dir / "second.der").string()});
    ASSERT_EQ(dropped.exitCode, 0) << dropped.err;
    const Octets withoutIv = octetsOf(readFile((dir / "second.der").string()));
    ASSERT_EQ(withoutIv.size() + 18, message.size());  // the OCTET STRING of 16 bytes is gone
    // openssl opens it without an IV (all zero), so its first block is not the content's.
    const ProcessResult opened = runProcess({"openssl", "cms", "-decrypt", "-binary", "-inform", "DER", "-in",
                                             (dir / "second.der").string(), "-recip", certPath, "-inkey", keyPath});
    EXPECT_NE(hexOf(octetsOf(opened.out)), hexOf(content));
    struct Case {
        const char* name;
        const Octets* second;
        bool secondReads;
    };
    for (const Case& c : {Case{"the same message twice", &message, true}, Case{"then no IV", &withoutIv, false}}) {
        for (const std::size_t chunk : {std::size_t{1}, std::size_t{100000}}) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(chunk));
            Octets both = message;
            both.insert(both.end(), c.second->begin(), c.second->end());
            SourceState source;
            source.data = both;
            source.chunk = chunk;
            Z_BIO* below = newSource(&source);
            Z_BIO* reader = filterOver(zi_cms_content_read_method(), newContent(ZI_CMS_ENVELOPED_DATA));
            ASSERT_NE(reader, nullptr);
            zi_cms_stream_push(reader, below);
            TripleLog chooser{0, 0, cert, key};
            ZI_CMS_RECIPIENT_SELECTION triple{releaseLog, selectByLog, &chooser};
            ASSERT_EQ(Z_BIO_ctrl(reader, ZI_CMS_STREAM_CTRL_RECIPIENTS, 0, &triple), 1);
            const StreamResult one = readAll(reader, chunk == 1 ? 1 : 4096);
            EXPECT_TRUE(one.ok);
            EXPECT_EQ(hexOf(one.bytes), hexOf(content));
            const StreamResult two = readAll(reader, chunk == 1 ? 1 : 4096);
            EXPECT_EQ(two.ok, c.secondReads);
            if (c.secondReads) EXPECT_EQ(hexOf(two.bytes), hexOf(content));
            else EXPECT_TRUE(two.bytes.empty());
            static_cast<void>(Z_BIO_free(reader));
            static_cast<void>(Z_BIO_free(below));
        }
    }
}

TEST_F(CmsStreamEnvelopedTest, CallersTripleReplacesAndReleasesTheEarlierOne) {
    const Octets content = pattern(1500);
    const StreamResult message = write(envelopedFor(Z_ALG_AES_128_CBC), content, 1500);
    ASSERT_TRUE(message.ok);
    struct Case {
        const char* name;
        bool recordFirst;     // commands 154 and 155 before the triples
        bool nobodyFirst;     // a triple that chooses nobody before the good one
        bool removeAtTheEnd;  // 191 with null after the good triple
        bool recordAtTheEnd;  // 155 after the good triple: the record replaces it
    };
    const Case cases[] = {
        {"triple alone", false, false, false, false},       {"record, then triple", true, false, false, false},
        {"nobody, then triple", false, true, false, false}, {"triple, then removed", false, false, true, false},
        {"triple, then record", false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TripleLog nobody;
        TripleLog good{0, 0, cert, key};
        const StreamResult got = read(newContent(ZI_CMS_ENVELOPED_DATA), message.bytes, 50, 50, [&](Z_BIO* top) {
            if (c.recordFirst) recipient()(top);
            if (c.nobodyFirst) {
                ZI_CMS_RECIPIENT_SELECTION first{releaseLog, selectByLog, &nobody};
                EXPECT_EQ(Z_BIO_ctrl(top, 191, 0, &first), 1);
            }
            ZI_CMS_RECIPIENT_SELECTION triple{releaseLog, selectByLog, &good};
            EXPECT_EQ(Z_BIO_ctrl(top, 191, 0, &triple), 1);
            EXPECT_EQ(nobody.released, c.nobodyFirst ? 1 : 0);
            EXPECT_EQ(good.released, 0);
            if (c.removeAtTheEnd) {
                EXPECT_EQ(Z_BIO_ctrl(top, 191, 0, nullptr), 1);
                EXPECT_EQ(good.released, 1);
            }
            if (c.recordAtTheEnd) {
                recipient()(top);
                EXPECT_EQ(good.released, 1);
            }
        });
        EXPECT_EQ(nobody.selected, 0);
        EXPECT_EQ(nobody.released, c.nobodyFirst ? 1 : 0);
        const bool goodUsed = !c.removeAtTheEnd && !c.recordAtTheEnd;
        EXPECT_EQ(good.selected, goodUsed ? 1 : 0);
        EXPECT_EQ(good.released, 1);  // replaced, removed or released with the stream
        EXPECT_EQ(got.ok, !c.removeAtTheEnd);
        EXPECT_EQ(hexOf(got.bytes), c.removeAtTheEnd ? "" : hexOf(content));
    }
}

// A memory object that looks into every block it takes back for a 16-byte marker.
struct ScanningMemory {
    static inline std::string marker;
    static inline int blocksWithMarker = 0;
    static inline int blocksFreed = 0;
    static constexpr std::size_t kHead = 16;
    static ZiStatus allocate(void** out, std::uint32_t size, Z_MEM*, std::uint32_t flags) {
        auto* block = static_cast<std::uint8_t*>(std::malloc(size + kHead));
        if (block == nullptr) return ZiStatus(1);
        std::memcpy(block, &size, sizeof size);
        if (flags & ZI_MEM_ZERO) std::memset(block + kHead, 0, size);
        *out = block + kHead;
        return ZiStatus();
    }
    static ZiStatus release(void* ptr, Z_MEM*) {
        if (ptr == nullptr) return ZiStatus();
        auto* block = static_cast<std::uint8_t*>(ptr) - kHead;
        std::uint32_t size = 0;
        std::memcpy(&size, block, sizeof size);
        ++blocksFreed;
        const std::string bytes(reinterpret_cast<const char*>(ptr), size);
        if (bytes.find(marker) != std::string::npos) ++blocksWithMarker;
        std::free(block);
        return ZiStatus();
    }
    static ZiStatus resize(void** holder, std::uint32_t newSize, Z_MEM* mem, std::uint32_t oldSize,
                           std::uint32_t flags) {
        void* fresh = nullptr;
        if (allocate(&fresh, newSize, mem, flags) != 0) return ZiStatus(1);
        if (*holder != nullptr) {
            std::memcpy(fresh, *holder, std::min(oldSize, newSize));
            static_cast<void>(release(*holder, mem));
        }
        *holder = fresh;
        return ZiStatus();
    }
    static ZiStatus unused() { return ZiStatus(); }
    static constexpr Z_MEM_METHOD kMethod = {"scanning", nullptr, nullptr, allocate, resize, release, unused};
};

// A read that fails late (the last block does not decrypt) has handed out some plaintext; none of
// it is left in any block of the stream's memory once the streams are gone.
TEST_F(CmsStreamEnvelopedTest, FailedReadLeavesNoPlaintextInFreedMemory) {
    ScanningMemory::marker = "PLAINTEXT-MARK-1";
    Octets content;
    for (int i = 0; i < 700; ++i)
        content.insert(content.end(), ScanningMemory::marker.begin(), ScanningMemory::marker.end());
    const Octets message = opensslOut({"cms", "-encrypt", "-binary", "-aes128", "-in", file("in.bin", content),
                                       "-outform", "DER", "-stream", "-indef", "-recip", certPath});
    ASSERT_FALSE(message.empty());
    // The ciphertext's last block ends 8 bytes before the end (four end-of-contents pairs follow
    // it); flipping its last byte breaks the padding, as openssl confirms.
    Octets broken = message;
    ASSERT_GT(broken.size(), 10u);
    broken[broken.size() - 9] ^= 0x01;
    const ProcessResult oracle = runProcess({"openssl", "cms", "-decrypt", "-binary", "-inform", "DER", "-in",
                                             file("broken.der", broken), "-recip", certPath, "-inkey", keyPath});
    ASSERT_NE(oracle.exitCode, 0) << "openssl opened the broken message";

    for (const Octets* input : std::initializer_list<const Octets*>{&message, &broken}) {
        const bool intact = input == &message;
        SCOPED_TRACE(intact ? "intact" : "broken");
        // The recipient part keeps a reference on the key copy made in this memory until the
        // content object goes, after the test body.
        static Z_MEM mem{nullptr, &ScanningMemory::kMethod, 0, 0};
        ScanningMemory::blocksWithMarker = 0;
        ScanningMemory::blocksFreed = 0;
        SourceState source;
        source.data = *input;
        source.chunk = 100;
        Z_BIO* below = newSource(&source);
        Z_BIO* top = nullptr;
        ASSERT_EQ(zi_cms_stream_new(lib, &mem, 0, newContent(ZI_CMS_ENVELOPED_DATA), &top), 0);
        zi_cms_stream_push(top, below);
        recipient()(top);
        const StreamResult got = readAll(top, 40);
        EXPECT_EQ(got.ok, intact);
        EXPECT_GT(got.bytes.size(), 1000u);  // plaintext went through before the failure
        static_cast<void>(Z_BIO_free(top));
        static_cast<void>(Z_BIO_free(below));
        EXPECT_GT(ScanningMemory::blocksFreed, 0);
        EXPECT_EQ(ScanningMemory::blocksWithMarker, 0);
    }
}

}  // namespace
}  // namespace zel::test
