#pragma once

// Path validation over the built-in resource list: parameters, a context, a memory store with
// trust marks, and certificates made by the openssl command.

#include "CertFixture.h"
#include "pkix/store/store_internal.h"
#include "pkix/verify/verify_internal.h"
#include "z_cert_io.h"

#include <string>
#include <vector>

namespace zel::test {

class VerifyTest : public CertTest {
protected:
    void SetUp() override {
        CertTest::SetUp();
        ASSERT_EQ(zi_verify_params_new(lib, nullptr, &params), 0);
        ASSERT_EQ(Z_CERT_STORE_new(lib, &store), 0);
    }
    void TearDown() override {
        for (Z_CERT* cert : held) static_cast<void>(Z_CERT_free(cert));
        static_cast<void>(zi_verify_ctx_free(ctx));
        static_cast<void>(Z_CERT_STORE_free(store));
        static_cast<void>(zi_verify_params_free(params));
        CertTest::TearDown();
    }

    Z_CERT* readCert(const std::filesystem::path& path, std::int32_t format = Z_CERT_FORMAT_PEM) {
        Z_CERT* cert = nullptr;
        EXPECT_EQ(Z_CERT_read_file(ctx_(), nullptr, path.string().c_str(), Z_CERT_TYPE_X509, format, &cert), 0)
            << path;
        if (cert != nullptr) held.push_back(cert);
        return cert;
    }
    Z_CERT_CTX* ctx_() { return CertTest::ctx; }

    // Stores the certificate in the store's memory list, with the trust flags given and, when one
    // is given, the revocation list its subject issued beside it (the store takes the list over).
    // A null certificate stores the list alone.
    void storeCert(Z_CERT* cert, std::int32_t trust, Z_CRL* crl = nullptr) {
        Z_CERT_STORE_SEARCH* scratch = nullptr;
        ASSERT_EQ(zi_cert_store_search_new(store, &scratch), 0);
        if (cert != nullptr) {
            ASSERT_EQ(Z_CERT_reference(cert), 0);
            ASSERT_EQ(zi_cert_store_search_set(scratch, Z_SEARCH_INFO_CERT, cert), 0);
        }
        if (crl != nullptr) {
            ASSERT_EQ(zi_cert_store_search_set(scratch, Z_SEARCH_INFO_CRL, crl), 0);
        }
        ASSERT_EQ(zi_cert_store_search_set(scratch, Z_SEARCH_INFO_TRUST, &trust), 0);
        ASSERT_EQ(zi_cert_store_search_store(scratch), 0);
        static_cast<void>(zi_cert_store_search_free(scratch));
    }

    // A fresh context with the chain built from the certificates (not handed over).
    int build(const std::vector<Z_CERT*>& certs, bool withStore = true) {
        if (ctx != nullptr) static_cast<void>(zi_verify_ctx_free(ctx));
        ctx = nullptr;
        EXPECT_EQ(zi_verify_ctx_new(params, nullptr, &ctx), 0);
        Z_STACK* list = zi_stack_new(params->mem, nullptr);
        for (Z_CERT* cert : certs) zi_stack_push(list, cert);
        const int rc = zi_verify_ctx_build_chain(ctx, withStore ? store : nullptr, list, 0);
        zi_stack_free(list);
        return rc;
    }
    std::int32_t reason() {
        std::int32_t value = -1;
        EXPECT_EQ(zi_verify_ctx_get_status(ctx, &value), 0);
        return value;
    }
    std::int32_t position() {
        std::int32_t value = -1;
        EXPECT_EQ(zi_verify_ctx_get_info(ctx, Z_VERIFY_CTX_POSITION, &value), 0);
        return value;
    }
    std::int32_t entryCount() {
        std::int32_t value = -1;
        EXPECT_EQ(zi_verify_ctx_get_entry_count(ctx, &value), 0);
        return value;
    }
    Z_CHAIN_ENTRY* entry(std::int32_t i) {
        Z_CHAIN_ENTRY* out = nullptr;
        EXPECT_EQ(zi_verify_ctx_get_chain_cert(ctx, i, &out), 0);
        return out;
    }
    std::uint32_t flagsOf(std::int32_t i) { return entry(i)->flags; }
    std::int32_t stateOf(std::int32_t i) { return entry(i)->state; }
    void setFlags(std::uint32_t flags) { ASSERT_EQ(zi_verify_params_set_flags(params, flags), 0); }
    std::uint32_t flags() {
        std::uint32_t value = 0;
        EXPECT_EQ(zi_verify_params_get_flags(params, &value), 0);
        return value;
    }
    int run(std::int32_t* valid) { return zi_verify_ctx_run(ctx, valid); }

    Z_VERIFY_PARAMS* params = nullptr;
    Z_VERIFY_CTX* ctx = nullptr;
    Z_CERT_STORE* store = nullptr;
    std::vector<Z_CERT*> held;
};

}  // namespace zel::test

#include <fstream>

namespace zel::test {

// Certificates made by the openssl command in one folder: RSA keys, subject and authority key
// identifiers on every certificate.
class CertMaker {
public:
    static constexpr const char* kCa = "basicConstraints=critical,CA:TRUE\nkeyUsage=keyCertSign,cRLSign\n"
                                       "subjectKeyIdentifier=hash\nauthorityKeyIdentifier=keyid";
    static constexpr const char* kLeaf = "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature\n"
                                         "subjectKeyIdentifier=hash\nauthorityKeyIdentifier=keyid";

    std::filesystem::path key(const std::string& name) {
        const auto path = dir / (name + ".key");
        if (!std::filesystem::exists(path)) {
            runOpenssl({"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out", path.string()});
        }
        return path;
    }
    // A self-signed CA certificate of the key `name`.
    std::filesystem::path root(const std::string& name, const std::string& subject) {
        const auto pem = dir / (name + ".pem");
        write(dir / (name + ".ext"), kCa);
        runOpenssl({"req", "-x509", "-key", key(name).string(), "-out", pem.string(), "-subj", subject, "-days", "30",
                    "-set_serial", std::to_string(++serial), "-extensions", "v3", "-config",
                    config(name).string()});
        return pem;
    }
    // A certificate for the key `name` issued by the certificate and key of `issuer`.
    std::filesystem::path issue(const std::string& name, const std::string& subject, const std::string& issuer,
                                const char* extensions = kCa, const std::string& file = {}) {
        const auto csr = dir / (name + ".csr");
        const auto pem = dir / ((file.empty() ? name : file) + ".pem");
        write(dir / (name + ".ext"), extensions);
        runOpenssl({"req", "-new", "-key", key(name).string(), "-out", csr.string(), "-subj", subject});
        runOpenssl({"x509", "-req", "-in", csr.string(), "-CA", (dir / (issuer + ".pem")).string(), "-CAkey",
                    key(issuer).string(), "-set_serial", std::to_string(++serial), "-days", "30", "-extfile",
                    (dir / (name + ".ext")).string(), "-out", pem.string()});
        return pem;
    }

    TempDir dir;

private:
    static void write(const std::filesystem::path& path, const std::string& text) {
        std::ofstream out(path);
        out << text << "\n";
    }
    std::filesystem::path config(const std::string& name) {
        const auto path = dir / (name + ".cnf");
        write(path, std::string("[req]\ndistinguished_name=dn\n[dn]\n[v3]\n") +
                        "basicConstraints=critical,CA:TRUE\nkeyUsage=keyCertSign,cRLSign\n"
                        "subjectKeyIdentifier=hash\nauthorityKeyIdentifier=keyid");
        return path;
    }
    int serial = 0;
};

// A suite whose certificates one maker makes once, in the suite's own SetUpTestSuite, for all
// its cases; the maker goes after the last case.
class SharedMakerTest : public VerifyTest {
protected:
    static void TearDownTestSuite() {
        delete maker;
        maker = nullptr;
    }
    // The serial number of the certificate in `pem`, in decimal, as the openssl command reads it.
    static std::string serialOf(const std::filesystem::path& pem) {
        const std::string out = runOpenssl({"x509", "-in", pem.string(), "-noout", "-serial"});
        return std::to_string(std::stoll(out.substr(out.find('=') + 1), nullptr, 16));
    }

    // Runs one of the suite's Python helpers (python3-cryptography) with `args` (and `serial`
    // last, when one is given); the helper must succeed.
    static void runHelper(const char* script, std::vector<std::string> args, const std::string& serial = {}) {
        args.insert(args.begin(), {kSystemPython, "-c", script});
        if (!serial.empty()) args.push_back(serial);
        const ProcessResult r = runProcess(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }

    // Builds the chain of three (leaf, CA, root) from `given` and runs it: it is valid exactly when
    // the openssl command's verify (`oracle`) accepted it, and its outcome is `expected`.
    void expectAgreesWithOracle(const std::vector<Z_CERT*>& given, const ProcessResult& oracle, std::int32_t expected) {
        ASSERT_EQ(build(given), 0);
        ASSERT_EQ(entryCount(), 3);
        std::int32_t valid = -1;
        ASSERT_EQ(run(&valid), 0);
        EXPECT_EQ(valid == 1, oracle.exitCode == 0) << "openssl: " << oracle.out << oracle.err;
        EXPECT_EQ(reason(), expected);
    }

    inline static CertMaker* maker = nullptr;
};

}  // namespace zel::test
