// NIST PKITS sections 4.8 to 4.13 (certificate policies, requireExplicitPolicy, policy mappings,
// inhibitPolicyMapping, inhibitAnyPolicy, name constraints) with the policy module on. A test
// named "Valid..." or "Invalid..." must give that result under PKITS' default settings (any
// policy, no explicit policy); the tests PKITS names without it (their result depends on the
// initial settings) must agree with `openssl verify -policy_check`, with and without
// -explicit_policy. All CA certificates stand in the store, the trust anchor marked trusted.

#include "VerifyFixture.h"
#include "harness/Pkits.h"

#include <map>
#include <set>

namespace zel::test {
namespace {

// Patterns are case-sensitive substrings looked for anywhere in a certificate's file name; one
// match is enough to put the file in the section.
struct Section {
    const char* number;
    std::vector<std::string> patterns;
};

// Sections may overlap, and a file is run and counted once in each section it matches. A name with
// "inhibitPolicyMapping" also contains "PolicyMapping", so it counts under both 4.10 and 4.11;
// likewise "inhibitAnyPolicyTest" matches 4.8 and 4.12.
const std::vector<Section> kSections = {
    {"4.8",
     {"AllCertificatesNoPolicies", "DifferentPolicies", "OverlappingPolicies", "AllCertificatesSamePolicies",
      "AllCertificatesanyPolicy", "AnyPolicyTest", "UserNoticeQualifier", "CPSPointerQualifier"}},
    {"4.9", {"requireExplicitPolicy"}},
    {"4.10", {"PolicyMapping", "MappingFromanyPolicy", "MappingToanyPolicy"}},
    {"4.11", {"inhibitPolicyMapping"}},
    {"4.12", {"inhibitAnyPolicy"}},
    {"4.13", {"nameConstraints"}},
};

// Deviations from the documented result or from openssl, each with its reason.
const std::map<std::string, std::string> kAllowList = {};

// Gives both verifiers the same certificates: SetUp fills the toolkit's store and writes PEM
// copies for openssl, then validates and opensslValidates each judge one end-entity file.
class PolicyPkitsTest : public VerifyTest {
protected:
    void SetUp() override {
        VerifyTest::SetUp();
        const auto certs = pkitsRoot() / "certs";
        ASSERT_TRUE(std::filesystem::is_directory(certs)) << "PKITS data missing: " << certs;
        // The conversion script grows by one write per CA and runs once after the loop, so a
        // single Python process converts the whole directory.
        std::string convert = "import sys\nfrom cryptography import x509\nfrom cryptography.hazmat.primitives "
                              "import serialization as s\nout=open('" +
                              (work.path() / "cas.pem").string() + "','wb')\n";
        for (const auto& file : std::filesystem::directory_iterator(certs)) {
            const std::string name = file.path().filename().string();
            // End-entity certificates stay out of the store. The length test comes first because
            // size() - 6 is unsigned and would wrap on a shorter name, making substr throw.
            if (name.size() > 6 && name.substr(name.size() - 6) == "EE.crt") continue;
            Z_CERT* cert = readCert(file.path(), Z_CERT_FORMAT_DER);
            ASSERT_NE(cert, nullptr);
            const bool anchor = name == "TrustAnchorRootCertificate.crt";
            storeCert(cert, anchor ? 1 : 0);
            // The anchor is kept out of cas.pem, which openssl gets as untrusted; it goes to
            // anchor.pem alone, mirroring the trusted mark in the store.
            if (!anchor) convert += "out.write(x509.load_der_x509_certificate(open('" + file.path().string() +
                                    "','rb').read()).public_bytes(s.Encoding.PEM))\n";
        }
        convert += "open('" + (work.path() / "anchor.pem").string() +
                   "','wb').write(x509.load_der_x509_certificate(open('" +
                   (certs / "TrustAnchorRootCertificate.crt").string() + "','rb').read()).public_bytes(s.Encoding.PEM))\n";
        runPython(convert);
    }

    // Ours: true when the path validates with the policy module on.
    bool validates(const std::string& eeFile, bool explicitPolicy, std::int32_t* outcome) {
        setFlags(Z_VERIFY_DEFAULT_FLAGS | Z_VERIFY_F_KEEP_GOING | Z_VERIFY_F_POLICY);
        const std::int32_t setting = explicitPolicy ? 1 : 0;
        // Written on every call, false included: params outlives the call, so the setting of an
        // explicit run would otherwise carry over to the next name.
        EXPECT_EQ(zi_verify_params_set_info(params, Z_VERIFY_PARAMS_EXPLICIT_POLICY, const_cast<std::int32_t*>(&setting)),
                  0);
        Z_CERT* ee = readCert(pkitsRoot() / "certs" / eeFile, Z_CERT_FORMAT_DER);
        if (ee == nullptr) return false;
        EXPECT_EQ(build({ee}), 0) << eeFile;
        std::int32_t valid = 0;
        // A run that ends with a status is reported as its negative, so status 10022 gives -10022
        // and cannot be confused with a reason code.
        const int status = run(&valid);
        *outcome = status != 0 ? -status : reason();
        return status == 0 && valid == 1;
    }

    bool opensslValidates(const std::string& eeFile, bool explicitPolicy) {
        const auto pem = work.path() / (eeFile + ".pem");
        // A test without a documented verdict comes here twice, once per explicit setting; the
        // second call reuses the PEM file.
        if (!std::filesystem::exists(pem))
            runOpenssl({"x509", "-inform", "DER", "-in", (pkitsRoot() / "certs" / eeFile).string(), "-out", pem.string()});
        // 2.5.29.32.0 is anyPolicy, the counterpart of validates adding no policy to the toolkit's
        // set.
        std::vector<std::string> verify = {"openssl", "verify", "-CAfile", (work.path() / "anchor.pem").string(),
                                           "-untrusted", (work.path() / "cas.pem").string(), "-policy_check",
                                           "-policy", "2.5.29.32.0"};
        if (explicitPolicy) verify.push_back("-explicit_policy");
        verify.push_back(pem.string());
        return runProcess(verify).exitCode == 0;
    }

    TempDir work;
};

TEST_F(PolicyPkitsTest, SectionsFourEightToFourThirteen) {
    std::set<std::string> names;
    for (const auto& file : std::filesystem::directory_iterator(pkitsRoot() / "certs")) {
        const std::string name = file.path().filename().string();
        // The set also fixes the order of the runs, which directory_iterator leaves unspecified.
        if (name.find("EE.crt") != std::string::npos) names.insert(name);
    }
    std::set<std::string> deviations;
    std::map<std::string, int> passed;
    std::map<std::string, int> total;
    for (const Section& section : kSections) {
        for (const std::string& name : names) {
            bool in = false;
            for (const std::string& pattern : section.patterns) in = in || name.find(pattern) != std::string::npos;
            if (!in) continue;
            const bool named = name.rfind("Valid", 0) == 0 || name.rfind("Invalid", 0) == 0;
            for (bool explicitPolicy : {false, true}) {
                if (named && explicitPolicy) continue;  // documented under the default settings
                // openssl is started only for names without a documented verdict.
                const bool expected = named ? name.rfind("Valid", 0) == 0 : opensslValidates(name, explicitPolicy);
                std::int32_t outcome = -1;
                const bool got = validates(name, explicitPolicy, &outcome);
                ++total[section.number];
                if (got == expected) {
                    ++passed[section.number];
                    continue;
                }
                // An allow-list entry must use this key: the bare file name for the default run,
                // or the name followed by " explicit" for the other.
                const std::string key = name + (explicitPolicy ? " explicit" : "");
                deviations.insert(key);
                EXPECT_TRUE(kAllowList.count(key) == 1)
                    << section.number << " " << key << ": expected " << (expected ? "valid" : "invalid") << ", outcome "
                    << outcome;
            }
        }
    }
    // The list is checked in this direction too, so an entry whose test now agrees fails until it
    // is removed.
    for (const auto& [name, why] : kAllowList) {
        EXPECT_EQ(deviations.count(name), 1U) << name << " is allow-listed (" << why << ") but passes now";
    }
    // A section that matched no file has no entry in total and prints no line; one without a pass
    // prints 0, since passed[section] creates the missing count.
    for (const auto& [section, count] : total) {
        std::printf("PKITS %s: %d of %d as expected\n", section.c_str(), passed[section], count);
    }
}

}  // namespace
}  // namespace zel::test
