/*
 * Each test gets its own CA and signers: openssl writes the keys and certificates as files, and
 * makeSigner loads the signers' files into library handles. The library contexts come first, then
 * the CA, then the signers that need both, and teardown runs the other way. A message made here
 * goes from signHere through addSigner to the signing operation, and encodedSigned turns it into
 * bytes. Signatures are checked by verifyAll, while verifyPaths also needs the store and
 * parameters that the derived fixture sets up.
 */
#pragma once

// SignedData test fixtures: a CA and two RSA signers made by the openssl command, helpers that
// sign with openssl and here, and a store that trusts the CA for path validation.

#include "CmsFixture.h"

#include "pkix/cms/signed_data.h"
#include "pkix/cms/signer_info.h"
#include "pkix/store/store_internal.h"
#include "pkix/verify/verify.h"
#include "z_cert.h"
#include "z_pkey.h"

#include <filesystem>
#include <string>
#include <vector>

namespace zel::test {

// Plain holder of paths and raw handles: copying it copies the pointers and takes no reference.
// Whoever keeps the Signer must free cert and key exactly once, as SignedDataTest::TearDown does
// for its two.
struct Signer {
    std::string keyPath, certPath;
    Z_CERT* cert = nullptr;
    Z_PKEY* key = nullptr;
};

// A signer whose key and certificate openssl makes in `folder`: certified by the CA (`caCert`,
// `caKey`), or self-signed when `caCert` is empty; both loaded here.
inline Signer makeSigner(const std::filesystem::path& folder, const std::string& name, int bits,
                         const std::string& caCert, const std::string& caKey, Z_CERT_CTX* certs, Z_PKEY_CTX* keyCtx) {
    Signer s;
    s.keyPath = (folder / (name + ".key")).string();
    s.certPath = (folder / (name + ".pem")).string();
    const std::string key = "rsa:" + std::to_string(bits);
    if (!caCert.empty()) {
        const std::string csr = (folder / (name + ".csr")).string();
        const std::string ext = (folder / (name + ".ext")).string();
        // These extensions go only into certificates the CA issues; the self-signed branch does
        // not use this file.
        writeFile(ext, "subjectKeyIdentifier=hash\nkeyUsage=digitalSignature\n");
        static_cast<void>(runOpenssl(
            {"req", "-new", "-newkey", key, "-nodes", "-keyout", s.keyPath, "-out", csr, "-subj", "/CN=" + name}));
        // -CAcreateserial makes the CA's serial number file when there is none. Signers under one
        // CA share an issuer name, so the serial number is what tells their certificates apart.
        static_cast<void>(runOpenssl({"x509", "-req", "-in", csr, "-CA", caCert, "-CAkey", caKey, "-CAcreateserial",
                                      "-out", s.certPath, "-days", "2", "-extfile", ext}));
    } else {
        static_cast<void>(runOpenssl({"req", "-x509", "-newkey", key, "-nodes", "-keyout", s.keyPath, "-out",
                                      s.certPath, "-subj", "/CN=" + name, "-days", "2"}));
    }
    const Octets certDer = octetsOf(runOpenssl({"x509", "-in", s.certPath, "-outform", "DER"}));
    // -traditional gives the bare PKCS #1 RSA key rather than a PKCS #8 wrapper, to go with the
    // Z_PKEY_RSA type passed below.
    const Octets keyDer = octetsOf(runOpenssl({"rsa", "-in", s.keyPath, "-traditional", "-outform", "DER"}));
    // EXPECT rather than ASSERT, because a fatal assertion needs a function returning void and
    // this one returns the Signer.
    EXPECT_EQ(Z_CERT_from_binary_mem(certs, nullptr, 0, Z_CERT_TYPE_X509, static_cast<std::uint32_t>(certDer.size()),
                                     certDer.data(), nullptr, &s.cert),
              0);
    EXPECT_EQ(Z_PKEY_from_private_binary(keyCtx, nullptr, 0, Z_PKEY_RSA, static_cast<std::uint32_t>(keyDer.size()),
                                         keyDer.data(), nullptr, &s.key),
              0);
    return s;
}

// Puts the certificate into the store's memory list with the trust flags given (a reference is
// taken for the store).
inline void trustCertificate(Z_CERT_STORE* store, Z_CERT* certificate, std::int32_t trust) {
    Z_CERT_STORE_SEARCH* scratch = nullptr;
    ASSERT_EQ(zi_cert_store_search_new(store, &scratch), 0);
    // With this extra reference the caller still owns its own and must free it, as
    // SignedDataPathTest does with ca in TearDown.
    ASSERT_EQ(Z_CERT_reference(certificate), 0);
    ASSERT_EQ(zi_cert_store_search_set(scratch, Z_SEARCH_INFO_CERT, certificate), 0);
    ASSERT_EQ(zi_cert_store_search_set(scratch, Z_SEARCH_INFO_TRUST, &trust), 0);
    // The search object only carries the values here: certificate and trust flags have to be set
    // on it before this call stores them.
    ASSERT_EQ(zi_cert_store_search_store(scratch), 0);
    static_cast<void>(zi_cert_store_search_free(scratch));
}

// Adds a signer with its certificate and key (and digest algorithm when not 0) to a SignedData.
inline void addSigner(Z_CMS_CTX* ctx, void* object, const Signer& s, std::int32_t digest = 0) {
    void* part = nullptr;
    ASSERT_EQ(zi_cms_part_create(ctx, nullptr, ZI_CMS_PART_SIGNER, &part), 0);
    ASSERT_EQ(zi_cms_signer_part_set_info(part, ZI_SIGNER_CERTIFICATE, 0, s.cert), 0);
    ASSERT_EQ(zi_cms_signer_part_set_info(part, ZI_SIGNER_PRIVATE_KEY, 0, s.key), 0);
    // With 0 the digest is never set on the part, so the choice is left to the library.
    if (digest != 0) {
        ASSERT_EQ(zi_cms_signer_part_set_info(part, ZI_SIGNER_DIGEST_ALG, 0, &digest), 0);
    }
    // Not fatal, so that the part is still freed below when adding it fails.
    EXPECT_EQ(zi_cms_signed_ctrl(object, ZI_SIGNED_ADD_SIGNER, 0, part), 0);
    static_cast<void>(zi_cms_signer_free(part));
}

class SignedDataTest : public CmsTest {
protected:
    void SetUp() override {
        CmsTest::SetUp();
        // Both contexts must exist before make() runs, since it loads the certificates and keys
        // through them.
        ASSERT_EQ(Z_CERT_CTX_new(lib, 0, 0, &certs), 0);
        ASSERT_EQ(Z_PKEY_CTX_new(lib, 0, Z_PKEY_RSA, &keyCtx), 0);
        caKey = (dir / "ca.key").string();
        caCert = (dir / "ca.pem").string();
        const std::string ext =
            file("ca.ext", octetsOf("basicConstraints=critical,CA:TRUE\nkeyUsage=keyCertSign,cRLSign\n"
                                    "subjectKeyIdentifier=hash\n"));
        static_cast<void>(runOpenssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", caKey, "-out", caCert,
                                      "-subj", "/CN=Signing CA", "-days", "2", "-addext",
                                      "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=keyCertSign,cRLSign"}));
        static_cast<void>(ext);
        // The CA files must be in place by now. With caCert still empty, makeSigner would take its
        // self-signed branch and no path would lead to the CA.
        alice = make("alice", 2048);
        // The key sizes differ on purpose of length: bob's RSA signatures take 128 bytes, alice's
        // 256.
        bob = make("bob", 1024);
    }
    void TearDown() override {
        // Certificates and keys go before the contexts they were loaded through.
        for (Signer* s : {&alice, &bob}) {
            static_cast<void>(Z_CERT_free(s->cert));
            static_cast<void>(Z_PKEY_free(s->key));
        }
        static_cast<void>(Z_PKEY_CTX_free(keyCtx));
        static_cast<void>(Z_CERT_CTX_free(certs));
        CmsTest::TearDown();
    }

    Signer make(const std::string& name, int bits) {
        return makeSigner(dir.path(), name, bits, caCert, caKey, certs, keyCtx);
    }

    // openssl cms -sign over `content` with the given extra arguments, as DER.
    Octets opensslSign(const Octets& content, const std::vector<std::string>& extra) {
        const std::string in = file("content.bin", content);
        // -binary keeps openssl from turning line ends into CRLF before it signs, so the digest
        // covers exactly the bytes of `content`.
        std::vector<std::string> args = {"cms", "-sign", "-binary", "-in", in, "-outform", "DER"};
        args.insert(args.end(), extra.begin(), extra.end());
        return opensslOut(args);
    }

    static Octets encodedSigned(void* object, std::uint32_t flags = 0) {
        // Two passes: a null buffer asks for the length, then the same call with the same flags
        // fills the buffer. The final resize trims to the length the second call reports.
        std::int32_t length = 0;
        EXPECT_EQ(zi_cms_signed_encode(object, flags, 0, nullptr, &length), 0);
        Octets out(static_cast<std::size_t>(length));
        EXPECT_EQ(zi_cms_signed_encode(object, flags, length, out.data(), &length), 0);
        out.resize(static_cast<std::size_t>(length));
        return out;
    }

    // Operation 118 over every signer: the status and the result.
    static int verifyAll(void* object, std::int32_t* result) {
        *result = -1;
        // The result was preset to -1, so a run that gives no verdict can be told from 0 (bad
        // signature) and 1 (good).
        ZI_CMS_VERIFY_SIGNATURE record{nullptr, nullptr, result};
        return zi_cms_signed_ctrl(object, ZI_SIGNED_VERIFY, 0, &record);
    }

    // A SignedData made here with the given signers over `content`.
    void signHere(CmsObject& out, const Octets& content, const std::vector<Signer*>& signers, std::int32_t digest = 0) {
        ASSERT_EQ(zi_cms_ctx_new_content(ctx, ZI_CMS_SIGNED_DATA, nullptr, &out.object), 0);
        for (Signer* s : signers) addSigner(ctx, out.object, *s, digest);
        // Empty content gives length 0 and possibly a null pointer, a case the empty content test
        // signs. The cast is there only because the record's pointer is not const.
        Z_CMS_BYTES bytes{0, static_cast<std::uint32_t>(content.size()), const_cast<std::uint8_t*>(content.data())};
        ASSERT_EQ(zi_cms_signed_set_info(out.object, ZI_SIGNED_INFO_CONTENT, 0, &bytes), 0);
        // Signing comes last, once the signers and the content are both in the object.
        ASSERT_EQ(zi_cms_signed_ctrl(out.object, ZI_SIGNED_SIGN, 0, nullptr), 0);
    }

    Z_CERT_CTX* certs = nullptr;
    Z_PKEY_CTX* keyCtx = nullptr;
    std::string caKey, caCert;
    Signer alice, bob;
};

// 44 bytes with bare LF line ends; with CRLF they would be 46 and the digest would differ.
inline const Octets kContent = octetsOf("Signed content of the message.\nSecond line.\n");

// Path validation of signers against a store that trusts the CA, on the caller's parameters.
class SignedDataPathTest : public SignedDataTest {
protected:
    void SetUp() override {
        SignedDataTest::SetUp();
        ASSERT_EQ(zi_verify_params_new(lib, nullptr, &params), 0);
        ASSERT_EQ(Z_CERT_STORE_new(lib, &store), 0);
        const Octets caDer = octetsOf(runOpenssl({"x509", "-in", caCert, "-outform", "DER"}));
        ASSERT_EQ(Z_CERT_from_binary_mem(certs, nullptr, 0, Z_CERT_TYPE_X509, static_cast<std::uint32_t>(caDer.size()),
                                         caDer.data(), nullptr, &ca),
                  0);
        // Trust 1 makes the CA an anchor; the PKITS test stores its intermediate certificates with
        // 0.
        storeCert(ca, 1);
    }
    // Puts the certificate into the store's memory list with the trust flags given.
    void storeCert(Z_CERT* certificate, std::int32_t trust) { trustCertificate(store, certificate, trust); }
    // The base teardown runs last because ca was loaded through its certificate context.
    void TearDown() override {
        static_cast<void>(Z_CERT_free(ca));
        static_cast<void>(Z_CERT_STORE_free(store));
        static_cast<void>(zi_verify_params_free(params));
        SignedDataTest::TearDown();
    }
    // Names no signer in the record, where the PKITS test passes one. Unlike verifyAll it does not
    // preset *result, so the caller should.
    int verifyPaths(void* object, std::int32_t* result) {
        ZI_CMS_VERIFY_PATH record{store, params, nullptr, result};
        return zi_cms_signed_ctrl(object, ZI_SIGNED_VERIFY_PATH, 0, &record);
    }
    Z_VERIFY_PARAMS* params = nullptr;
    Z_CERT_STORE* store = nullptr;
    Z_CERT* ca = nullptr;
};

}  // namespace zel::test
