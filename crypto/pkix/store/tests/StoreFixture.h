/*
 * Gives each test a fresh store with one search over it, and wraps the calls that fill and
 * question them. Tests typically make PEM files in a temporary folder, load them or point a
 * provider at the folder, run a search, and compare the current result as DER bytes. The expected
 * bytes come from certificates read back from disk or from openssl's own encoding of a list. Most
 * helpers check their calls with EXPECT, because gtest's ASSERT cannot be used in a function that
 * returns a value, so a failed call is recorded and the helper still returns.
 */
#pragma once

// A store over the built-in resource list and certificates that openssl makes: P-256 keys
// (quick to make), self-signed, with the subject the test names.

#include "CertFixture.h"
#include "pkix/store/store_internal.h"
#include "z_cert_io.h"
#include "z_crl.h"

#include <string>

namespace zel::test {

class StoreTest : public CertTest {
protected:
    void SetUp() override {
        // The base runs first because the store is built on its library context; the search in
        // turn needs the store.
        CertTest::SetUp();
        ASSERT_EQ(Z_CERT_STORE_new(lib, &store), 0);
        ASSERT_EQ(zi_cert_store_search_new(store, &search), 0);
    }
    void TearDown() override {
        // Teardown is the reverse of SetUp: search, store, then the base. Gtest calls it even when
        // an assertion in SetUp failed.
        static_cast<void>(zi_cert_store_search_free(search));
        static_cast<void>(Z_CERT_STORE_free(store));
        CertTest::TearDown();
    }

    // A new self-signed certificate for the subject (openssl's -subj form), as PEM in the folder.
    std::filesystem::path makeCert(const TempDir& dir, const std::string& file, const std::string& subject,
                                   const std::string& serial = "1") {
        const auto pem = dir / file;
        // The key name appends to the whole file name, so ca.pem gets ca.pem.key, the name makeCrl
        // derives from its issuer path.
        const auto key = dir / (file + ".key");
        // With -nodes the key is written unencrypted, which makeCrl relies on when it loads it
        // without a password. Repeated calls with one subject share the default serial 1 but
        // differ in their new keys, so their DER tells them apart.
        runOpenssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout",
                    key.string(), "-out", pem.string(), "-subj", subject, "-days", "30", "-set_serial", serial});
        return pem;
    }
    // The caller owns the result, which is null if reading failed and nothing was produced.
    Z_CERT* readCert(const std::filesystem::path& pem) {
        Z_CERT* cert = nullptr;
        EXPECT_EQ(Z_CERT_read_file(ctx, nullptr, pem.string().c_str(), Z_CERT_TYPE_X509, Z_CERT_FORMAT_PEM, &cert), 0);
        return cert;
    }
    // A revocation list issued by the certificate (its key beside it as FILE.key), made by Python's
    // cryptography package; `number` makes each list's dates and revoked serial distinct.
    std::filesystem::path makeCrl(const TempDir& dir, const std::string& file, const std::filesystem::path& issuer,
                                  int number) {
        const auto pem = dir / file;
        // For number 1 the list starts one day after the script's base date, runs 30 days and
        // revokes serial 101; number 2 shifts the start by another day and revokes 102.
        runPython("import datetime\n"
                  "from cryptography import x509\n"
                  "from cryptography.hazmat.primitives import hashes, serialization\n"
                  "ca=x509.load_pem_x509_certificate(open('" +
                  issuer.string() +
                  "','rb').read())\n"
                  "key=serialization.load_pem_private_key(open('" +
                  issuer.string() + ".key" +
                  "','rb').read(),None)\n"
                  "n=" +
                  std::to_string(number) +
                  "\n"
                  "t=datetime.datetime(2026,1,1)+datetime.timedelta(days=n)\n"
                  "r=x509.RevokedCertificateBuilder().serial_number(100+n).revocation_date(t).build()\n"
                  "b=x509.CertificateRevocationListBuilder().issuer_name(ca.subject).last_update(t)"
                  ".next_update(t+datetime.timedelta(days=30)).add_revoked_certificate(r)\n"
                  "open('" +
                  pem.string() +
                  "','wb').write(b.sign(key,hashes.SHA256()).public_bytes(serialization.Encoding.PEM))\n");
        return pem;
    }
    // The list's DER as openssl writes it.
    Bytes opensslCrlDer(const std::filesystem::path& pem) {
        const auto der = pem.string() + ".der";
        runOpenssl({"crl", "-in", pem.string(), "-outform", "DER", "-out", der});
        return fileBytes(der);
    }
    Z_CRL* readCrl(const std::filesystem::path& pem) {
        Z_CRL* crl = nullptr;
        EXPECT_EQ(Z_CRL_read_file(lib, nullptr, pem.string().c_str(), Z_CERT_FORMAT_PEM, 0, &crl), 0);
        return crl;
    }
    // The current revocation list's DER, empty without one.
    Bytes currentCrlDer(Z_CERT_STORE_SEARCH* from = nullptr) {
        // The getter hands out a new reference, released below once the bytes are copied.
        Z_CRL* crl = nullptr;
        EXPECT_EQ(zi_cert_store_search_get(from != nullptr ? from : search, Z_SEARCH_INFO_CRL, &crl), 0);
        if (crl == nullptr) return {};
        std::uint32_t length = 0;
        Bytes der;
        // The first call, without a buffer, only asks for the length; the second fills the resized
        // vector. If the length query fails the result is empty, just as when there is no list.
        if (zi_crl_encode(crl, 0, nullptr, &length) == 0) {
            der.resize(length);
            EXPECT_EQ(zi_crl_encode(crl, length, der.data(), &length), 0);
        }
        static_cast<void>(Z_CRL_free(crl));
        return der;
    }
    // The subject as a name the caller frees.
    Z_CERT_NAME* subjectOf(Z_CERT* cert) {
        Z_CERT_NAME* name = nullptr;
        EXPECT_EQ(Z_CERT_get_subject_name(cert, nullptr, 0, &name), 0);
        return name;
    }
    // Stores the certificate through a scratch search into the provider (-1: the default).
    int storeCert(Z_CERT* cert, std::int32_t provider = -1) {
        // A separate search keeps the fixture's own current result and provider choice untouched.
        Z_CERT_STORE_SEARCH* scratch = nullptr;
        int rc = zi_cert_store_search_new(store, &scratch);
        // Setting the certificate takes over a reference, so one is added first and the caller's
        // stays valid.
        if (rc == 0) rc = Z_CERT_reference(cert);
        if (rc == 0) rc = zi_cert_store_search_set(scratch, Z_SEARCH_INFO_CERT, cert);
        if (rc == 0) rc = zi_cert_store_search_set(scratch, Z_SEARCH_INFO_PROVIDER, &provider);
        if (rc == 0) rc = zi_cert_store_search_store(scratch);
        // Reached on every path; each step above runs only while rc is 0, so the first failing
        // code is returned.
        static_cast<void>(zi_cert_store_search_free(scratch));
        return rc;
    }
    // The current certificate's DER, empty without one.
    Bytes currentDer(Z_CERT_STORE_SEARCH* from = nullptr) {
        Z_CERT* cert = nullptr;
        EXPECT_EQ(zi_cert_store_search_get(from != nullptr ? from : search, Z_SEARCH_INFO_CERT, &cert), 0);
        if (cert == nullptr) return {};
        Bytes der = encoded(cert);
        static_cast<void>(Z_CERT_free(cert));
        return der;
    }
    std::int32_t entryCount() {
        // Starts at -1 so that a failed query is not mistaken for an empty store.
        std::int32_t count = -1;
        EXPECT_EQ(Z_CERT_STORE_get_info(store, Z_STORE_INFO_ENTRY_COUNT, &count), 0);
        return count;
    }
    std::vector<std::int32_t> providerIds() {
        std::int32_t ids[16] = {};
        std::int32_t count = 0;
        EXPECT_EQ(zi_cert_store_provider_ids(store, 16, ids, &count), 0);
        // The count is capped at the array size: a reported 20 would still copy only 16 ids.
        return std::vector<std::int32_t>(ids, ids + std::min(count, 16));
    }
    // The digest default suits directories named by the SHA-1 rule; MD5-named ones must pass
    // Z_STORE_HASH_MD5.
    std::int32_t addProvider(std::int32_t kind, const char* path = nullptr, std::int32_t digest = Z_STORE_HASH_SHA1,
                             std::int32_t tag = 0) {
        Z_CERT_STORE_PROVIDER_PARAMS params{2, 0, kind, 0, path, digest, tag, 0xFFFF};
        EXPECT_EQ(Z_CERT_STORE_control(store, Z_STORE_CONTROL_ADD_PROVIDER, &params), 0);
        // The control call writes the new id into params; tests pass it to a search to select this
        // provider.
        return params.providerId;
    }

    Z_CERT_STORE* store = nullptr;
    // The search that currentDer and currentCrlDer read when called without an argument.
    Z_CERT_STORE_SEARCH* search = nullptr;
};

}  // namespace zel::test
