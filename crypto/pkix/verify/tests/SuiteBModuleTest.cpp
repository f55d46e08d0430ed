// The Suite B module on chains made by the openssl command. Chains of the profile on P-256 with
// SHA-256 and on P-384 with SHA-384 pass, and so does a P-256 target under P-384 CAs; an RSA
// chain, a SHA-512 signature and a P-384 target under a P-256 CA fail. Each of these is also
// judged by `openssl verify` with the Suite B option of its level (RFC 6460), and both agree.
// The profile's field rules (critical key usage, no path length, policies and authority key
// identifiers on CAs), which openssl does not check, are judged from the module's rules alone.

#include "ProfileFixture.h"

namespace zel::test {
namespace {

constexpr const char* kRootExt = "basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n"
                                 "subjectKeyIdentifier=hash\nauthorityKeyIdentifier=keyid";
constexpr const char* kCaExt = "basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n"
                               "subjectKeyIdentifier=hash\nauthorityKeyIdentifier=keyid\n"
                               "certificatePolicies=2.5.29.32.0";
constexpr const char* kLeafExt = "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                                 "subjectKeyIdentifier=hash\nauthorityKeyIdentifier=keyid";
constexpr const char* kTime = "20250101000000Z";
// The default flags, with Suite B on: every ECDSA signature of the chain is verified too.
constexpr std::uint32_t kFlags = 0x332A418F | 0x400000;
constexpr std::uint32_t kSuiteBBit = 0x4;

struct Level {
    const char* key;
    const char* digest;  // of the certificate's own signature
};

struct SuiteBCase {
    const char* name;
    Level root;
    Level ca;
    Level leaf;
    const char* caExtensions;
    const char* leafExtensions;
    const char* opensslOption;  // null: openssl does not judge this rule
    int status;
    std::int32_t reason;
    std::int32_t position;
};

const SuiteBCase kCases[] = {
    {"p256", {"P-256", "sha256"}, {"P-256", "sha256"}, {"P-256", "sha256"}, kCaExt, kLeafExt, "-suiteB_128_only", 0, 0,
     0},
    {"p384", {"P-384", "sha384"}, {"P-384", "sha384"}, {"P-384", "sha384"}, kCaExt, kLeafExt, "-suiteB_192", 0, 0, 0},
    {"p256_under_p384", {"P-384", "sha384"}, {"P-384", "sha384"}, {"P-256", "sha384"}, kCaExt, kLeafExt,
     "-suiteB_128", 0, 0, 0},
    // The issuer on P-256 is weaker than its P-384 subject: the chain pass ends with 10001 and
    // the issuer's entry carries the failure.
    {"p384_under_p256", {"P-256", "sha256"}, {"P-256", "sha256"}, {"P-384", "sha384"}, kCaExt, kLeafExt,
     "-suiteB_128", 10001, 21, 1},
    {"p384_under_p256_192", {"P-256", "sha256"}, {"P-256", "sha256"}, {"P-384", "sha384"}, kCaExt, kLeafExt,
     "-suiteB_192", 10001, 21, 1},
    {"rsa", {"RSA2048", "sha256"}, {"RSA2048", "sha256"}, {"RSA2048", "sha256"}, kCaExt, kLeafExt, "-suiteB_128", 0,
     21, 0},
    {"sha512_signature", {"P-256", "sha256"}, {"P-256", "sha256"}, {"P-256", "sha512"}, kCaExt, kLeafExt,
     "-suiteB_128_only", 0, 21, 0},
    // Field rules of the profile.
    {"ca_path_length", {"P-256", "sha256"}, {"P-256", "sha256"}, {"P-256", "sha256"},
     "basicConstraints=critical,CA:TRUE,pathlen:0\nkeyUsage=critical,keyCertSign,cRLSign\n"
     "subjectKeyIdentifier=hash\nauthorityKeyIdentifier=keyid\ncertificatePolicies=2.5.29.32.0",
     kLeafExt, nullptr, 0, 21, 1},
    {"ca_without_policies", {"P-256", "sha256"}, {"P-256", "sha256"}, {"P-256", "sha256"},
     "basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\nsubjectKeyIdentifier=hash\n"
     "authorityKeyIdentifier=keyid",
     kLeafExt, nullptr, 0, 21, 1},
    {"ca_without_crl_sign", {"P-256", "sha256"}, {"P-256", "sha256"}, {"P-256", "sha256"},
     "basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign\nsubjectKeyIdentifier=hash\n"
     "authorityKeyIdentifier=keyid\ncertificatePolicies=2.5.29.32.0",
     kLeafExt, nullptr, 0, 21, 1},
    {"leaf_key_usage_not_critical", {"P-256", "sha256"}, {"P-256", "sha256"}, {"P-256", "sha256"}, kCaExt,
     "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nsubjectKeyIdentifier=hash\nauthorityKeyIdentifier=keyid",
     nullptr, 0, 21, 0},
    {"leaf_critical_alt_name", {"P-256", "sha256"}, {"P-256", "sha256"}, {"P-256", "sha256"}, kCaExt,
     "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nsubjectKeyIdentifier=hash\n"
     "authorityKeyIdentifier=keyid\nsubjectAltName=critical,DNS:leaf.example",
     nullptr, 0, 21, 0},
    // A missing subject key identifier stops the module with 10008, and the chain is no Suite B
    // chain.
    {"leaf_without_key_identifier", {"P-256", "sha256"}, {"P-256", "sha256"}, {"P-256", "sha256"}, kCaExt,
     "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nsubjectKeyIdentifier=none\n"
     "authorityKeyIdentifier=keyid",
     nullptr, 10008,
     21, 0},
};

class SuiteBModuleTest : public ProfileTest, public ::testing::WithParamInterface<SuiteBCase> {
protected:
    void TestBody() override {}
};

TEST_P(SuiteBModuleTest, GivesTheOutcomeOfTheProfile) {
    const SuiteBCase& c = GetParam();
    ProfileMaker maker;
    const auto root = maker.make({"root", c.root.key, "/CN=Suite B Root", "", c.root.digest, kRootExt});
    const auto ca = maker.make({"ca", c.ca.key, "/CN=Suite B CA", "root", c.ca.digest, c.caExtensions});
    const auto leaf = maker.make({"leaf", c.leaf.key, "/CN=Suite B Leaf", "ca", c.leaf.digest, c.leafExtensions});

    const Outcome got = validate({leaf, ca}, root, kFlags, kTime);
    EXPECT_EQ(got.status, c.status);
    EXPECT_EQ(got.reason, c.reason) << "at " << got.position;
    EXPECT_EQ(got.valid, c.reason == 0 ? 1 : 0);
    EXPECT_EQ((got.resultBits & kSuiteBBit) != 0, c.reason == 0);
    if (c.reason != 0) {
        EXPECT_EQ(stateOf(c.position), 21);
    }
    if (c.opensslOption != nullptr) {
        std::string said;
        const bool accepted = opensslAccepts(leaf, root, {ca}, {c.opensslOption, "-attime", epochOf(kTime)}, &said);
        EXPECT_EQ(accepted, c.reason == 0 && c.status == 0) << "openssl verify " << c.opensslOption << ": " << said;
    }
    // Without the Suite B flag the module does not run.
    const Outcome off = validate({leaf, ca}, root, kFlags & ~0x400000u, kTime);
    EXPECT_NE(off.reason, 21);
    EXPECT_EQ(off.resultBits & kSuiteBBit, 0u);
}

INSTANTIATE_TEST_SUITE_P(Chains, SuiteBModuleTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SuiteBCase>& info) { return info.param.name; });

}  // namespace
}  // namespace zel::test

namespace zel::test {
namespace {

// Walking on after failures (flag 0x40) reaches the chain pass with a target that failed a
// test of its own but whose check ran to its end: the chain is still no Suite B chain.
TEST_F(ProfileTest, ATargetThatFailedKeepsTheChainOutOfSuiteBWhenTheWalkGoesOn) {
    ProfileMaker maker;
    const auto root = maker.make({"root", "P-256", "/CN=Suite B Root", "", "sha256", kRootExt});
    const auto ca = maker.make({"ca", "P-256", "/CN=Suite B CA", "root", "sha256", kCaExt});
    const auto leaf = maker.make({"leaf", "P-256", "/CN=Suite B Leaf", "ca", "sha256",
                                  "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                                  "subjectKeyIdentifier=hash\nauthorityKeyIdentifier=keyid\n"
                                  "subjectAltName=critical,DNS:leaf.example"});
    const Outcome got = validate({leaf, ca}, root, kFlags | Z_VERIFY_F_KEEP_GOING, kTime);
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.reason, 21);
    EXPECT_EQ(stateOf(0), 21);
    EXPECT_NE(flagsOf(0) & Z_CHAIN_SUITE_B_DONE, 0u);
    EXPECT_EQ(got.resultBits & kSuiteBBit, 0u);
}

// The anchor is checked by the chain pass only. A root without basic constraints stops the
// module with 10008; the chain is then no valid Suite B chain, whatever the caller reads first.
TEST_F(ProfileTest, AnAnchorWhoseCheckCannotEndLeavesTheChainInvalid) {
    ProfileMaker maker;
    const auto root = maker.make({"root", "P-256", "/CN=Suite B Root", "", "sha256",
                                  "keyUsage=critical,keyCertSign,cRLSign\nsubjectKeyIdentifier=hash\n"
                                  "authorityKeyIdentifier=keyid"});
    const auto ca = maker.make({"ca", "P-256", "/CN=Suite B CA", "root", "sha256", kCaExt});
    const auto leaf = maker.make({"leaf", "P-256", "/CN=Suite B Leaf", "ca", "sha256", kLeafExt});
    const Outcome got = validate({leaf, ca}, root, kFlags, kTime);
    EXPECT_EQ(got.status, 10008);
    EXPECT_EQ(got.reason, 21);
    EXPECT_EQ(got.valid, 0);
    EXPECT_EQ(stateOf(2), 21);
    EXPECT_EQ(got.resultBits & kSuiteBBit, 0u);
}

// A target with an empty subject is named by a critical subject alternative name; with a
// non-critical one it fails although its check reaches the end.
TEST_F(ProfileTest, AnEmptySubjectNeedsACriticalAlternativeName) {
    ProfileMaker maker;
    const auto root = maker.make({"root", "P-256", "/CN=Suite B Root", "", "sha256", kRootExt});
    const auto ca = maker.make({"ca", "P-256", "/CN=Suite B CA", "root", "sha256", kCaExt});
    for (const bool critical : {true, false}) {
        SCOPED_TRACE(critical ? "critical" : "not critical");
        const std::string name = critical ? "named" : "unnamed";
        const auto leaf = maker.make({name, "P-256", "/", "ca", "sha256",
                                      std::string("keyUsage=critical,digitalSignature\nsubjectKeyIdentifier=hash\n"
                                                  "authorityKeyIdentifier=keyid\nsubjectAltName=") +
                                          (critical ? "critical," : "") + "DNS:leaf.example"});
        const Outcome got = validate({leaf, ca}, root, kFlags, kTime);
        EXPECT_EQ(got.status, 0);
        EXPECT_EQ(got.reason, critical ? 0 : 21);
        EXPECT_EQ(stateOf(0), critical ? 0 : 21);
        EXPECT_NE(flagsOf(0) & Z_CHAIN_SUITE_B_DONE, 0u);
        EXPECT_EQ((got.resultBits & kSuiteBBit) != 0, critical);
    }
}

}  // namespace
}  // namespace zel::test
