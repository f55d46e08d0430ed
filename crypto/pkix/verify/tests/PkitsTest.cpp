// NIST PKITS: the sections the built modules cover (signature verification, validity periods,
// name chaining, basic CRL tests, self-issued certificates, basic constraints, key usage,
// distribution points, delta CRLs, private certificate extensions). The expected result of each
// test is the one PKITS documents: valid or invalid by its name, and for an invalid one the
// reason the document gives. Every CA certificate stands in the store with one list PKITS
// publishes for it stored beside it (a store entry holds one certificate with at most one list),
// the trust anchor marked trusted; the chain is completed from the store (flag 0x40), which hands
// each entry its list.
//
// The CRL module takes the list of the issuer's store entry and nothing else: it does not match
// distribution points with issuing distribution points, read lists issued by another authority
// (indirect lists, cRLIssuer), combine lists that each cover some reasons, or apply delta lists.
// A list carrying an extension it does not process marked critical (an issuing distribution
// point, a delta-list indicator, a certificate-issuer entry) is not used, so a certificate
// whose status depends on such a list is undetermined (11). The deviations below follow from
// that.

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
      "UnknownCRLEntryExtension", "UnknownCRLExtension", "CRLnextUpdate", "NegativeSerialNumber", "LongSerialNumber",
      "SeparateCertificateandCRLKeys"},
     true},
    {"4.5", {"BasicSelfIssued"}, true},
    {"4.6", {"MissingbasicConstraints", "cAFalse", "pathLenConstraint"}, false},
    {"4.7", {"keyUsage"}, true},
    {"4.14",
     {"distributionPoint", "NoissuingDistributionPoint", "onlyContains", "onlySomeReasons", "IDPwithindirectCRL",
      "cRLIssuer"},
     true},
    {"4.15", {"deltaCRL"}, true},
    {"4.16", {"UnknownNotCriticalCertificateExtension", "UnknownCriticalCertificateExtension"}, true},
};

// Reasons shared by several deviations.
// The list PKITS publishes for the CA is signed by a separate CRL-signing key; the CRL module
// checks it against the CA in the chain, whose key usage lacks cRLSign.
constexpr const char* kCrlByCertSigningCa = "list checked against the certificate-signing CA, which may not sign lists";
// A list with a critical issuing distribution point is not used.
constexpr const char* kScopedList = "the list has a critical issuing distribution point, not processed: undetermined";
// The CA publishes two lists, each for some reasons, each with a critical issuing distribution
// point; the store keeps one beside the CA, and that one is not used either.
constexpr const char* kSomeReasons =
    "two lists for some reasons each; the store keeps one per CA, and it has a critical issuing distribution "
    "point: undetermined";
// The list is issued by another authority (an indirect list or a cRLIssuer); the CRL module
// reads only the list beside the issuing CA, which must verify with that CA's key.
constexpr const char* kOtherIssuer =
    "the list is issued by another authority, which the CRL module does not look for; the CA's own entry has no "
    "usable list: undetermined";

// A deviation: the outcome the toolkit gives (a reason code, or minus the status that ended the
// run) and why.
struct Deviation {
    std::int32_t outcome;
    std::string why;
};

// Deviations from PKITS' expected result, each with its reason.
const std::map<std::string, Deviation> kAllowList = {
    // Names chain by DER equality, kept as the toolkit has always done.
    {"ValidNameChainingWhitespaceTest3EE.crt", {1, "names chain by DER equality"}},
    {"ValidNameChainingWhitespaceTest4EE.crt", {1, "names chain by DER equality"}},
    {"ValidNameChainingCapitalizationTest5EE.crt", {1, "names chain by DER equality"}},
    {"ValidRolloverfromPrintableStringtoUTF8StringTest10EE.crt", {1, "names chain by DER equality"}},
    {"ValidUTF8StringCaseInsensitiveMatchTest11EE.crt", {1, "names chain by DER equality"}},
    // One list per certificate in the store: the TwoCRLs CA's first list, the bad one, stands
    // beside it and no second list is tried.
    {"ValidTwoCRLsTest7EE.crt", {11, "only the first of two lists is stored"}},
    // Inherited DSA parameters: the key of a certificate without its own parameters cannot be
    // taken, so the signature cannot be checked and the run ends with a status.
    {"ValidDSAParameterInheritanceTest5EE.crt", {-10022, "inherited DSA parameters are not taken from the issuer"}},
    // A list is used only when it verifies with the key of the issuer in the chain and that
    // issuer may sign lists; lists signed by another key of the CA (a separate CRL-signing
    // certificate or a rolled-over key) are refused or not used.
    {"ValidSeparateCertificateandCRLKeysTest19EE.crt", {12, kCrlByCertSigningCa}},
    {"ValidBasicSelfIssuedNewWithOldTest3EE.crt", {11, "CRL signed by the CA's other key: undetermined"}},
    {"ValidBasicSelfIssuedNewWithOldTest4EE.crt", {11, "CRL signed by the CA's other key: undetermined"}},
    {"ValidBasicSelfIssuedOldWithNewTest1EE.crt", {11, "CRL signed by the CA's other key: undetermined"}},
    {"ValidBasicSelfIssuedCRLSigningKeyTest6EE.crt", {11, "CRL signed by a separate key: undetermined"}},
    // Distribution points and lists from other authorities.
    {"ValiddistributionPointTest1EE.crt", {11, kScopedList}},
    {"ValiddistributionPointTest4EE.crt", {11, kScopedList}},
    {"ValiddistributionPointTest5EE.crt", {11, kScopedList}},
    {"ValiddistributionPointTest7EE.crt", {11, kScopedList}},
    {"ValidonlyContainsCACertsTest13EE.crt", {11, kScopedList}},
    {"ValidonlySomeReasonsTest18EE.crt", {11, kSomeReasons}},
    {"ValidonlySomeReasonsTest19EE.crt", {11, kSomeReasons}},
    {"ValidIDPwithindirectCRLTest22EE.crt", {11, kScopedList}},
    {"ValidIDPwithindirectCRLTest24EE.crt", {11, kOtherIssuer}},
    {"ValidIDPwithindirectCRLTest25EE.crt", {11, kOtherIssuer}},
    {"ValidcRLIssuerTest28EE.crt", {11, kOtherIssuer}},
    {"ValidcRLIssuerTest29EE.crt", {11, kOtherIssuer}},
    {"ValidcRLIssuerTest30EE.crt", {11, kOtherIssuer}},
    {"ValidcRLIssuerTest33EE.crt", {11, kOtherIssuer}},
    // Delta lists: the complete list alone decides.
    {"InvaliddeltaCRLTest4EE.crt",
     {0, "revoked on the delta list only; delta lists are not read, and the complete list does not list it"}},
    {"ValiddeltaCRLTest5EE.crt",
     {8, "on hold on the complete list, removed by the delta list; delta lists are not read: revoked"}},
};

// The reason PKITS gives for refusing each invalid path, as this toolkit's outcome: 1 no issuer
// (name chaining), 2 bad signature, 3 not yet valid, 4 expired, 7 path length, 8 revoked, 11 no
// usable revocation list (missing, badly signed, wrong issuer, out of date, not covering the
// certificate), 12 an issuer that may not sign certificates or lists, or a certificate with a
// critical extension the toolkit does not process, 13 a list refused for a critical extension not
// processed.
const std::map<std::string, std::int32_t> kRefusedFor = {
    {"InvalidCASignatureTest2EE.crt", 2},
    {"InvalidEESignatureTest3EE.crt", 2},
    {"InvalidDSASignatureTest6EE.crt", 2},
    {"InvalidCAnotBeforeDateTest1EE.crt", 3},
    {"InvalidEEnotBeforeDateTest2EE.crt", 3},
    {"InvalidCAnotAfterDateTest5EE.crt", 4},
    {"InvalidEEnotAfterDateTest6EE.crt", 4},
    {"Invalidpre2000UTCEEnotAfterDateTest7EE.crt", 4},
    {"InvalidNameChainingTest1EE.crt", 1},
    {"InvalidNameChainingOrderTest2EE.crt", 1},
    {"InvalidMissingCRLTest1EE.crt", 11},
    {"InvalidRevokedCATest2EE.crt", 8},
    {"InvalidRevokedEETest3EE.crt", 8},
    {"InvalidBadCRLSignatureTest4EE.crt", 11},
    {"InvalidBadCRLIssuerNameTest5EE.crt", 11},
    {"InvalidWrongCRLTest6EE.crt", 11},
    {"InvalidUnknownCRLEntryExtensionTest8EE.crt", 13},
    {"InvalidUnknownCRLExtensionTest9EE.crt", 13},
    {"InvalidUnknownCRLExtensionTest10EE.crt", 13},
    {"InvalidOldCRLnextUpdateTest11EE.crt", 11},
    {"Invalidpre2000CRLnextUpdateTest12EE.crt", 11},
    {"InvalidNegativeSerialNumberTest15EE.crt", 8},
    {"InvalidLongSerialNumberTest18EE.crt", 8},
    {"InvalidSeparateCertificateandCRLKeysTest20EE.crt", 8},
    {"InvalidSeparateCertificateandCRLKeysTest21EE.crt", 8},
    {"InvalidBasicSelfIssuedNewWithOldTest5EE.crt", 8},
    {"InvalidBasicSelfIssuedOldWithNewTest2EE.crt", 8},
    {"InvalidBasicSelfIssuedCRLSigningKeyTest7EE.crt", 8},
    {"InvalidBasicSelfIssuedCRLSigningKeyTest8EE.crt", 12},
    {"InvalidMissingbasicConstraintsTest1EE.crt", 12},
    {"InvalidcAFalseTest2EE.crt", 12},
    {"InvalidcAFalseTest3EE.crt", 12},
    {"InvalidpathLenConstraintTest5EE.crt", 7},
    {"InvalidpathLenConstraintTest6EE.crt", 7},
    {"InvalidpathLenConstraintTest9EE.crt", 7},
    {"InvalidpathLenConstraintTest10EE.crt", 7},
    {"InvalidpathLenConstraintTest11EE.crt", 7},
    {"InvalidpathLenConstraintTest12EE.crt", 7},
    {"InvalidSelfIssuedpathLenConstraintTest16EE.crt", 7},
    {"InvalidkeyUsageCriticalkeyCertSignFalseTest1EE.crt", 12},
    {"InvalidkeyUsageNotCriticalkeyCertSignFalseTest2EE.crt", 12},
    {"InvalidkeyUsageCriticalcRLSignFalseTest4EE.crt", 12},
    {"InvalidkeyUsageNotCriticalcRLSignFalseTest5EE.crt", 12},
    // 4.14: revoked on the list that covers the certificate (8), or no list covers it (11). The
    // reasons of 4.14 and 4.15 agree with `openssl verify -crl_check -extended_crl -use_deltas`
    // ("certificate revoked" for 8; "different CRL scope" or "CRL has expired" for 11).
    // The toolkit reaches the 11 of 4.14 without reading any scope: each of those lists has a
    // critical issuing distribution point and is not used, or the CA has no list of its own.
    {"InvaliddistributionPointTest2EE.crt", 8},
    {"InvaliddistributionPointTest3EE.crt", 11},
    {"InvaliddistributionPointTest6EE.crt", 8},
    {"InvaliddistributionPointTest8EE.crt", 11},
    {"InvaliddistributionPointTest9EE.crt", 11},
    {"InvalidonlyContainsUserCertsTest11EE.crt", 11},
    {"InvalidonlyContainsCACertsTest12EE.crt", 11},
    {"InvalidonlyContainsAttributeCertsTest14EE.crt", 11},
    {"InvalidonlySomeReasonsTest15EE.crt", 8},
    {"InvalidonlySomeReasonsTest16EE.crt", 8},
    {"InvalidonlySomeReasonsTest17EE.crt", 11},
    {"InvalidonlySomeReasonsTest20EE.crt", 8},
    {"InvalidonlySomeReasonsTest21EE.crt", 8},
    {"InvalidIDPwithindirectCRLTest23EE.crt", 8},
    {"InvalidIDPwithindirectCRLTest26EE.crt", 11},
    {"InvalidcRLIssuerTest27EE.crt", 11},
    {"InvalidcRLIssuerTest31EE.crt", 8},
    {"InvalidcRLIssuerTest32EE.crt", 8},
    {"InvalidcRLIssuerTest34EE.crt", 8},
    {"InvalidcRLIssuerTest35EE.crt", 11},
    // 4.15: no complete list (11), revoked (8), or the complete list out of date (11). The
    // complete list alone gives these: Test6 is on hold there and revoked on the delta list.
    {"InvaliddeltaCRLIndicatorNoBaseTest1EE.crt", 11},
    {"InvaliddeltaCRLTest3EE.crt", 8},
    {"InvaliddeltaCRLTest4EE.crt", 8},
    {"InvaliddeltaCRLTest6EE.crt", 8},
    {"InvaliddeltaCRLTest9EE.crt", 8},
    {"InvaliddeltaCRLTest10EE.crt", 11},
    // 4.16: a critical extension the toolkit does not process.
    {"InvalidUnknownCriticalCertificateExtensionTest2EE.crt", 12},
};

// Invalid paths refused, but for another reason than PKITS gives, each with its reason.
const std::map<std::string, Deviation> kReasonAllowList = {
    // The revoking list is signed by another key of the CA: it is not used (undetermined).
    {"InvalidSeparateCertificateandCRLKeysTest20EE.crt", {12, kCrlByCertSigningCa}},
    {"InvalidSeparateCertificateandCRLKeysTest21EE.crt", {12, kCrlByCertSigningCa}},
    {"InvalidBasicSelfIssuedNewWithOldTest5EE.crt", {11, "CRL signed by the CA's other key: undetermined"}},
    {"InvalidBasicSelfIssuedOldWithNewTest2EE.crt", {11, "CRL signed by the CA's other key: undetermined"}},
    {"InvalidBasicSelfIssuedCRLSigningKeyTest7EE.crt", {11, "CRL signed by a separate key: undetermined"}},
    // Revoked on a list the CRL module does not use or does not find: undetermined.
    {"InvaliddistributionPointTest2EE.crt", {11, kScopedList}},
    {"InvaliddistributionPointTest6EE.crt", {11, kScopedList}},
    {"InvalidonlySomeReasonsTest15EE.crt", {11, kSomeReasons}},
    {"InvalidonlySomeReasonsTest16EE.crt", {11, kSomeReasons}},
    {"InvalidonlySomeReasonsTest20EE.crt", {11, kSomeReasons}},
    {"InvalidonlySomeReasonsTest21EE.crt", {11, kSomeReasons}},
    {"InvalidIDPwithindirectCRLTest23EE.crt", {11, kScopedList}},
    {"InvalidcRLIssuerTest31EE.crt", {11, kOtherIssuer}},
    {"InvalidcRLIssuerTest32EE.crt", {11, kOtherIssuer}},
    // The CA's own list revokes it, but the list carries a critical issuing distribution point
    // and critical certificate-issuer entries.
    {"InvalidcRLIssuerTest34EE.crt", {11, kScopedList}},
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
            storeCert(cert, name == "TrustAnchorRootCertificate.crt" ? 1 : 0, crlFor(name));
        }
    }

    // The list PKITS publishes for the CA certificate of the file, or none. The store keeps one
    // list per certificate, so a CA's second list is never stored.
    Z_CRL* crlFor(const std::string& certFile) {
        const std::filesystem::path path = pkitsCrlFileFor(certFile);
        return path.empty() ? nullptr : readCrl(path);
    }

    Z_CRL* readCrl(const std::filesystem::path& path) {
        const Bytes der = fileBytes(path);
        Z_CRL* crl = nullptr;
        std::uint32_t used = 0;
        EXPECT_EQ(zi_crl_from_der(lib, nullptr, 0, static_cast<std::uint32_t>(der.size()), der.data(), &used, &crl), 0);
        return crl;
    }

    // Builds and runs one test; true when the path validates. Nothing is set on the entries: the
    // lists come from the store.
    bool validates(const std::string& eeFile, bool crl, std::int32_t* outcome) {
        setFlags(0x332A418F | 0x40 | (crl ? 0x10 : 0));
        Z_CERT* ee = readCert(pkitsRoot() / "certs" / eeFile, Z_CERT_FORMAT_DER);
        if (ee == nullptr) return false;
        EXPECT_EQ(build({ee}), 0) << eeFile;
        std::int32_t valid = -1;
        const int status = run(&valid);
        // A status (a key that cannot be taken) ends the run; it must never read as valid.
        if (status != 0) {
            EXPECT_EQ(valid, 0) << eeFile << ": status " << status;
        }
        *outcome = status != 0 ? -status : reason();
        return valid == 1;
    }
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
    std::set<std::string> reasonDeviations;
    int validAsDocumented = 0;
    int refusedForTheirOwnReason = 0;
    for (const Section& section : kSections) {
        for (const std::string& name : names) {
            if (!inSection(name, section)) continue;
            std::int32_t outcome = -1;
            const bool expected = name.rfind("Valid", 0) == 0;
            const bool got = validates(name, section.crl, &outcome);
            ++total[section.number];
            if (got == expected && expected) {
                ++passed[section.number];
                ++validAsDocumented;
                continue;
            }
            if (got == expected) {
                ++passed[section.number];
                const auto own = kRefusedFor.find(name);
                EXPECT_TRUE(own != kRefusedFor.end()) << name << ": no documented reason in the table";
                if (own == kRefusedFor.end()) continue;
                if (outcome == own->second) {
                    ++refusedForTheirOwnReason;
                    continue;
                }
                reasonDeviations.insert(name);
                const auto listed = kReasonAllowList.find(name);
                const bool allowed = listed != kReasonAllowList.end();
                std::printf("PKITS %s %s: refused with %d, documented %d (allow-listed: %s)\n", section.number,
                            name.c_str(), outcome, own->second, allowed ? listed->second.why.c_str() : "no");
                EXPECT_TRUE(allowed) << section.number << " " << name << ": refused with " << outcome
                                     << ", PKITS gives " << own->second;
                if (allowed) {
                    EXPECT_EQ(outcome, listed->second.outcome)
                        << name << " is allow-listed (" << listed->second.why << ") for another outcome";
                }
                continue;
            }
            deviations.insert(name);
            const auto listed = kAllowList.find(name);
            const bool allowed = listed != kAllowList.end();
            std::printf("PKITS %s %s: outcome %d (allow-listed: %s)\n", section.number, name.c_str(), outcome,
                        allowed ? listed->second.why.c_str() : "no");
            EXPECT_TRUE(allowed) << section.number << " " << name << ": expected " << (expected ? "valid" : "invalid")
                                 << ", outcome " << outcome;
            if (allowed) {
                EXPECT_EQ(outcome, listed->second.outcome)
                    << name << " is allow-listed (" << listed->second.why << ") for another outcome";
            }
        }
    }
    for (const auto& [name, deviation] : kAllowList) {
        EXPECT_EQ(deviations.count(name), 1U) << name << " is allow-listed (" << deviation.why << ") but passes now";
    }
    for (const auto& [name, deviation] : kReasonAllowList) {
        EXPECT_EQ(reasonDeviations.count(name), 1U)
            << name << " is allow-listed (" << deviation.why << ") but passes now";
    }
    for (const auto& [section, count] : total) {
        std::printf("PKITS %s: %d of %d as documented\n", section.c_str(), passed[section], count);
    }
    std::printf(
        "PKITS: %d valid as documented, %d refused for their own reason, %zu allow-listed verdicts, %zu "
        "refused for an allow-listed reason\n",
        validAsDocumented, refusedForTheirOwnReason, deviations.size(), reasonDeviations.size());
}

// The premise of the allow-list's "the store keeps one per CA": storing a CA certificate again
// with its second list leaves one list beside it, the second, and that is the one the chain
// entry of the CA gets.
TEST_F(PkitsTest, TheStoreKeepsOneListBesideACaCertificate) {
    const std::string caFile = "onlySomeReasonsCA1Cert.crt";
    const std::vector<std::filesystem::path> published = pkitsPublishedCrlFiles(caFile);
    ASSERT_EQ(published.size(), 2U);
    Z_CERT* ca = readCert(pkitsRoot() / "certs" / caFile, Z_CERT_FORMAT_DER);
    ASSERT_NE(ca, nullptr);
    Z_CRL* second = readCrl(published[1]);
    ASSERT_NE(second, nullptr);
    storeCert(ca, 0, second);

    setFlags(0x332A418F | 0x40 | 0x10);
    Z_CERT* ee = readCert(pkitsRoot() / "certs" / "InvalidonlySomeReasonsTest15EE.crt", Z_CERT_FORMAT_DER);
    ASSERT_NE(ee, nullptr);
    ASSERT_EQ(build({ee}), 0);
    ASSERT_GE(entryCount(), 2);
    EXPECT_EQ(entry(1)->crl, second);
}

}  // namespace
}  // namespace zel::test
