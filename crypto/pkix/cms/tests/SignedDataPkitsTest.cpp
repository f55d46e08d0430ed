// The NIST PKITS S/MIME messages of the vectors package: 224 detached SignedData signatures.
// Each signature is verified over its MIME part and must agree with `openssl cms -verify
// -noverify`; each signer's path is validated through the SignedData (operation 117) against a
// store of PKITS' CA certificates with the trust anchor trusted, and must give the result PKITS
// documents in the test's name, under the settings the certificate path tests use for that
// section. Tests PKITS names neither valid nor invalid agree with `openssl cms -verify
// -policy_check`. Deviations are the ones the certificate path tests allow, and in the sections
// those tests leave out (distribution points, delta lists) the lists not processed, each with
// its reason.

#include "SignedDataFixture.h"

#include "harness/Pkits.h"
#include "harness/Vectors.h"
#include "pkix/verify/verify_internal.h"
#include "z_crl.h"

#include <filesystem>
#include <map>
#include <set>
#include <sstream>

namespace zel::test {
namespace {

enum class Settings { Basic, WithCrls, Policies };

struct Section {
    const char* number;
    std::vector<std::string> patterns;
    Settings settings;
};

// PKITS' sections 4.1 to 4.16, by the words of their test names.
const std::vector<Section> kSections = {
    {"4.1", {"SignaturesTest1", "CertificatePath", "CASignature", "EESignature", "DSASignature", "DSAParameterInheritance"},
     Settings::Basic},
    {"4.2", {"notBeforeDate", "notAfterDate"}, Settings::Basic},
    {"4.3", {"NameChaining", "NameUIDs", "RFC3280", "UTF8String", "RolloverfromPrintableString"}, Settings::Basic},
    {"4.4",
     {"MissingCRL", "RevokedCA", "RevokedEE", "BadCRLSignature", "BadCRLIssuerName", "WrongCRL", "TwoCRLs",
      "UnknownCRLEntryExtension", "UnknownCRLExtension", "CRLnextUpdate", "NegativeSerialNumber",
      "LongSerialNumber", "SeparateCertificateandCRLKeys"},
     Settings::WithCrls},
    {"4.5", {"BasicSelfIssued"}, Settings::WithCrls},
    {"4.6", {"MissingbasicConstraints", "basicConstraintsNotCritical", "cAFalse", "pathLenConstraint"}, Settings::Basic},
    {"4.7", {"keyUsage"}, Settings::WithCrls},
    {"4.8",
     {"AllCertificatesNoPolicies", "DifferentPolicies", "OverlappingPolicies", "AllCertificatesSamePolic",
      "AllCertificatesanyPolicy", "AllCertificatesAnyPolicy", "AnyPolicyTest", "UserNoticeQualifier",
      "CPSPointerQualifier"},
     Settings::Policies},
    {"4.9", {"requireExplicitPolicy", "RequireExplicitPolicy"}, Settings::Policies},
    {"4.10", {"PolicyMapping", "MappingFromanyPolicy", "MappingToanyPolicy"}, Settings::Policies},
    {"4.11", {"inhibitPolicyMapping"}, Settings::Policies},
    {"4.12", {"inhibitAnyPolicy"}, Settings::Policies},
    {"4.13", {"nameConstraints"}, Settings::Policies},
    {"4.14",
     {"distributionPoint", "DistributionPoint", "IDPwithindirectCRL", "onlyContains", "onlySomeReasons", "IndirectCRL", "cRLIssuer",
      "CRLDistributionPoint"},
     Settings::WithCrls},
    {"4.15", {"deltaCRL", "DeltaCRL"}, Settings::WithCrls},
    {"4.16", {"UnknownNotCriticalCertificateExtension", "UnknownCriticalCertificateExtension"}, Settings::Basic},
};

// Deviations from PKITS' documented result, each with its reason: those of the certificate path
// tests, for the same certificates.
const std::map<std::string, std::string> kAllowList = {
    {"ValidNameChainingWhitespaceTest3", "names chain by DER equality"},
    {"ValidNameChainingWhitespaceTest4", "names chain by DER equality"},
    {"ValidNameChainingCapitalizationTest5", "names chain by DER equality"},
    {"ValidRolloverfromPrintableStringtoUTF8StringTest10", "names chain by DER equality"},
    {"ValidUTF8StringCaseInsensitiveMatchTest11", "names chain by DER equality"},
    {"ValidTwoCRLsTest7", "only the first of two lists is given"},
    {"ValidDSAParameterInheritanceTest5", "inherited DSA parameters are not taken from the issuer"},
    {"ValidSeparateCertificateandCRLKeysTest19",
     "list checked against the certificate-signing CA, which may not sign lists"},
    {"ValidBasicSelfIssuedNewWithOldTest3", "CRL signed by the CA's other key: undetermined"},
    {"ValidBasicSelfIssuedNewWithOldTest4", "CRL signed by the CA's other key: undetermined"},
    {"ValidBasicSelfIssuedOldWithNewTest1", "CRL signed by the CA's other key: undetermined"},
    {"ValidBasicSelfIssuedCRLSigningKeyTest6", "CRL signed by a separate key: undetermined"},
};

// Sections 4.14 and 4.15 lie beyond what the certificate path tests cover: issuing distribution
// points, indirect lists and delta lists are not processed.
constexpr const char* kNoDistributionPoints =
    "issuing distribution points and indirect lists are not processed: the list given is not used, undetermined";
const std::map<std::string, std::string> kBeyondThePathTests = {
    {"ValidIDPwithindirectCRLTest22", kNoDistributionPoints},
    {"ValidIDPwithindirectCRLTest24", kNoDistributionPoints},
    {"ValidIDPwithindirectCRLTest25", kNoDistributionPoints},
    {"ValidcRLIssuerTest28", kNoDistributionPoints},
    {"ValidcRLIssuerTest29", kNoDistributionPoints},
    {"ValidcRLIssuerTest30", kNoDistributionPoints},
    {"ValidcRLIssuerTest33", kNoDistributionPoints},
    {"ValiddistributionPointTest1", kNoDistributionPoints},
    {"ValiddistributionPointTest4", kNoDistributionPoints},
    {"ValiddistributionPointTest5", kNoDistributionPoints},
    {"ValiddistributionPointTest7", kNoDistributionPoints},
    {"ValidonlyContainsCACertsCRLTest13", kNoDistributionPoints},
    {"ValidonlySomeReasonsTest18", kNoDistributionPoints},
    {"ValidonlySomeReasonsTest19", kNoDistributionPoints},
    {"InvaliddeltaCRLTest4", "delta lists are not read: a revocation only the delta list holds is not seen"},
    {"ValiddeltaCRLTest5", "delta lists are not read: the complete list alone is out of date"},
};

// Messages whose name says neither valid nor invalid outside the policy sections: PKITS'
// documented result.
const std::map<std::string, bool> kDocumented = {
    {"MissingCRLTest1", false},  // 4.4.1 Invalid Missing CRL Test1
};

std::string allowedBecause(const std::string& test) {
    if (kAllowList.count(test) == 1) return kAllowList.at(test);
    if (kBeyondThePathTests.count(test) == 1) return kBeyondThePathTests.at(test);
    return {};
}

const Section* sectionOf(const std::string& name) {
    for (const Section& section : kSections) {
        for (const std::string& pattern : section.patterns) {
            if (name.find(pattern) != std::string::npos) return &section;
        }
    }
    return nullptr;
}

Octets derOf(Z_CERT* certificate) {
    std::uint32_t length = 0;
    if (Z_CERT_to_binary(certificate, 0, nullptr, &length) != 0) return {};
    Octets out(length);
    if (Z_CERT_to_binary(certificate, length, out.data(), &length) != 0) return {};
    return out;
}

// Each message's signed MIME part (lines ending CRLF, as signed) and its signature, split and
// decoded by Python's own base64; and openssl's verdict on the signature alone.
constexpr const char* kSplitMessages = R"PY(
import base64, os, re, subprocess, sys
source, out = sys.argv[1], sys.argv[2]
for name in sorted(os.listdir(source)):
    if not name.endswith('.eml'):
        continue
    raw = open(os.path.join(source, name), 'rb').read()
    boundary = re.search(rb'boundary="([^"]+)"', raw).group(1)
    parts = raw.split(b'--' + boundary)
    signed = re.sub(rb'\r?\n$', b'', parts[1].split(b'\n', 1)[1], count=1)
    signed = re.sub(rb'(?<!\r)\n', b'\r\n', signed)
    body = parts[2].split(b'\n\n', 1)[1]
    stem = os.path.join(out, name[len('Signed'):-len('.eml')])
    open(stem + '.content', 'wb').write(signed)
    open(stem + '.p7s', 'wb').write(base64.b64decode(b''.join(body.split())))
    ok = subprocess.run(['openssl', 'cms', '-verify', '-noverify', '-in', os.path.join(source, name),
                         '-out', os.devnull], capture_output=True).returncode == 0
    print(name[len('Signed'):-len('.eml')], 1 if ok else 0)
)PY";

class SignedDataPkitsTest : public SignedDataPathTest {
protected:
    void SetUp() override {
        SignedDataPathTest::SetUp();
        const auto folder = pkitsRoot() / "certs";
        ASSERT_TRUE(std::filesystem::is_directory(pkitsRoot() / "smime")) << "PKITS data missing: " << pkitsRoot();
        std::string pems;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            if (name.size() > 6 && name.substr(name.size() - 6) == "EE.crt") continue;
            const Octets der = octetsOf(readFile(entry.path().string()));
            Z_CERT* cert = nullptr;
            ASSERT_EQ(Z_CERT_from_binary_mem(certs, nullptr, 0, Z_CERT_TYPE_X509, static_cast<std::uint32_t>(der.size()),
                                             der.data(), nullptr, &cert),
                      0)
                << name;
            fileOf[der] = name;
            const bool anchor = name == "TrustAnchorRootCertificate.crt";
            storeCert(cert, anchor ? 1 : 0);
            static_cast<void>(Z_CERT_free(cert));
            const std::string pem = runOpenssl({"x509", "-inform", "DER", "-in", entry.path().string()});
            if (anchor) anchorPem = file("anchor.pem", octetsOf(pem));
            else pems += pem;
        }
        caPems = file("cas.pem", octetsOf(pems));
    }
    // The list PKITS publishes for the CA of the certificate file (the first in name order when
    // the CA has two), as the certificate path tests pick it.
    Z_CRL* crlFor(const std::string& certFile) {
        const std::filesystem::path path = pkitsCrlFileFor(certFile);
        if (path.empty()) return nullptr;
        const Octets der = octetsOf(readFile(path.string()));
        Z_CRL* crl = nullptr;
        std::uint32_t used = 0;
        EXPECT_EQ(zi_crl_from_der(lib, nullptr, 0, static_cast<std::uint32_t>(der.size()), der.data(), &used, &crl), 0);
        return crl;
    }

    // Operation 117 on the message's signer; with CRLs, the chain is prepared first and each CA
    // entry given its list before the run.
    bool pathValidates(void* object, Settings settings, std::int32_t* outcome) {
        const std::uint32_t flags = settings == Settings::Policies
                                        ? Z_VERIFY_DEFAULT_FLAGS | Z_VERIFY_F_KEEP_GOING | Z_VERIFY_F_POLICY
                                        : Z_VERIFY_DEFAULT_FLAGS | Z_VERIFY_F_KEEP_GOING |
                                              (settings == Settings::WithCrls ? Z_VERIFY_F_CRL : 0u);
        EXPECT_EQ(zi_verify_params_set_flags(params, flags), 0);
        void* signer = nullptr;
        EXPECT_EQ(zi_cms_get_item(object, 0, &signer), 0);
        *outcome = -1;
        if (settings == Settings::WithCrls) {
            const int rc =
                zi_cms_signed_prepare_validation(static_cast<Z_CMS_SIGNED*>(object), signer, store, params);
            if (rc != 0) {
                *outcome = -rc;
                return false;
            }
            void* held = nullptr;
            EXPECT_EQ(zi_cms_signer_part_get_info(signer, ZI_SIGNER_VERIFY_CTX, &held), 0);
            auto* ctx = static_cast<Z_VERIFY_CTX*>(held);
            std::int32_t count = 0;
            EXPECT_EQ(zi_verify_ctx_get_entry_count(ctx, &count), 0);
            for (std::int32_t i = 1; i < count; ++i) {
                Z_CHAIN_ENTRY* entry = nullptr;
                EXPECT_EQ(zi_verify_ctx_get_chain_cert(ctx, i, &entry), 0);
                const auto found = fileOf.find(derOf(entry->certificate));
                if (found == fileOf.end()) continue;
                Z_CRL* list = crlFor(found->second);
                if (list != nullptr) {
                    EXPECT_EQ(zi_chain_entry_set_info(entry, Z_CHAIN_INFO_CRL, list), 0);
                }
            }
        }
        std::int32_t result = -1;
        ZI_CMS_VERIFY_PATH record{store, params, signer, &result};
        const int rc = zi_cms_signed_ctrl(object, ZI_SIGNED_VERIFY_PATH, 0, &record);
        void* held = nullptr;
        EXPECT_EQ(zi_cms_signer_part_get_info(signer, ZI_SIGNER_VERIFY_CTX, &held), 0);
        if (rc != 0) {
            *outcome = -rc;
        } else if (held != nullptr) {
            EXPECT_EQ(zi_verify_ctx_get_status(static_cast<Z_VERIFY_CTX*>(held), outcome), 0);
        }
        return rc == 0 && result == 1;
    }

    // openssl's path verdict under PKITS' default settings with the policy checks on.
    bool opensslPolicyValidates(const std::string& name) {
        const std::string message = (pkitsRoot() / "smime" / ("Signed" + name + ".eml")).string();
        return runProcess({"openssl", "cms", "-verify", "-in", message, "-CAfile", anchorPem, "-certfile", caPems,
                           "-purpose", "any", "-policy_check", "-policy", "2.5.29.32.0", "-out", "/dev/null"})
                   .exitCode == 0;
    }

    std::map<Octets, std::string> fileOf;
    std::string anchorPem, caPems;
};

TEST_F(SignedDataPkitsTest, SmimeMessagesVerifyAndValidateAsDocumented) {
    const ProcessResult split =
        runProcess({kSystemPython, "-c", kSplitMessages, (pkitsRoot() / "smime").string(), dir.path().string()});
    ASSERT_EQ(split.exitCode, 0) << split.err;
    std::map<std::string, bool> opensslSignature;
    std::istringstream lines(split.out);
    std::string name;
    int verdict = 0;
    while (lines >> name >> verdict) opensslSignature[name] = verdict == 1;
    ASSERT_EQ(opensslSignature.size(), 224u);

    std::map<std::string, int> passed, total;
    std::set<std::string> deviations;
    int signaturesVerified = 0;
    for (const auto& [test, signatureOk] : opensslSignature) {
        SCOPED_TRACE(test);
        const Section* section = sectionOf(test);
        ASSERT_NE(section, nullptr) << test << " belongs to no section";
        const std::string stem = (dir / test).string();
        const Octets der = octetsOf(readFile(stem + ".p7s"));
        const Octets content = octetsOf(readFile(stem + ".content"));
        CmsObject decoded;
        ASSERT_EQ(decode(der, 0, ZI_CMS_INPUT_CONTENT_INFO, decoded), 0);
        Z_CMS_BYTES detached{0, static_cast<std::uint32_t>(content.size()), const_cast<std::uint8_t*>(content.data())};
        ASSERT_EQ(zi_cms_signed_set_info(decoded.object, ZI_SIGNED_INFO_DETACHED, 0, &detached), 0);

        // The signature alone, before any path is known: as openssl finds it.
        std::int32_t signature = -1;
        const int rc = verifyAll(decoded.object, &signature);
        EXPECT_EQ(rc == 0 && signature == 1, signatureOk) << "status " << rc;
        if (rc == 0 && signature == 1) ++signaturesVerified;

        const bool named = test.rfind("Valid", 0) == 0 || test.rfind("Invalid", 0) == 0;
        bool expected = test.rfind("Valid", 0) == 0;
        if (!named) {
            ASSERT_TRUE(section->settings == Settings::Policies || kDocumented.count(test) == 1) << test;
            expected = section->settings == Settings::Policies ? opensslPolicyValidates(test) : kDocumented.at(test);
        }
        std::int32_t outcome = -1;
        const bool got = pathValidates(decoded.object, section->settings, &outcome);
        ++total[section->number];
        if (got == expected) {
            ++passed[section->number];
            // A validated path verifies the signature with the certificate at its head.
            if (got) {
                EXPECT_EQ(verifyAll(decoded.object, &signature), 0);
                EXPECT_EQ(signature, 1);
            }
            continue;
        }
        deviations.insert(test);
        const std::string why = allowedBecause(test);
        std::printf("PKITS S/MIME %s %s: outcome %d (allow-listed: %s)\n", section->number, test.c_str(), outcome,
                    why.empty() ? "no" : why.c_str());
        EXPECT_FALSE(why.empty())
            << section->number << " " << test << ": expected " << (expected ? "valid" : "invalid") << ", outcome "
            << outcome;
    }
    for (const auto* list : {&kAllowList, &kBeyondThePathTests}) {
        for (const auto& [test, why] : *list) {
            EXPECT_EQ(deviations.count(test), 1u) << test << " is allow-listed (" << why << ") but passes now";
        }
    }
    for (const auto& [section, count] : total) {
        std::printf("PKITS S/MIME %s: %d of %d as documented\n", section.c_str(), passed[section], count);
    }
    std::printf("PKITS S/MIME: %d of 224 signatures verify\n", signaturesVerified);
}

}  // namespace
}  // namespace zel::test
