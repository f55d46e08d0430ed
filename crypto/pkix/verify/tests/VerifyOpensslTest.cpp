// Small chains made by the openssl command (root, intermediate, leaf), each judged by our
// validation and by `openssl verify`: both agree.

#include "VerifyFixture.h"

#include <ctime>
#include <fstream>

namespace zel::test {
namespace {

// Each case makes its own keys and three-certificate chain, asks the openssl command for a
// verdict, then builds and runs the same chain here with the root trusted in the store. Only
// acceptance is compared, not the reason for a refusal. Cases differ in the intermediate's
// extensions and, for the late one, in the leaf's lifetime and the time both sides judge at.
struct ChainCase {
    const char* name;
    const char* intermediateExtensions;
    bool late;  // judged three days on, when the one-day leaf has expired
};

class VerifyOpensslTest : public VerifyTest, public ::testing::WithParamInterface<ChainCase> {
protected:
    // The class TEST_P derives for each test overrides this, so the empty body is not what the
    // cases run.
    void TestBody() override {}
    std::filesystem::path key(const TempDir& dir, const std::string& name) {
        const auto path = dir / (name + ".key");
        runOpenssl({"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out", path.string()});
        return path;
    }
    // The stream closes on return, so the text is fully on disk before openssl reads it as an
    // -extfile.
    void extfile(const std::filesystem::path& path, const std::string& text) {
        std::ofstream out(path);
        out << text << "\n";
    }
};

TEST_P(VerifyOpensslTest, AgreesWithOpensslVerify) {
    const ChainCase& c = GetParam();
    TempDir dir;
    const auto rootKey = key(dir, "root");
    const auto caKey = key(dir, "ca");
    const auto leafKey = key(dir, "leaf");
    const auto root = dir / "root.pem";
    runOpenssl({"req", "-x509", "-key", rootKey.string(), "-out", root.string(), "-subj", "/CN=Test Root", "-days",
                "30", "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=keyCertSign,cRLSign"});
    extfile(dir / "ca.ext", c.intermediateExtensions);
    extfile(dir / "leaf.ext", "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature");
    runOpenssl({"req", "-new", "-key", caKey.string(), "-out", (dir / "ca.csr").string(), "-subj", "/CN=Test CA"});
    runOpenssl({"x509", "-req", "-in", (dir / "ca.csr").string(), "-CA", root.string(), "-CAkey", rootKey.string(),
                "-set_serial", "2", "-days", "30", "-extfile", (dir / "ca.ext").string(), "-out",
                (dir / "ca.pem").string()});
    runOpenssl({"req", "-new", "-key", leafKey.string(), "-out", (dir / "leaf.csr").string(), "-subj", "/CN=Leaf"});
    // In the late case the leaf lasts one day while root and intermediate last 30, so three days
    // on the leaf alone is out of date.
    runOpenssl({"x509", "-req", "-in", (dir / "leaf.csr").string(), "-CA", (dir / "ca.pem").string(), "-CAkey",
                caKey.string(), "-set_serial", "3", "-days", c.late ? "1" : "30", "-extfile", (dir / "leaf.ext").string(),
                "-out", (dir / "leaf.pem").string()});
    std::vector<std::string> verify = {"openssl", "verify", "-CAfile", root.string(), "-untrusted",
                                       (dir / "ca.pem").string()};
    // Three days on, as GeneralizedTime for us and seconds for openssl.
    const std::time_t later = std::time(nullptr) + 3 * 86400;
    char text[32];
    // The trailing Z means UTC, hence gmtime and not localtime. The text takes 15 characters and a
    // terminator of the 32.
    std::strftime(text, sizeof text, "%Y%m%d%H%M%SZ", std::gmtime(&later));
    if (c.late) {
        verify.insert(verify.end(), {"-attime", std::to_string(later)});
        ASSERT_EQ(zi_verify_params_set_info(params, Z_VERIFY_PARAMS_TIME, text), 0);
    }
    // The leaf is the command's operand, so it goes in after the optional -attime pair.
    verify.push_back((dir / "leaf.pem").string());
    const ProcessResult oracle = runProcess(verify);

    Z_CERT* rootCert = readCert(root);
    Z_CERT* caCert = readCert(dir / "ca.pem");
    Z_CERT* leafCert = readCert(dir / "leaf.pem");
    ASSERT_NE(leafCert, nullptr);
    storeCert(rootCert, 1);
    // The root is not handed over; the builder has to fetch it from the store. A chain that will
    // be refused must still build and run with return code 0, since the verdict comes back in
    // valid.
    ASSERT_EQ(build({leafCert, caCert}), 0);
    std::int32_t valid = 0;
    ASSERT_EQ(run(&valid), 0);
    EXPECT_EQ(valid == 1, oracle.exitCode == 0) << c.name << ": openssl says " << oracle.out << oracle.err
                                                << "; outcome " << reason() << " at " << position();
    // Checked for refused chains too: the two certificates given plus the stored root.
    EXPECT_EQ(entryCount(), 3);
    // The sound chain is accepted by both, so agreement is never agreement on refusing everything.
    if (std::string(c.name) == "good") {
        EXPECT_EQ(valid, 1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Chains, VerifyOpensslTest,
    ::testing::Values(ChainCase{"good", "basicConstraints=critical,CA:TRUE\nkeyUsage=keyCertSign,cRLSign", false},
                      ChainCase{"intermediate not a CA", "basicConstraints=critical,CA:FALSE", false},
                      ChainCase{"intermediate without basic constraints", "keyUsage=keyCertSign", false},
                      ChainCase{"keyCertSign missing", "basicConstraints=critical,CA:TRUE\nkeyUsage=digitalSignature",
                                false},
                      ChainCase{"intermediate with an unknown critical extension",
                                "basicConstraints=critical,CA:TRUE\nkeyUsage=keyCertSign\n1.2.3.4=critical,ASN1:NULL",
                                false},
                      ChainCase{"leaf expired", "basicConstraints=critical,CA:TRUE", true}),
    [](const ::testing::TestParamInfo<ChainCase>& info) {
        std::string name;
        // Test names may hold only letters, digits and underscores, so "leaf expired" becomes
        // "leaf_expired". The cast matters because isalnum is undefined for negative char values.
        for (char ch : std::string(info.param.name)) name.push_back(std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_');
        return name;
    });

}  // namespace
}  // namespace zel::test
