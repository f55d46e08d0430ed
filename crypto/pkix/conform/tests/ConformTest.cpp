// Conformance checks: certificates written by hand in Python and the vectors' certificates
// record the findings the rules name, read back from the certificate's error list; the
// selector and the run follow their remembering rules over stand-in checks.

#include "ConformFixture.h"

#include "pkix/conform/cert_chk.h"
#include "pkix/conform/cert_conform.h"
#include "z_err.h"

namespace zel::test {
namespace {

// One certificate and what the version selection and the extension-list selection must each answer
// and record, findings oldest first.
struct Case {
    const char* name;
    int versionResult;
    Findings versionFindings;
    int listResult;
    Findings listFindings;
};

TEST_F(ConformTest, HandWrittenAndVectorCertificatesRecordTheRulesFindings) {
    TempDir dir;
    // The script writes one DER file per hand-made certificate into the temporary folder; the
    // reads below depend on it, so a failed script ends the test.
    const ProcessResult made =
        runProcess({kSystemPython, std::string(ZEL_CONFORM_TEST_DIR) + "/make_certs.py", dir.path().string()});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    // Function and reason as the fixture splits them from an entry's code: 0x23066085 is library
    // 35, function 102, reason 133.
    const Finding extensionsBeforeV3{102, 133};
    const Finding uniqueIdInV1{102, 134};
    const Finding unknownCritical{106, 130};
    const Finding repeated{106, 105};
    // No row breaks both checks, so a finding that turns up under the wrong selection shows as a
    // mismatch.
    const std::vector<Case> cases = {
        {"v1_with_extension", Z_ERR_BAD_DATA, {extensionsBeforeV3}, 0, {}},
        {"v1_with_subject_uid", Z_ERR_BAD_DATA, {uniqueIdInV1}, 0, {}},
        {"v1_with_issuer_uid", Z_ERR_BAD_DATA, {uniqueIdInV1}, 0, {}},
        {"v2_with_subject_uid", 0, {}, 0, {}},
        {"v2_with_extension", Z_ERR_BAD_DATA, {extensionsBeforeV3}, 0, {}},
        {"v3_two_key_usage", 0, {}, Z_ERR_BAD_DATA, {repeated}},
        {"v3_critical_unknown", 0, {}, Z_ERR_BAD_DATA, {unknownCritical}},
        {"v3_critical_aia", 0, {}, Z_ERR_BAD_DATA, {unknownCritical}},
        {"v3_two_unknown", 0, {}, 0, {}},
        {"v3_clean", 0, {}, 0, {}},
        {"x509/custom/two_basic_constraints.pem", 0, {}, Z_ERR_BAD_DATA, {repeated}},
        {"x509/custom/unsupported_extension_critical.pem", 0, {}, Z_ERR_BAD_DATA, {unknownCritical}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = c.name;
        Bytes der;
        // Searching backwards from position 0 makes this a prefix test. Names under x509/ are PEM
        // vectors that openssl converts to DER; the others are files the script wrote.
        if (name.rfind("x509/", 0) == 0) {
            der = asBytes(runOpenssl({"x509", "-in", (vectorsRoot() / name).string(), "-outform", "DER"}));
        } else {
            der = fileBytes(dir / (name + ".der"));
        }
        ZEL::UniquePtr<Z_CERT> cert;
        ASSERT_EQ(decode(der, cert), 0);
        EXPECT_EQ(zi_cert_check_by_flags(cert.get(), ZI_CERT_CHECK_VERSION), c.versionResult);
        // Reading the findings also empties the list, so the extension selection below starts
        // without the version check's entries.
        EXPECT_EQ(findings(cert.get()), c.versionFindings);
        EXPECT_EQ(zi_cert_check_by_flags(cert.get(), ZI_CERT_CHECK_EXTENSIONS), c.listResult);
        EXPECT_EQ(findings(cert.get()), c.listFindings);
        // Everything: the two checks, then the run, whose answer stands when they found nothing.
        const int run = zi_cert_chk_run(cert.get());
        // Only the run's code is wanted here; its findings are dropped so that the full selection
        // starts from an empty list.
        static_cast<void>(findings(cert.get()));
        const bool clean = c.versionResult == 0 && c.listResult == 0;
        // A finding by either of the first two checks fixes the answer at Z_ERR_BAD_DATA, whatever
        // the run says. Otherwise the run's own code is expected, which need not be 0 for these
        // certificates.
        EXPECT_EQ(zi_cert_check_by_flags(cert.get(), ZI_CERT_CHECK_ALL), clean ? run : Z_ERR_BAD_DATA);
    }
}

TEST_F(ConformTest, ChecksRefuseNullAndUnencodedCertificates) {
    EXPECT_EQ(zi_cert_check_version_fields(nullptr), Z_ERR_NULL_ARG);
    EXPECT_EQ(zi_cert_check_extension_list(nullptr), Z_ERR_NULL_ARG);
    // The certificate is judged before the list of checks: even with no checks to run, a null one
    // is refused, and so is the unencoded one below.
    EXPECT_EQ(zi_cert_conformance_run(nullptr, nullptr, 0), Z_ERR_NULL_ARG);
    ZEL::UniquePtr<Z_CERT> fresh;
    // A new certificate that was never decoded holds no encoding to check.
    ASSERT_EQ(Z_CERT_new(ctx, nullptr, Z_CERT_TYPE_X509, fresh.out()), 0);
    EXPECT_EQ(zi_cert_check_version_fields(fresh.get()), Z_ERR_SHOULD_NOT_HAVE_BEEN_CALLED);
    EXPECT_EQ(zi_cert_check_extension_list(fresh.get()), Z_ERR_SHOULD_NOT_HAVE_BEEN_CALLED);
    EXPECT_EQ(zi_cert_conformance_run(fresh.get(), nullptr, 0), Z_ERR_SHOULD_NOT_HAVE_BEEN_CALLED);
}

// Stand-in checks: each answers its scripted code and notes that it ran.
std::vector<int> g_answers;
std::vector<int> g_called;
template <int N>
int standIn(Z_CERT*) {
    g_called.push_back(N);
    return g_answers[static_cast<std::size_t>(N)];
}

TEST_F(ConformTest, RunAndSelectorRememberFindingsAndStopAtHardErrors) {
    TempDir dir;
    makeSelfSigned(dir, "rsa:2048", "sha256");
    ZEL::UniquePtr<Z_CERT> cert;
    ASSERT_EQ(decode(fileBytes(dir / "cert.der"), cert), 0);
    // F stands for recorded findings, after which the checks go on; M is a hard error, which stops
    // them.
    constexpr int F = Z_ERR_BAD_DATA;
    constexpr int M = Z_ERR_ALLOC_FAILURE;
    const ZiCertCheckFn checks[] = {standIn<0>, standIn<1>, standIn<2>};
    struct RunCase {
        std::vector<int> answers;
        int expected;
        std::vector<int> called;
    };
    // In the third row F is remembered, M stops the run before the third check, and the earlier F
    // is the answer. With no finding before it, as in the last two rows, M itself is returned.
    const std::vector<RunCase> runs = {
        {{0, 0, 0}, 0, {0, 1, 2}},
        {{0, F, 0}, F, {0, 1, 2}},
        {{F, M, 0}, F, {0, 1}},
        {{M, 0, 0}, M, {0}},
        {{0, 0, M}, M, {0, 1, 2}},
    };
    for (const RunCase& r : runs) {
        g_answers = r.answers;
        g_called.clear();
        EXPECT_EQ(zi_cert_conformance_run(cert.get(), checks, 3), r.expected);
        EXPECT_EQ(g_called, r.called);
    }

    // The slots hold the version check, the extension-list check and the run, in that order. They
    // share one slot type, so a call is valid only after a cast back to the function's real type.
    const ZI_CERT_METHOD record = {ZI_METHOD_HEADER_V1, reinterpret_cast<ZI_SLOT>(standIn<0>),
                                   reinterpret_cast<ZI_SLOT>(standIn<1>), reinterpret_cast<ZI_SLOT>(standIn<2>)};
    // The null run slot matters only once the selection gets that far.
    const ZI_CERT_METHOD withoutRun = {ZI_METHOD_HEADER_V1, reinterpret_cast<ZI_SLOT>(standIn<0>),
                                       reinterpret_cast<ZI_SLOT>(standIn<1>), nullptr};
    struct SelectCase {
        const ZI_CERT_METHOD* record;
        std::int32_t flags;
        std::vector<int> answers;
        int expected;
        std::vector<int> called;
    };
    const std::vector<SelectCase> selections = {
        {&record, ZI_CERT_CHECK_VERSION, {0, 0, 0}, 0, {0}},
        {&record, ZI_CERT_CHECK_EXTENSIONS, {0, F, 0}, F, {1}},
        {&record, ZI_CERT_CHECK_VERSION | ZI_CERT_CHECK_EXTENSIONS, {F, 0, 0}, F, {0, 1}},
        {&record, ZI_CERT_CHECK_ALL, {0, 0, 0}, 0, {0, 1, 2}},
        {&record, ZI_CERT_CHECK_ALL, {M, 0, 0}, M, {0}},
        {&record, ZI_CERT_CHECK_ALL, {0, M, 0}, M, {0, 1}},
        {&record, ZI_CERT_CHECK_ALL, {F, M, 0}, F, {0, 1}},
        {&record, ZI_CERT_CHECK_ALL, {F, 0, 0}, F, {0, 1, 2}},
        {&withoutRun, ZI_CERT_CHECK_ALL, {0, 0, 0}, Z_ERR_NOT_SUPPORTED, {0, 1}},
        {&withoutRun, ZI_CERT_CHECK_ALL, {0, F, 0}, F, {0, 1}},
        {&record, 0, {M, M, M}, 0, {}},
    };
    for (const SelectCase& s : selections) {
        g_answers = s.answers;
        g_called.clear();
        EXPECT_EQ(zi_cert_check_with_record(cert.get(), s.record, s.flags), s.expected) << s.flags;
        EXPECT_EQ(g_called, s.called) << s.flags;
    }
}

}  // namespace
}  // namespace zel::test
