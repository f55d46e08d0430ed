// The policy module on small chains made by the openssl command (root, CA, leaf), each judged by
// `openssl verify -policy_check` with the same initial settings: both agree, and the outcome
// reason and position name the failing step.

#include "VerifyFixture.h"

#include "pkix/verify/policy_module.h"
#include "pkix/verify/policy_tree.h"

#include "z_data.h"

namespace zel::test {
namespace {

// The DER content octets of a dotted OID, as openssl encodes it.
Bytes oidContent(const std::string& dotted) {
    const std::string der = runOpenssl({"asn1parse", "-genstr", "OID:" + dotted, "-noout", "-out", "/dev/stdout"});
    return Bytes(der.begin() + 2, der.end());
}

struct PolicyCase {
    const char* name;
    std::string caExtensions;    // added to the CA profile
    std::string leafExtensions;  // added to the leaf profile
    bool explicitPolicy;
    std::vector<std::string> initial;  // the user-initial-policy-set; empty: any policy
    std::int32_t reason;               // ours when the path fails
    std::int32_t position;
};

class PolicyModuleTest : public VerifyTest {};

TEST_F(PolicyModuleTest, ChainsAgreeWithOpensslVerify) {
    const std::string p1 = "1.2.3.4";
    const std::string p2 = "1.2.3.5";
    const std::vector<PolicyCase> cases = {
        {"same policy, explicit", "certificatePolicies=1.2.3.4", "certificatePolicies=1.2.3.4", true, {p1}, 0, 0},
        {"different policies, explicit", "certificatePolicies=1.2.3.4", "certificatePolicies=1.2.3.5", true, {}, 20, 0},
        {"different policies, not explicit", "certificatePolicies=1.2.3.4", "certificatePolicies=1.2.3.5", false, {}, 0, 0},
        {"leaf without policies, explicit", "certificatePolicies=1.2.3.4", "", true, {}, 19, 0},
        {"leaf without policies, not explicit", "certificatePolicies=1.2.3.4", "", false, {}, 0, 0},
        {"CA without policies, explicit", "", "certificatePolicies=1.2.3.4", true, {}, 19, 1},
        {"anyPolicy CA, leaf outside the set", "certificatePolicies=2.5.29.32.0", "certificatePolicies=1.2.3.4", true,
         {p2}, 20, 0},
        {"anyPolicy CA, leaf inside the set", "certificatePolicies=2.5.29.32.0", "certificatePolicies=1.2.3.4", true,
         {p1}, 0, 0},
        // A certificate without policies empties the tree, but the constraints below it still count.
        {"CA without policies requires them below", "policyConstraints=requireExplicitPolicy:0", "", false, {}, 19, 0},
        {"CA requires an explicit policy", "certificatePolicies=1.2.3.4\npolicyConstraints=requireExplicitPolicy:0",
         "certificatePolicies=1.2.3.5", false, {}, 20, 0},
        {"CA maps P1 to P2", "certificatePolicies=1.2.3.4\npolicyMappings=1.2.3.4:1.2.3.5",
         "certificatePolicies=1.2.3.5", true, {p1}, 0, 0},
        // A certificate's own inhibitPolicyMapping comes after its own mappings (RFC 5280 6.1.4).
        {"CA maps P1 to P2 and inhibits mapping below",
         "certificatePolicies=1.2.3.4\npolicyMappings=1.2.3.4:1.2.3.5\npolicyConstraints=inhibitPolicyMapping:0",
         "certificatePolicies=1.2.3.5", true, {p1}, 0, 0},
        {"anyPolicy inhibited below the CA", "certificatePolicies=1.2.3.4\ninhibitAnyPolicy=0",
         "certificatePolicies=2.5.29.32.0", true, {}, 20, 0},
    };
    for (const PolicyCase& c : cases) {
        SCOPED_TRACE(c.name);
        CertMaker maker;
        const auto root = maker.root("root", "/CN=Policy Root");
        maker.issue("ca", "/CN=Policy CA", "root", (std::string(CertMaker::kCa) + "\n" + c.caExtensions).c_str());
        const auto leaf = maker.issue("leaf", "/CN=Policy Leaf", "ca",
                                      (std::string(CertMaker::kLeaf) + "\n" + c.leafExtensions).c_str());
        std::vector<std::string> verify = {"openssl", "verify", "-CAfile", root.string(), "-untrusted",
                                           (maker.dir / "ca.pem").string(), "-policy_check"};
        if (c.explicitPolicy) verify.push_back("-explicit_policy");
        // openssl reads no -policy as an empty acceptable set; the RFC's default is anyPolicy.
        if (c.initial.empty()) verify.insert(verify.end(), {"-policy", "2.5.29.32.0"});
        for (const std::string& policy : c.initial) verify.insert(verify.end(), {"-policy", policy});
        verify.push_back(leaf.string());
        const bool opensslValid = runProcess(verify).exitCode == 0;

        // Ours: a fresh store with the root trusted, the policy module on.
        static_cast<void>(Z_CERT_STORE_free(store));
        ASSERT_EQ(Z_CERT_STORE_new(lib, &store), 0);
        storeCert(readCert(root), 1);
        const std::int32_t explicitSetting = c.explicitPolicy ? 1 : 0;
        ASSERT_EQ(zi_verify_params_set_info(params, Z_VERIFY_PARAMS_EXPLICIT_POLICY,
                                            const_cast<std::int32_t*>(&explicitSetting)),
                  0);
        Z_BSTR* none[] = {nullptr};
        ASSERT_EQ(zi_verify_params_set_info(params, Z_VERIFY_PARAMS_POLICY_SET, none), 0);
        std::vector<Bytes> oids;
        for (const std::string& policy : c.initial) oids.push_back(oidContent(policy));
        for (Bytes& oid : oids) {
            Z_BSTR string{nullptr, oid.data(), static_cast<std::int32_t>(oid.size()), 0, nullptr};
            ASSERT_EQ(zi_verify_params_set_info(params, Z_VERIFY_PARAMS_POLICY_ADD, &string), 0);
        }
        setFlags(Z_VERIFY_DEFAULT_FLAGS | Z_VERIFY_F_POLICY);
        ASSERT_EQ(build({readCert(leaf), readCert(maker.dir / "ca.pem")}), 0);
        std::int32_t valid = 0;
        ASSERT_EQ(run(&valid), 0);
        EXPECT_EQ(valid == 1, opensslValid);
        EXPECT_EQ(reason(), c.reason);
        if (c.reason != 0) {
            EXPECT_EQ(position(), c.position);
        }
        // A valid path leaves its tree; its leaves carry the leaf's policy (or the mapped one).
        void* tree = nullptr;
        ASSERT_EQ(zi_verify_ctx_get_info(ctx, Z_VERIFY_CTX_POLICY_TREE, &tree), 0);
        if (c.reason == 0 && c.explicitPolicy) {
            EXPECT_NE(tree, nullptr);
        }
    }
}

// Without the policy flag the module does not run, whatever the certificates say.
TEST_F(PolicyModuleTest, OffByDefault) {
    CertMaker maker;
    const auto root = maker.root("root", "/CN=Policy Root");
    maker.issue("ca", "/CN=Policy CA", "root");
    const auto leaf = maker.issue("leaf", "/CN=Policy Leaf", "ca");
    storeCert(readCert(root), 1);
    const std::int32_t on = 1;
    ASSERT_EQ(zi_verify_params_set_info(params, Z_VERIFY_PARAMS_EXPLICIT_POLICY, const_cast<std::int32_t*>(&on)), 0);
    ASSERT_EQ(build({readCert(leaf), readCert(maker.dir / "ca.pem")}), 0);
    std::int32_t valid = 0;
    ASSERT_EQ(run(&valid), 0);
    EXPECT_EQ(valid, 1);
}

// Decoder rules: a policy-constraints value of three elements cannot be read (10009), one with
// another tag is refused (10022), five content bytes are too many (10023); inhibit anyPolicy
// longer than four bytes is out of range.
TEST(PolicyDecodeTest, ConstraintsAndInhibitAny) {
    ZiPolicyConstraints read;
    const Bytes two = {0x30, 0x06, 0x80, 0x01, 0x02, 0x81, 0x01, 0x00};
    ASSERT_EQ(zi_policy_parse_constraints(two.data(), static_cast<std::uint32_t>(two.size()), &read), 0);
    EXPECT_EQ(read.requireExplicit, 2);
    EXPECT_EQ(read.inhibitMapping, 0);
    const Bytes three = {0x30, 0x09, 0x80, 0x01, 0x02, 0x81, 0x01, 0x00, 0x80, 0x01, 0x01};
    EXPECT_EQ(zi_policy_parse_constraints(three.data(), static_cast<std::uint32_t>(three.size()), &read), 10009);
    const Bytes wrongTag = {0x30, 0x03, 0x82, 0x01, 0x02};
    EXPECT_EQ(zi_policy_parse_constraints(wrongTag.data(), static_cast<std::uint32_t>(wrongTag.size()), &read), 10022);
    const Bytes tooLong = {0x30, 0x07, 0x80, 0x05, 0x01, 0x02, 0x03, 0x04, 0x05};
    EXPECT_EQ(zi_policy_parse_constraints(tooLong.data(), static_cast<std::uint32_t>(tooLong.size()), &read), 10023);
    std::int32_t skip = 0;
    const Bytes inhibit = {0x02, 0x01, 0x03};
    ASSERT_EQ(zi_policy_parse_inhibit_any(inhibit.data(), 3, &skip), 0);
    EXPECT_EQ(skip, 3);
    const Bytes longInhibit = {0x02, 0x05, 0x01, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(zi_policy_parse_inhibit_any(longInhibit.data(), 7, &skip), 10019);
    std::vector<ZiPolicyInfo> policies;
    const Bytes empty = {0x30, 0x00};
    EXPECT_EQ(zi_policy_parse_policies(empty.data(), 2, &policies), 10022);
}

}  // namespace
}  // namespace zel::test
