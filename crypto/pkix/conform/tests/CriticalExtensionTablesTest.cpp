// The tables of extensions the critical-extension checks recognise, row by row: a certificate or
// revocation list carrying one extension, critical and not. A critical extension outside the table
// of its place (certificate, list, revoked entry) is refused with the check's finding; a
// recognised one is accepted whatever its flag, and so is an unrecognised one that is not critical.

#include "ConformFixture.h"

#include "pkix/conform/cert_conform.h"
#include "pkix/conform/crl_chk.h"
#include "dispatch/providers.h"
#include "z_err.h"
#include "z_lib_ctx.h"

#include <string>

namespace zel::test {
namespace {

constexpr int F = Z_ERR_BAD_DATA;
// A critical extension not recognised: by the certificate's extension-list check, by the
// revocation list's critical-extension check.
const Findings kListFinding = {{106, 130}};
const Findings kCrlFinding = {{102, 111}};

struct Row {
    const char* where;  // "cert", "crl" (the list's extensions) or "entry" (a revoked entry's)
    const char* oid;
    bool recognised;
};

// RFC 5280 section 4.2 extensions the certificate check knows, and OIDs it must not take for one.
const std::vector<Row> kCertificateRows = {
    {"cert", "2.5.29.9", true},             // subjectDirectoryAttributes
    {"cert", "2.5.29.14", true},            // subjectKeyIdentifier
    {"cert", "2.5.29.15", true},            // keyUsage
    {"cert", "2.5.29.16", true},            // privateKeyUsagePeriod
    {"cert", "2.5.29.17", true},            // subjectAltName
    {"cert", "2.5.29.18", true},            // issuerAltName
    {"cert", "2.5.29.19", true},            // basicConstraints
    {"cert", "2.5.29.30", true},            // nameConstraints
    {"cert", "2.5.29.31", true},            // cRLDistributionPoints
    {"cert", "2.5.29.32", true},            // certificatePolicies
    {"cert", "2.5.29.33", true},            // policyMappings
    {"cert", "2.5.29.35", true},            // authorityKeyIdentifier
    {"cert", "2.5.29.36", true},            // policyConstraints
    {"cert", "2.5.29.37", true},            // extKeyUsage
    {"cert", "2.5.29.54", true},            // inhibitAnyPolicy
    {"cert", "1.3.6.1.5.5.7.1.1", false},   // authorityInfoAccess: must not be critical
    {"cert", "2.5.29.46", false},           // freshestCRL
    {"cert", "1.3.6.1.5.5.7.48.1", false},  // id-ad-ocsp: an access method, no extension
    {"cert", "1.3.6.1.5.5.7.48.2", false},  // id-ad-caIssuers: likewise
    {"cert", "1.3.6.1.5.5.7.1.11", false},  // subjectInfoAccess
    {"cert", "2.5.29.20", false},           // cRLNumber: a list's extension
    {"cert", "2.5.29.21", false},           // reasonCode: an entry's extension
    {"cert", "2.5.29.15.1", false},         // keyUsage's OID and one arc more
    {"cert", "2.5.29", false},              // the arc above the extensions
    {"cert", "1.2.3.4.5", false},
};

// RFC 5280 sections 5.2 and 5.3: the list's and the entries' extensions, each recognised only in
// its own place.
const std::vector<Row> kRevocationListRows = {
    {"crl", "2.5.29.35", true},          // authorityKeyIdentifier
    {"crl", "2.5.29.18", true},          // issuerAltName
    {"crl", "2.5.29.20", true},          // cRLNumber
    {"crl", "2.5.29.27", true},          // deltaCRLIndicator
    {"crl", "2.5.29.28", true},          // issuingDistributionPoint
    {"crl", "2.5.29.46", true},          // freshestCRL
    {"crl", "1.3.6.1.5.5.7.1.1", true},  // authorityInfoAccess
    {"crl", "2.5.29.21", false},         // reasonCode: an entry's extension
    {"crl", "2.5.29.29", false},         // certificateIssuer: likewise
    {"crl", "2.5.29.31", false},         // cRLDistributionPoints: a certificate's
    {"crl", "2.5.29.20.1", false},       // cRLNumber's OID and one arc more
    {"crl", "1.2.3.4.5", false},
    {"entry", "2.5.29.21", true},           // reasonCode
    {"entry", "2.5.29.24", true},           // invalidityDate
    {"entry", "2.5.29.29", true},           // certificateIssuer
    {"entry", "2.5.29.23", false},          // holdInstructionCode
    {"entry", "2.5.29.20", false},          // cRLNumber: the list's extension
    {"entry", "2.5.29.35", false},          // authorityKeyIdentifier: likewise
    {"entry", "1.3.6.1.5.5.7.1.1", false},  // authorityInfoAccess: likewise
    {"entry", "1.2.3.4.6", false},
};

class CriticalExtensionTables : public ConformTest {
protected:
    // The fixture of each row, critical and not, keyed by the row's index and flag.
    std::map<std::string, Bytes> made(const std::vector<Row>& rows) {
        std::map<std::string, std::string> requests;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            for (bool critical : {true, false}) {
                requests[label(i, critical)] =
                    std::string(rows[i].where) + ":" + rows[i].oid + (critical ? ":1" : ":0");
            }
        }
        return made(requests);
    }
    // The fixtures extension_fixtures.py writes, by label: "WHERE:OID:CRITICAL[:OID:CRITICAL...]".
    std::map<std::string, Bytes> made(const std::map<std::string, std::string>& requests) {
        TempDir dir;
        std::vector<std::string> args = {kSystemPython, std::string(ZEL_CONFORM_TEST_DIR) + "/extension_fixtures.py",
                                         dir.path().string()};
        for (const auto& [name, request] : requests) args.push_back(name + "=" + request);
        const ProcessResult result = runProcess(args);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        std::map<std::string, Bytes> out;
        for (const auto& [name, request] : requests) out[name] = fileBytes(dir / (name + ".der"));
        return out;
    }
    static std::string label(std::size_t row, bool critical) {
        return std::to_string(row) + (critical ? "_critical" : "_plain");
    }
};

TEST_F(CriticalExtensionTables, TheCertificateListCheckRefusesOnlyCriticalExtensionsOutsideItsTable) {
    const std::map<std::string, Bytes> fixtures = made(kCertificateRows);
    for (std::size_t i = 0; i < kCertificateRows.size(); ++i) {
        const Row& row = kCertificateRows[i];
        for (bool critical : {true, false}) {
            SCOPED_TRACE(std::string(row.oid) + (critical ? " critical" : " not critical"));
            ZEL::UniquePtr<Z_CERT> cert;
            ASSERT_EQ(decode(fixtures.at(label(i, critical)), cert), 0);
            const bool refused = critical && !row.recognised;
            // Group 2, the check path validation runs by default.
            EXPECT_EQ(zi_cert_check_by_flags(cert.get(), ZI_CERT_CHECK_EXTENSIONS), refused ? F : 0);
            EXPECT_EQ(findings(cert.get()), refused ? kListFinding : Findings{});
            // Group 1 alone leaves the extension list unjudged.
            EXPECT_EQ(zi_cert_check_by_flags(cert.get(), ZI_CERT_CHECK_VERSION), 0);
            EXPECT_EQ(findings(cert.get()), Findings{});
        }
    }
}

TEST_F(CriticalExtensionTables, TheRevocationListCheckRefusesOnlyCriticalExtensionsOutsideTheTableOfTheirPlace) {
    const std::map<std::string, Bytes> fixtures = made(kRevocationListRows);
    for (std::size_t i = 0; i < kRevocationListRows.size(); ++i) {
        const Row& row = kRevocationListRows[i];
        for (bool critical : {true, false}) {
            SCOPED_TRACE(std::string(row.where) + " " + row.oid + (critical ? " critical" : " not critical"));
            ZEL::UniquePtr<Z_CRL> crl;
            ASSERT_EQ(decodeCrl(fixtures.at(label(i, critical)), crl), 0);
            const bool refused = critical && !row.recognised;
            EXPECT_EQ(zi_crl_chk_critical_extensions(crl.get()), refused ? F : 0);
            EXPECT_EQ(crlFindings(crl.get()), refused ? kCrlFinding : Findings{});
        }
    }
}

// The lookup of the distribution-points extension's methods, failing: reading that extension off
// a certificate made in a library context that finds this item first fails with its answer.
[[nodiscard]] int failingMethods(const Z_RES_ITEM*, std::int32_t, void*) { return Z_ERR_ALLOC_FAILURE; }
constexpr std::int32_t kExtensionKindType = 5200;
constexpr std::int32_t kDistributionPointsKind = 1;
const Z_RES_ITEM kFailingMethods = {
    kExtensionKindType, kDistributionPointsKind, 0, &ZI_PROVIDER_DEFAULT, failingMethods, nullptr, nullptr};

// A library context whose resources are the default ones behind `first`, and a certificate
// context on it.
class LibraryWith {
public:
    explicit LibraryWith(const Z_RES_ITEM* first) {
        items_.push_back(first);
        for (Z_RES_LIST item = Z_RES_LIST_get_default(); *item != nullptr; ++item) items_.push_back(*item);
        items_.push_back(nullptr);
        EXPECT_EQ(Z_LIB_CTX_new(items_.data(), 0, &lib_), 0);
        if (lib_ != nullptr) {
            EXPECT_EQ(Z_CERT_CTX_new(lib_, 0, 0, &ctx_), 0);
        }
    }
    LibraryWith(const LibraryWith&) = delete;
    LibraryWith& operator=(const LibraryWith&) = delete;
    ~LibraryWith() {
        if (ctx_ != nullptr) static_cast<void>(Z_CERT_CTX_free(ctx_));
        if (lib_ != nullptr) static_cast<void>(Z_LIB_CTX_free(lib_));
    }
    Z_CERT_CTX* certificates() const { return ctx_; }

private:
    std::vector<const Z_RES_ITEM*> items_;
    Z_LIB_CTX* lib_ = nullptr;
    Z_CERT_CTX* ctx_ = nullptr;
};

TEST_F(CriticalExtensionTables, AFailedReadEndsTheCertificateListCheckWithItsCodeNotAsTheListsEnd) {
    const LibraryWith failing(&kFailingMethods);
    ASSERT_NE(failing.certificates(), nullptr);
    const std::map<std::string, Bytes> fixtures = made(std::map<std::string, std::string>{
        {"points_first", "cert:2.5.29.31:0:1.2.3.4.5:1"}, {"unknown_first", "cert:1.2.3.4.5:1:2.5.29.31:0"}});
    struct Case {
        const char* name;
        int result;
        Findings findings;
    };
    // The unknown critical extension behind the unreadable one is never reached, and the failure
    // is the answer; one before it is recorded, and its finding then stands for the failure.
    for (const Case& c : {Case{"points_first", Z_ERR_ALLOC_FAILURE, {}}, Case{"unknown_first", F, kListFinding}}) {
        SCOPED_TRACE(c.name);
        const Bytes& der = fixtures.at(c.name);
        ZEL::UniquePtr<Z_CERT> cert;
        std::uint32_t used = 0;
        ASSERT_EQ(Z_CERT_from_binary(failing.certificates(), 0, Z_CERT_TYPE_X509,
                                     static_cast<std::uint32_t>(der.size()), der.data(), &used, cert.out()),
                  0);
        EXPECT_EQ(zi_cert_check_by_flags(cert.get(), ZI_CERT_CHECK_EXTENSIONS), c.result);
        EXPECT_EQ(findings(cert.get()), c.findings);
    }
}

}  // namespace
}  // namespace zel::test
