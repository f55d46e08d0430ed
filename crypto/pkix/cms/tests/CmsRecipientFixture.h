/*
 * Gives each test its certificate and key contexts and two key pairs, and frees whatever was
 * handed out. SetUp creates the contexts before the pairs, because make decodes into them. The
 * parts a test decodes go into a shared list, which TearDown empties before the contexts go.
 * Content keys are fetched through a short-lived Z_SKEY, so a test receives plain bytes and the
 * part's own return code.
 */
#pragma once

// Two RSA recipients made by the openssl command (certificate and private key, read here as
// well), for the key-transport and EnvelopedData tests.

#include "CmsFixture.h"

#include "pkix/cms/cms_ktri.h"
#include "z_cert.h"
#include "z_pkey.h"

#include <string>
#include <vector>

namespace zel::test {

// The handles stay null if decoding failed; TearDown, not this struct, frees them.
struct Keys {
    std::string keyPath, certPath;
    Z_CERT* cert = nullptr;
    Z_PKEY* privateKey = nullptr;
};

class CmsRecipientTest : public CmsTest {
protected:
    void SetUp() override {
        CmsTest::SetUp();
        ASSERT_EQ(Z_CERT_CTX_new(lib, 0, 0, &certs), 0);
        ASSERT_EQ(Z_PKEY_CTX_new(lib, 0, Z_PKEY_RSA, &keyCtx), 0);
        mine = make("mine");
        other = make("other");
    }
    // Certificates, keys and parts go before the contexts they were made from, and the base class
    // comes last.
    void TearDown() override {
        for (Keys* k : {&mine, &other}) {
            static_cast<void>(Z_CERT_free(k->cert));
            static_cast<void>(Z_PKEY_free(k->privateKey));
        }
        for (void* part : parts) static_cast<void>(zi_cms_part_free(part));
        static_cast<void>(Z_PKEY_CTX_free(keyCtx));
        static_cast<void>(Z_CERT_CTX_free(certs));
        CmsTest::TearDown();
    }
    Keys make(const std::string& name) {
        Keys k;
        k.keyPath = (dir / (name + ".key")).string();
        k.certPath = (dir / (name + ".pem")).string();
        // The command's result is not checked here; a failure shows when the decoding below is
        // expected to give 0.
        static_cast<void>(runOpenssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", k.keyPath, "-out",
                                      k.certPath, "-subj", "/CN=" + name, "-days", "2"}));
        const Octets certDer = octetsOf(runOpenssl({"x509", "-in", k.certPath, "-outform", "DER"}));
        // The traditional form is a bare PKCS#1 RSAPrivateKey, without the PKCS#8 wrapping.
        const Octets keyDer = octetsOf(runOpenssl({"rsa", "-in", k.keyPath, "-traditional", "-outform", "DER"}));
        EXPECT_EQ(Z_CERT_from_binary_mem(certs, nullptr, 0, Z_CERT_TYPE_X509, static_cast<std::uint32_t>(certDer.size()),
                                         certDer.data(), nullptr, &k.cert), 0);
        EXPECT_EQ(Z_PKEY_from_private_binary(keyCtx, nullptr, 0, Z_PKEY_RSA, static_cast<std::uint32_t>(keyDer.size()),
                                             keyDer.data(), nullptr, &k.privateKey), 0);
        return k;
    }
    void* decodePart(const Octets& der) {
        void* part = nullptr;
        std::int32_t consumed = 0;
        EXPECT_EQ(zi_cms_part_new(ctx, nullptr, 0, ZI_CMS_PART_KEY_TRANSPORT, static_cast<std::int32_t>(der.size()),
                                  der.data(), &consumed, &part), 0);
        EXPECT_EQ(consumed, static_cast<std::int32_t>(der.size()));
        // Kept for TearDown, so a test must not free the part itself. A null part is harmless
        // there.
        parts.push_back(part);
        return part;
    }
    // The content key the recipient gives, into a key of `expected` bytes (0: no length known).
    int contentKey(void* part, std::size_t expected, Octets& out) {
        // Supplies only a length: an expected value of 16 makes a 16-byte key, while 0 makes one
        // without bytes.
        Octets placeholder(expected, 0);
        Z_DATA bytes{static_cast<std::uint32_t>(expected), placeholder.data()};
        Z_SKEY* key = nullptr;
        EXPECT_EQ(Z_SKEY_new(lib, 0, expected > 0 ? &bytes : nullptr, &key), 0);
        const int rc = zi_cms_obj_get_info(part, ZI_KTRI_CONTENT_KEY, key);
        Z_DATA value{};
        // The output changes only on success, and is copied before the key is freed.
        if (rc == 0 && Z_SKEY_get_info(key, Z_SKEY_INFO_BYTES, &value) == 0) out.assign(value.data, value.data + value.length);
        static_cast<void>(Z_SKEY_free(key));
        return rc;
    }
    Z_CERT_CTX* certs = nullptr;
    Z_PKEY_CTX* keyCtx = nullptr;
    Keys mine, other;
    std::vector<void*> parts;
};

}  // namespace zel::test
