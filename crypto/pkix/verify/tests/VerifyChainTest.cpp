// Chain building: the builder's cases as a table over certificates made by openssl, the trust
// mark that must not pass from one entry to the next, and a cycle of cross-certificates in the
// store that must not make the extension run without end.

#include "VerifyFixture.h"

namespace zel::test {
namespace {

// The MD2 form of a certificate: the same to-be-signed part naming md2WithRSAEncryption (the
// signature is left as it was; the builder refuses the algorithm before any signature check).
const char* kMd2Helper = R"PY(
import sys
from asn1crypto import x509, core, pem
data = open(sys.argv[1], "rb").read()
if pem.detect(data):
    _, _, data = pem.unarmor(data)
cert = x509.Certificate.load(data)
tbs = cert["tbs_certificate"].copy()
alg = {"algorithm": "1.2.840.113549.1.1.2", "parameters": core.Null()}
tbs["signature"] = alg
out = x509.Certificate({"tbs_certificate": tbs, "signature_algorithm": alg,
                        "signature_value": cert["signature_value"].native})
open(sys.argv[2], "wb").write(out.dump(force=True))
)PY";

class VerifyChainTest : public VerifyTest {
protected:
    static void SetUpTestSuite() {
        maker = new CertMaker;
        maker->root("root", "/CN=Root");
        maker->root("other", "/CN=Other Root");
        maker->issue("ca1", "/CN=CA 1", "root");
        for (int i = 2; i <= 9; ++i) {
            maker->issue("ca" + std::to_string(i), "/CN=CA " + std::to_string(i), "ca" + std::to_string(i - 1));
        }
        maker->issue("leaf", "/CN=Leaf", "ca1", CertMaker::kLeaf);
        maker->issue("leaf9", "/CN=Leaf 9", "ca9", CertMaker::kLeaf);
        const ProcessResult md2 = runProcess(
            {kSystemPython, "-c", kMd2Helper, (maker->dir / "ca1.pem").string(), (maker->dir / "ca1md2.der").string()});
        ASSERT_EQ(md2.exitCode, 0) << md2.err;
        // Two CAs that certify each other, and a leaf under one of them.
        maker->root("x", "/CN=Cross X");
        maker->root("y", "/CN=Cross Y");
        maker->issue("x", "/CN=Cross X", "y", CertMaker::kCa, "x_by_y");
        maker->issue("y", "/CN=Cross Y", "x", CertMaker::kCa, "y_by_x");
        maker->issue("crossleaf", "/CN=Cross Leaf", "x", CertMaker::kLeaf);
    }
    static void TearDownTestSuite() {
        delete maker;
        maker = nullptr;
    }
    Z_CERT* cert(const std::string& name) { return readCert(maker->dir / (name + ".pem")); }

    static CertMaker* maker;
};
CertMaker* VerifyChainTest::maker = nullptr;

struct BuildCase {
    const char* name;
    std::vector<std::string> given;
    std::vector<std::string> trustedInStore;
    std::vector<std::string> untrustedInStore;
    std::uint32_t clearFlags;
    std::int32_t reason;
    std::int32_t position;
    std::vector<std::string> chain;       // subjects' files of the entries, in order
    std::vector<std::uint32_t> flagMasks;  // each entry's flags AND 0x80003 (self-signed, trusted, self-issued)
    std::vector<std::int32_t> states;
};

TEST_F(VerifyChainTest, BuilderCases) {
    const std::vector<BuildCase> cases = {
        {"trusted single root", {"root"}, {"root"}, {}, 0, 0, 0, {"root"}, {0x3}, {0}},
        {"root only in the store", {"leaf", "ca1"}, {"root"}, {}, 0, 0, 0, {"leaf", "ca1", "root"}, {0, 0, 0x3},
         {0, 0, 0}},
        {"unrelated certificate without anchor flags", {"leaf", "other"}, {}, {}, 0x41, 1, 1, {"leaf"}, {0}, {1}},
        {"reverse order", {"leaf", "root", "ca1"}, {"root"}, {}, 0, 0, 0, {"leaf", "ca1", "root"}, {0, 0, 0x3},
         {0, 0, 0}},
        {"untrusted self-signed root", {"leaf", "ca1", "root"}, {}, {}, 0, 6, 2, {"leaf", "ca1", "root"}, {0, 0, 0x1},
         {0, 0, 0}},
        {"eleven entries", {"leaf9", "ca9", "ca8", "ca7", "ca6", "ca5", "ca4", "ca3", "ca2", "ca1", "root"}, {"root"},
         {}, 0, 7, 11, {}, {}, {}},
    };
    for (const BuildCase& c : cases) {
        SCOPED_TRACE(c.name);
        static_cast<void>(Z_CERT_STORE_free(store));
        ASSERT_EQ(Z_CERT_STORE_new(lib, &store), 0);
        for (const std::string& name : c.trustedInStore) storeCert(cert(name), 1);
        for (const std::string& name : c.untrustedInStore) storeCert(cert(name), 0);
        setFlags(0x332A418F & ~c.clearFlags);
        std::vector<Z_CERT*> given;
        for (const std::string& name : c.given) given.push_back(cert(name));
        ASSERT_EQ(build(given), 0);
        EXPECT_EQ(reason(), c.reason);
        EXPECT_EQ(position(), c.position);
        if (c.chain.empty()) continue;
        ASSERT_EQ(entryCount(), static_cast<std::int32_t>(c.chain.size()));
        for (std::size_t i = 0; i < c.chain.size(); ++i) {
            Z_CERT* expected = cert(c.chain[i]);
            EXPECT_EQ(Z_CERT_is_equal(entry(static_cast<std::int32_t>(i))->certificate, expected), 1) << i;
            EXPECT_EQ(flagsOf(static_cast<std::int32_t>(i)) & 0x80003, c.flagMasks[i]) << i;
            EXPECT_EQ(stateOf(static_cast<std::int32_t>(i)), c.states[i]) << i;
        }
    }
}

TEST_F(VerifyChainTest, AnMd2SignedIntermediateEndsTheWalkWithState2) {
    storeCert(cert("root"), 1);
    Z_CERT* md2 = readCert(maker->dir / "ca1md2.der", Z_CERT_FORMAT_DER);
    ASSERT_NE(md2, nullptr);
    ASSERT_EQ(build({cert("leaf"), md2}), 0);
    EXPECT_EQ(entryCount(), 2);
    EXPECT_EQ(stateOf(1), 2);
    EXPECT_EQ(reason(), 2);
    EXPECT_EQ(position(), 1);
    // Without the MD2 rule the same chain completes from the store.
    setFlags(0x332A418F & ~0x20000u);
    ASSERT_EQ(build({cert("leaf"), md2}), 0);
    EXPECT_EQ(entryCount(), 3);
}

TEST_F(VerifyChainTest, TheTrustMarkOfOneEntryDoesNotPassToTheNext) {
    // The intermediate is trusted, the root above it is not (and not in the store). Walking on
    // through anchors (0x40), the root must not inherit the intermediate's mark.
    storeCert(cert("ca1"), 1);
    setFlags(0x332A418F | 0x40);
    ASSERT_EQ(build({cert("leaf"), cert("ca1"), cert("root")}), 0);
    ASSERT_EQ(entryCount(), 3);
    EXPECT_NE(flagsOf(1) & Z_CHAIN_TRUSTED, 0u);
    EXPECT_EQ(flagsOf(2) & Z_CHAIN_TRUSTED, 0u);
    EXPECT_EQ(reason(), 6);
}

TEST_F(VerifyChainTest, ACycleOfCrossCertificatesStopsAtTheMaximumLength) {
    storeCert(cert("x_by_y"), 0);
    storeCert(cert("y_by_x"), 0);
    setFlags(0x332A418F | 0x40);
    ASSERT_EQ(build({cert("crossleaf")}), 0);
    EXPECT_EQ(entryCount(), 10);
    EXPECT_EQ(reason(), 1);
}

}  // namespace
}  // namespace zel::test
