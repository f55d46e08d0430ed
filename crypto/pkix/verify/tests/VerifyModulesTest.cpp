// The validity and signature modules at their edges: the reference time exactly at notBefore
// and notAfter and one second outside, the notAfter check switched off, and a chain whose last
// entry is neither self-signed nor trusted.

#include "VerifyFixture.h"

#include <sstream>

namespace zel::test {
namespace {

// notBefore and notAfter of a certificate, and one second outside each, as GeneralizedTime.
const char* kTimes = R"PY(
import sys, datetime
from cryptography import x509
cert = x509.load_pem_x509_certificate(open(sys.argv[1], "rb").read())
second = datetime.timedelta(seconds=1)
form = lambda t: t.strftime("%Y%m%d%H%M%SZ")
b, a = cert.not_valid_before, cert.not_valid_after
print(form(b), form(b - second), form(a), form(a + second))
)PY";

class VerifyModulesTest : public VerifyTest {
protected:
    static void SetUpTestSuite() {
        maker = new CertMaker;
        maker->root("root", "/CN=Module Root");
        maker->issue("leaf", "/CN=Module Leaf", "root", CertMaker::kLeaf);
    }
    static void TearDownTestSuite() {
        delete maker;
        maker = nullptr;
    }
    static CertMaker* maker;
};
CertMaker* VerifyModulesTest::maker = nullptr;

TEST_F(VerifyModulesTest, ValidityIncludesBothEndsAndHonoursItsFlags) {
    const ProcessResult times = runProcess({kSystemPython, "-c", kTimes, (maker->dir / "leaf.pem").string()});
    ASSERT_EQ(times.exitCode, 0) << times.err;
    std::istringstream words(times.out);
    std::string notBefore, justBefore, notAfter, justAfter;
    words >> notBefore >> justBefore >> notAfter >> justAfter;
    storeCert(readCert(maker->dir / "root.pem"), 1);
    Z_CERT* leaf = readCert(maker->dir / "leaf.pem");
    struct Case {
        std::string time;
        std::uint32_t clear;
        std::int32_t reason;
    };
    const std::vector<Case> cases = {{notBefore, 0, 0}, {justBefore, 0, 3}, {notAfter, 0, 0},
                                      {justAfter, 0, 4}, {justAfter, 0x8, 0}, {justBefore, 0x4, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time + " without " + std::to_string(c.clear));
        ASSERT_EQ(zi_verify_params_set_info(params, Z_VERIFY_PARAMS_TIME, const_cast<char*>(c.time.c_str())), 0);
        setFlags(0x332A418F & ~c.clear);
        ASSERT_EQ(build({leaf}), 0);
        ASSERT_EQ(reason(), 0);
        std::int32_t valid = -1;
        ASSERT_EQ(run(&valid), 0);
        EXPECT_EQ(reason(), c.reason);
        EXPECT_EQ(valid, c.reason == 0 ? 1 : 0);
        if (c.reason == 0 && c.clear == 0) {
            EXPECT_NE(flagsOf(0) & Z_CHAIN_VALIDITY_TESTED, 0u);
        }
    }
}

TEST_F(VerifyModulesTest, ALastEntryNeitherSelfSignedNorTrustedFailsItsSignatureStep) {
    // Without the anchor flags the builder accepts the lone leaf; the signature module has no
    // issuer key for it.
    setFlags(0x332A418F & ~0x41u);
    ASSERT_EQ(build({readCert(maker->dir / "leaf.pem")}, false), 0);
    ASSERT_EQ(reason(), 0);
    std::int32_t valid = -1;
    ASSERT_EQ(run(&valid), 0);
    EXPECT_EQ(valid, 0);
    EXPECT_EQ(reason(), 2);
    EXPECT_EQ(stateOf(0), 2);
}

TEST_F(VerifyModulesTest, ATrustedRootIsVerifiedOnlyWhenAsked) {
    Z_CERT* root = readCert(maker->dir / "root.pem");
    storeCert(root, 1);
    for (const bool checkTrusted : {false, true}) {
        SCOPED_TRACE(checkTrusted);
        // Walking through anchors (0x40) so the root entry reaches the modules.
        setFlags((0x332A418F | 0x40) | (checkTrusted ? 0x20 : 0));
        ASSERT_EQ(build({root}), 0);
        std::int32_t valid = -1;
        ASSERT_EQ(run(&valid), 0);
        EXPECT_EQ(valid, 1);
        std::uint32_t done = 0;
        ASSERT_EQ(zi_chain_entry_get_done(entry(0), &done), 0);
        EXPECT_EQ((done & Z_CHAIN_DONE_SIGNATURE) != 0, checkTrusted);
    }
}

}  // namespace
}  // namespace zel::test
