// NIST PKITS: the sections the built modules cover (signature verification, validity periods,
// name chaining, basic CRL tests, self-issued certificates, basic constraints, key usage). The
// expected result of each test is the one PKITS documents in its name ("Valid..." or
// "Invalid..."). All CA certificates stand in the store, the trust anchor marked trusted; the
// chain is completed from the store (flag 0x40), and each entry's list is the CRL PKITS
// publishes for that CA.

#include "VerifyFixture.h"
#include "harness/Pkits.h"

#include "z_crl.h"

#include <map>
#include <set>

namespace zel::test {
namespace {

struct Section {
    const char* number;
    std::vector<std::string> patterns;
    bool crl;
};

const std::vector<Section> kSections = {
    {"4.1", {"CertificatePath", "CASignature", "EESignature", "DSASignature", "DSAParameterInheritance"}, false},
    {"4.2", {"notBeforeDate", "notAfterDate"}, false},
    {"4.3", {"NameChaining", "NameUIDs", "RFC3280", "UTF8String", "RolloverfromPrintableString"}, false},
    {"4.4",
     {"MissingCRL", "RevokedCA", "RevokedEE", "BadCRLSignature", "BadCRLIssuerName", "WrongCRL", "TwoCRLs",
      "UnknownCRLEntryExtension", "UnknownCRLExtension", "CRLnextUpdate", "NegativeSerialNumber",
      "LongSerialNumber", "SeparateCertificateandCRLKeys"},
     true},
    {"4.5", {"BasicSelfIssued"}, true},
    {"4.6", {"MissingbasicConstraints", "cAFalse", "pathLenConstraint"}, false},
    {"4.7", {"keyUsage"}, true},
};

// Deviations from PKITS' expected result, each with its reason.
const std::map<std::string, std::string> kAllowList = {
    // Names chain by DER equality, kept as the toolkit has always done.
    {"ValidNameChainingWhitespaceTest3EE.crt", "names chain by DER equality"},
    {"ValidNameChainingWhitespaceTest4EE.crt", "names chain by DER equality"},
    {"ValidNameChainingCapitalizationTest5EE.crt", "names chain by DER equality"},
    {"ValidRolloverfromPrintableStringtoUTF8StringTest10EE.crt", "names chain by DER equality"},
    {"ValidUTF8StringCaseInsensitiveMatchTest11EE.crt", "names chain by DER equality"},
    // A list is used only when it verifies with the key of the issuer in the chain; lists signed
    // by another key of the CA (a separate CRL-signing certificate or a rolled-over key) are not
    // found, so the status is undetermined.
    // One list per issuer entry (the stores keep no lists): the test gives the TwoCRLs CA's first
    // list, the bad one, and no second list is tried.
    {"ValidTwoCRLsTest7EE.crt", "only the first of two lists is given"},
    // Inherited DSA parameters: the key of a certificate without its own parameters cannot be
    // taken, so the signature cannot be checked.
    {"ValidDSAParameterInheritanceTest5EE.crt", "inherited DSA parameters are not taken from the issuer"},
    {"ValidSeparateCertificateandCRLKeysTest19EE.crt", "CRL signed by a separate key: undetermined"},
    {"ValidBasicSelfIssuedNewWithOldTest3EE.crt", "CRL signed by the CA's other key: undetermined"},
    {"ValidBasicSelfIssuedNewWithOldTest4EE.crt", "CRL signed by the CA's other key: undetermined"},
    {"ValidBasicSelfIssuedOldWithNewTest1EE.crt", "CRL signed by the CA's other key: undetermined"},
    {"ValidBasicSelfIssuedCRLSigningKeyTest6EE.crt", "CRL signed by a separate key: undetermined"},
};

bool inSection(const std::string& name, const Section& section) {
    for (const std::string& pattern : section.patterns) {
        if (name.find(pattern) != std::string::npos) return true;
    }
    return false;
}

class PkitsTest : public VerifyTest {
protected:
    void SetUp() override {
        VerifyTest::SetUp();
        const auto certs = pkitsRoot() / "certs";
        ASSERT_TRUE(std::filesystem::is_directory(certs)) << "PKITS data missing: " << certs;
        for (const auto& file : std::filesystem::directory_iterator(certs)) {
            const std::string name = file.path().filename().string();
            if (name.size() > 6 && name.substr(name.size() - 6) == "EE.crt") continue;
            Z_CERT* cert = readCert(file.path(), Z_CERT_FORMAT_DER);
            ASSERT_NE(cert, nullptr);
            fileOf[encoded(cert)] = name;
            storeCert(cert, name == "TrustAnchorRootCertificate.crt" ? 1 : 0);
        }
    }

    // The list PKITS publishes for the CA certificate of the file, or none.
    Z_CRL* crlFor(const std::string& certFile) {
        const std::filesystem::path path = pkitsCrlFileFor(certFile);
        if (path.empty()) return nullptr;
        const Bytes der = fileBytes(path);
        Z_CRL* crl = nullptr;
        std::uint32_t used = 0;
        EXPECT_EQ(zi_crl_from_der(lib, nullptr, 0, static_cast<std::uint32_t>(der.size()), der.data(), &used, &crl), 0);
        return crl;
    }

    // Builds and runs one test; true when the path validates.
    bool validates(const std::string& eeFile, bool crl, std::int32_t* outcome) {
        setFlags(0x332A418F | 0x40 | (crl ? 0x10 : 0));
        Z_CERT* ee = readCert(pkitsRoot() / "certs" / eeFile, Z_CERT_FORMAT_DER);
        if (ee == nullptr) return false;
        EXPECT_EQ(build({ee}), 0) << eeFile;
        for (std::int32_t i = 1; i < entryCount(); ++i) {
            const auto found = fileOf.find(encoded(entry(i)->certificate));
            if (found == fileOf.end()) continue;
            Z_CRL* list = crlFor(found->second);
            if (list != nullptr) EXPECT_EQ(zi_chain_entry_set_info(entry(i), Z_CHAIN_INFO_CRL, list), 0);
        }
        std::int32_t valid = 0;
        // A status (a key that cannot be taken) ends the run; it must never read as valid.
        const int status = run(&valid);
        *outcome = status != 0 ? -status : reason();
        return status == 0 && valid == 1;
    }

    std::map<Bytes, std::string> fileOf;
};

TEST_F(PkitsTest, EachCoveredSectionGivesTheDocumentedResult) {
    std::set<std::string> names;
    for (const auto& file : std::filesystem::directory_iterator(pkitsRoot() / "certs")) {
        const std::string name = file.path().filename().string();
        if ((name.rfind("Valid", 0) == 0 || name.rfind("Invalid", 0) == 0) && name.find("EE.crt") != std::string::npos)
            names.insert(name);
    }
    std::map<std::string, int> passed;
    std::map<std::string, int> total;
    std::set<std::string> deviations;
    for (const Section& section : kSections) {
        for (const std::string& name : names) {
            if (!inSection(name, section)) continue;
            std::int32_t outcome = -1;
            const bool expected = name.rfind("Valid", 0) == 0;
            const bool got = validates(name, section.crl, &outcome);
            ++total[section.number];
            if (got == expected) {
                ++passed[section.number];
                continue;
            }
            deviations.insert(name);
            std::printf("PKITS %s %s: outcome %d (allow-listed: %s)\n", section.number, name.c_str(), outcome,
                        kAllowList.count(name) == 1 ? kAllowList.at(name).c_str() : "no");
            EXPECT_TRUE(kAllowList.count(name) == 1)
                << section.number << " " << name << ": expected " << (expected ? "valid" : "invalid")
                << ", outcome " << outcome;
        }
    }
    for (const auto& [name, why] : kAllowList) {
        EXPECT_EQ(deviations.count(name), 1U) << name << " is allow-listed (" << why << ") but passes now";
    }
    for (const auto& [section, count] : total) {
        std::printf("PKITS %s: %d of %d as documented\n", section.c_str(), passed[section], count);
    }
}

}  // namespace
}  // namespace zel::test
