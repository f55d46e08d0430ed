// The key and signature algorithm consistency module on chains made by the openssl command:
// all-RSA chains, P-256 keys signed with SHA-256, P-384 with SHA-384, mismatched digests, a
// P-384 certificate under a P-256 issuer, a P-521 key, and an RSA key under an EC issuer. The
// expected outcomes follow the module's rules: ECDSA with SHA-256 goes with P-256 and with
// SHA-384 with P-384, an issuer is never on the weaker curve, and only the strict flag makes an
// inconsistent certificate a failure.

#include "ProfileFixture.h"

namespace zel::test {
namespace {

constexpr const char* kRoot = "basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n"
                              "subjectKeyIdentifier=hash\nauthorityKeyIdentifier=keyid";
constexpr const char* kLeaf = "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                              "subjectKeyIdentifier=hash\nauthorityKeyIdentifier=keyid";
constexpr const char* kTime = "20250101000000Z";
// The default flags: every signature of the chain is verified, ECDSA included.
constexpr std::uint32_t kDefaultFlags = 0x332A418F;
constexpr std::uint32_t kStrict = 0x10000;
constexpr std::uint32_t kAlgorithmsBit = 0x2;

struct ConsistencyCase {
    const char* name;
    const char* rootKey;
    const char* rootDigest;
    const char* leafKey;
    const char* leafDigest;  // made by the root's key
    // Expected without and with the strict flag.
    int status;
    std::int32_t reason;
    bool consistentBit;
    std::int32_t strictReason;
};

const ConsistencyCase kCases[] = {
    // RSA signatures are not ECDSA: nothing is flagged, the bit stays clear, strict refuses.
    {"all_rsa", "RSA2048", "sha256", "RSA2048", "sha256", 0, 0, false, 17},
    {"p256_sha256", "P-256", "sha256", "P-256", "sha256", 0, 0, true, 0},
    {"p384_sha384", "P-384", "sha384", "P-384", "sha384", 0, 0, true, 0},
    // A P-256 key on a certificate signed with SHA-384 is not consistent.
    {"p256_leaf_sha384", "P-256", "sha256", "P-256", "sha384", 0, 0, false, 17},
    // A P-384 certificate issued under a P-256 key: 10001 and reason 17, strict or not.
    {"p384_under_p256", "P-256", "sha256", "P-384", "sha384", 10001, 17, false, 17},
    // A key on another curve is flagged whatever the digest.
    {"p521_sha384", "P-384", "sha384", "P-521", "sha384", 0, 0, true, 0},
    // An RSA key certified by an EC issuer has no curve: it is no failure of the run.
    {"rsa_under_p256", "P-256", "sha256", "RSA2048", "sha256", 0, 0, true, 0},
};

class ConsistencyModuleTest : public ProfileTest, public ::testing::WithParamInterface<ConsistencyCase> {
protected:
    void TestBody() override {}
};

TEST_P(ConsistencyModuleTest, GivesTheOutcomeOfTheRules) {
    const ConsistencyCase& c = GetParam();
    ProfileMaker maker;
    const auto root = maker.make({"root", c.rootKey, "/CN=Consistency Root", "", c.rootDigest, kRoot});
    const auto leaf = maker.make({"leaf", c.leafKey, "/CN=Consistency Leaf", "root", c.leafDigest, kLeaf});
    const std::uint32_t flags = kDefaultFlags;

    const Outcome plain = validate({leaf}, root, flags, kTime);
    EXPECT_EQ(plain.status, c.status);
    EXPECT_EQ(plain.reason, c.reason);
    EXPECT_EQ(plain.valid, c.reason == 0 ? 1 : 0);
    EXPECT_EQ((plain.resultBits & kAlgorithmsBit) != 0, c.consistentBit);
    if (c.reason == 17) {
        // The issuer is where the weaker curve stands.
        EXPECT_EQ(stateOf(1), 17);
    }

    const Outcome strict = validate({leaf}, root, flags | kStrict, kTime);
    EXPECT_EQ(strict.status, c.status);
    EXPECT_EQ(strict.reason, c.strictReason);
    EXPECT_EQ(strict.valid, c.strictReason == 0 ? 1 : 0);
    if (c.strictReason == 17 && c.status == 0) {
        EXPECT_EQ(stateOf(0), 17);
    }
}

INSTANTIATE_TEST_SUITE_P(Chains, ConsistencyModuleTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ConsistencyCase>& info) { return info.param.name; });

// The RSA key under an EC issuer is a sound chain: openssl verify accepts it, and so do we
// with the module on by default.
TEST_F(ProfileTest, AnRsaKeyUnderAnEcIssuerValidatesAsOpensslVerifyJudges) {
    ProfileMaker maker;
    const auto root = maker.make({"root", "P-256", "/CN=EC Root", "", "sha256", kRoot});
    const auto leaf = maker.make({"leaf", "RSA2048", "/CN=RSA Leaf", "root", "sha256", kLeaf});
    std::string said;
    const bool accepted = opensslAccepts(leaf, root, {}, {"-attime", epochOf(kTime)}, &said);
    EXPECT_TRUE(accepted) << said;
    const Outcome got = validate({leaf}, root, kDefaultFlags, kTime);
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.valid == 1, accepted);
}

}  // namespace
}  // namespace zel::test
