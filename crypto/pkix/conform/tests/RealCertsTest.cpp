// The full selection of certificate checks over real certificates: Debian's CA bundle and the
// PKITS certificates of the vectors. Each certificate's findings must be those a second reading
// of the rules (conform_oracle.py) finds, and the PKITS certificates that break a rule are listed
// here with their reasons. The PKITS revocation lists go through the revocation-list checks.

#include "ConformFixture.h"

#include "pkix/conform/cert_conform.h"
#include "pkix/conform/crl_chk.h"
#include "z_err.h"

#include <filesystem>
#include <set>
#include <sstream>

namespace zel::test {
namespace {

// Compares the certificate checks with an independent script and the revocation-list checks with a
// fixed table. The certificate test passes the bundle and the sorted PKITS files to one run of the
// script, then reads its output line by line, decoding the certificate given there in hex and
// comparing findings in order. Both tests also gather the PKITS files that have findings into a
// map from file name to text, which must equal the listed map exactly.
constexpr const char* kCaBundle = "/etc/ssl/certs/ca-certificates.crt";

// Two digits make one byte, so "3082" gives 0x30 and 0x82. An odd last digit is dropped, and a
// pair that does not start as a hex number makes stoi throw.
Bytes fromHex(const std::string& hex) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
}

// Each pair gets a leading space, which is why the listed texts start with one: {{112, 138}, {117,
// 127}} becomes " 112/138 117/127".
std::string joined(const Findings& findings) {
    std::string out;
    for (const Finding& f : findings) out += " " + std::to_string(f.first) + "/" + std::to_string(f.second);
    return out;
}

std::filesystem::path pkits() { return vectorsRoot() / "x509" / "PKITS_data"; }

TEST_F(ConformTest, RealCertificatesRecordWhatTheSecondReadingFinds) {
    ASSERT_TRUE(std::filesystem::exists(kCaBundle)) << "the ca-certificates package is missing";
    std::vector<std::string> args = {kSystemPython, std::string(ZEL_CONFORM_TEST_DIR) + "/conform_oracle.py",
                                     kCaBundle};
    // Directory order is unspecified; the set sorts the paths so that the script gets its
    // arguments in the same order on each run.
    std::set<std::string> names;
    for (const auto& file : std::filesystem::directory_iterator(pkits() / "certs")) {
        if (file.path().extension() == ".crt") names.insert(file.path().string());
    }
    // Guards against a missing or partial vector directory, where the comparisons below would have
    // little to compare.
    ASSERT_GT(names.size(), 400u);
    args.insert(args.end(), names.begin(), names.end());
    const ProcessResult oracle = runProcess(args);
    ASSERT_EQ(oracle.exitCode, 0) << oracle.err;

    std::map<std::string, std::string> pkitsFindings;
    std::istringstream lines(oracle.out);
    std::size_t certificates = 0;
    // A line holds a label, the certificate in hex, then zero or more pairs. A certificate with no
    // pairs is expected to pass all the checks.
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string label;
        std::string hex;
        words >> label >> hex;
        Findings expected;
        for (std::string pair; words >> pair;) {
            const std::size_t slash = pair.find('/');
            // Split at the slash: "117/127" gives 117 from the first three characters and 127 from
            // what follows.
            expected.emplace_back(std::stoul(pair.substr(0, slash)), std::stoul(pair.substr(slash + 1)));
        }
        SCOPED_TRACE(label);
        ++certificates;
        ZEL::UniquePtr<Z_CERT> cert;
        ASSERT_EQ(decode(fromHex(hex), cert), 0);
        const int rc = zi_cert_check_by_flags(cert.get(), ZI_CERT_CHECK_ALL);
        // One finding is enough to turn the result into Z_ERR_BAD_DATA, however many there are.
        EXPECT_EQ(rc, expected.empty() ? 0 : Z_ERR_BAD_DATA);
        const Findings found = findings(cert.get());
        EXPECT_EQ(found, expected);
        // Bundle certificates are held only to the script's reading, since the bundle's content
        // depends on the installed package; the fixed list below covers PKITS alone.
        if (!found.empty() && label.find("PKITS_data") != std::string::npos) {
            // The label is cut at '#' before the file name is taken. With no '#', find returns
            // npos and substr keeps the whole label.
            const std::string file = std::filesystem::path(label.substr(0, label.find('#'))).filename().string();
            pkitsFindings[file] = joined(found);
        }
    }
    // Shows that the script's output was not cut short: with 405 files, at least 506 certificates
    // must have been read.
    EXPECT_GT(certificates, names.size() + 100);

    // The PKITS certificates that break a rule, and how.
    const std::map<std::string, std::string> listed = {
        {"GoodsubCACert.crt", " 117/127"},
        {"GoodsubCAPanyPolicyMapping1to2CACert.crt", " 117/127"},
        {"InvalidUnknownCriticalCertificateExtensionTest2EE.crt", " 106/130"},
        {"Invalidpre2000UTCEEnotAfterDateTest7EE.crt", " 105/103"},
        {"Mapping1to2CACert.crt", " 117/127"},
        {"MissingbasicConstraintsCACert.crt", " 110/110"},
        {"P12Mapping1to3CACert.crt", " 117/127"},
        {"P1Mapping1to234CACert.crt", " 117/127"},
        {"P1anyPolicyMapping1to2CACert.crt", " 112/138 112/138 117/127"},
        {"PanyPolicyMapping1to2CACert.crt", " 117/127"},
        {"PoliciesP1234CACert.crt", " 117/127"},
        {"PoliciesP123CACert.crt", " 117/127"},
        {"PoliciesP12CACert.crt", " 117/127"},
        {"PoliciesP2subCA2Cert.crt", " 117/127"},
        {"PoliciesP3CACert.crt", " 117/127"},
        {"UserNoticeQualifierTest15EE.crt", " 112/138"},
        {"UserNoticeQualifierTest16EE.crt", " 112/138 112/138"},
        {"UserNoticeQualifierTest17EE.crt", " 112/138"},
        {"UserNoticeQualifierTest18EE.crt", " 112/138 112/138"},
        {"UserNoticeQualifierTest19EE.crt", " 112/138"},
        {"ValidGeneralizedTimenotBeforeDateTest4EE.crt", " 105/103"},
        {"ValidPolicyMappingTest12EE.crt", " 112/138 112/138"},
        {"anyPolicyCACert.crt", " 117/127"},
        {"basicConstraintsCriticalcAFalseCACert.crt", " 110/110"},
        {"basicConstraintsNotCriticalcAFalseCACert.crt", " 110/110"},
        {"inhibitAnyPolicy0CACert.crt", " 117/127"},
        {"inhibitAnyPolicy1CACert.crt", " 117/127"},
        {"inhibitAnyPolicy5CACert.crt", " 117/127"},
    };
    // Equality works both ways: a listed file that has no findings fails, and so does an unlisted
    // file that has some.
    EXPECT_EQ(pkitsFindings, listed);
}

TEST_F(ConformTest, PkitsRevocationListsAreCheckedToTheEnd) {
    std::size_t lists = 0;
    std::map<std::string, std::string> found;
    for (const auto& file : std::filesystem::directory_iterator(pkits() / "crls")) {
        if (file.path().extension() != ".crl") continue;
        SCOPED_TRACE(file.path().filename().string());
        ++lists;
        ZEL::UniquePtr<Z_CRL> crl;
        // Every list decodes, BadCRLSignatureCACRL's signature with its declared unused bit too.
        ASSERT_EQ(decodeCrl(fileBytes(file.path()), crl), 0);
        // Same order as in the fixture tests, since the findings add up on the list and are read
        // after the loop.
        for (auto check : {zi_crl_chk_version, zi_crl_chk_critical_extensions, zi_crl_chk_run}) {
            const int rc = check(crl.get());
            // Only a pass or a recorded finding is accepted; any other code would mean that a
            // check gave up before its end.
            EXPECT_TRUE(rc == 0 || rc == Z_ERR_BAD_DATA) << rc;
        }
        const Findings recorded = crlFindings(crl.get());
        // Lists without findings stay out of the map, so the comparison at the end also proves
        // that the unlisted ones have none.
        if (!recorded.empty()) found[file.path().filename().string()] = joined(recorded);
    }
    EXPECT_GT(lists, 150u);
    // The indirect lists assert indirectCRL in their issuing distribution point; two lists carry
    // a critical extension no profile names, one on the list and one on an entry.
    const std::map<std::string, std::string> listed = {
        {"UnknownCRLEntryExtensionCACRL.crl", " 102/111"},
        {"UnknownCRLExtensionCACRL.crl", " 102/111"},
        {"indirectCRLCA1CRL.crl", " 110/114"},
        {"indirectCRLCA3cRLIssuerCRL.crl", " 110/114"},
        {"indirectCRLCA4cRLIssuerCRL.crl", " 110/114"},
        {"indirectCRLCA5CRL.crl", " 110/114"},
    };
    EXPECT_EQ(found, listed);
}

}  // namespace
}  // namespace zel::test
