// The field, flag and structured-extension checks: one fixture per rule, each mapped to the
// findings the run records and the run's result; the run's order and its stop at a hard error;
// the refusal of a critical extension the toolkit does not process.

#include "ConformFixture.h"

#include "pkix/conform/cert_chk.h"
#include "pkix/conform/cert_conform.h"
#include "z_err.h"

namespace zel::test {
namespace {

constexpr int F = Z_ERR_BAD_DATA;

struct Case {
    const char* name;
    int run;
    Findings findings;
};

// The rules, each broken by its fixture alone (the clean ones break none).
const std::vector<Case> kCases = {
    {"clean_leaf", 0, {}},
    {"clean_ca", 0, {}},
    {"sig_alg_mismatch", F, {{103, 100}}},
    {"serial_20_octets", 0, {}},
    {"serial_21_octets", F, {{104, 101}}},
    {"empty_issuer", F, {{107, 102}}},
    {"not_before_generalized_2049", F, {{105, 103}}},
    {"not_after_generalized_2049", F, {{105, 103}}},
    {"not_after_utc_2049", 0, {}},
    {"not_after_utc_lands_2050", F, {{105, 104}}},
    {"not_after_generalized_2050", 0, {}},
    {"inhibit_any_policy_not_critical", F, {{120, 131}}},
    {"inhibit_any_policy_critical", 0, {}},
    {"aki_critical", F, {{108, 107}}},
    {"aki_without_key_id", F, {{108, 106}}},
    {"aki_empty", F, {{108, 106}}},
    {"aki_not_context", F, {{108, 99}}},
    {"ca_without_ski", F, {{109, 108}}},
    {"ski_critical", F, {{109, 109}}},
    {"key_usage_empty", F, {{110, 112}}},
    {"key_cert_sign_not_ca", F, {{110, 110}}},
    {"empty_subject_no_san", F, {{113, 115}}},
    {"empty_subject_san_not_critical", F, {{113, 116}}},
    {"empty_subject_san_critical", 0, {}},
    {"empty_subject_san_no_names", F, {{113, 139}}},
    {"san_no_names_with_subject", 0, {}},
    {"sda_critical", F, {{114, 117}}},
    {"sda_not_critical", 0, {}},
    {"path_length_without_key_usage", F, {{115, 119}}},
    {"path_length_without_ca", F, {{110, 110}, {115, 119}}},
    {"path_length_negative", F, {{115, 140}}},
    {"ca_signing_bc_not_critical", F, {{115, 120}}},
    {"name_constraints_in_leaf", F, {{116, 121}}},
    {"name_constraints_not_critical", F, {{116, 122}}},
    {"name_constraints_empty", F, {{116, 123}}},
    {"name_constraints_minimum_zero", 0, {}},
    {"name_constraints_minimum_one", F, {{116, 124}}},
    {"name_constraints_minimum_long", F, {{116, 124}}},
    {"name_constraints_minimum_long_nonzero", F, {{116, 124}, {116, 124}}},
    {"name_constraints_maximum", F, {{116, 124}}},
    {"name_constraints_other_field", F, {{116, 99}}},
    {"name_constraints_no_subtree", F, {{116, 141}}},
    {"name_constraints_empty_subtree", F, {{116, 141}}},
    {"policy_constraints_not_critical", F, {{117, 127}}},
    {"policy_constraints_empty", F, {{117, 126}}},
    {"policy_constraints_critical", 0, {}},
    {"crldp_empty", F, {{118, 142}}},
    {"crldp_reasons_only", F, {{118, 128}}},
    {"crldp_empty_point", F, {{118, 128}}},
    {"crldp_empty_name", F, {{118, 143}}},
    {"crldp_issuer_without_names", F, {{118, 99}}},
    {"crldp_relative_two_issuers", F, {{118, 129}}},
    {"crldp_relative_one_issuer", 0, {}},
    {"crldp_universal_field", F, {{118, 99}, {118, 99}, {118, 99}, {118, 128}}},
    {"crldp_full_name", 0, {}},
    {"aia_critical", F, {{119, 132}}},
    {"freshest_critical", F, {{121, 146}}},
    {"freshest_issuer", F, {{121, 147}}},
    {"freshest_universal_field", F, {{121, 99}}},
    {"freshest_empty", 0, {}},
    {"policies_repeated", F, {{112, 113}}},
    {"policies_empty", F, {{112, 136}}},
    {"policies_empty_information", F, {{112, 136}}},
    {"any_policy_cps", 0, {}},
    {"any_policy_other_qualifier", F, {{112, 114}}},
    {"policy_other_qualifier", 0, {}},
    {"qualifier_without_value", F, {{112, 99}}},
    {"notice_visible_string", F, {{112, 138}}},
    {"notice_bmp_string", F, {{112, 138}}},
    {"notice_utf8_and_reference", 0, {}},
    // Seven rules at once: the findings come in the run's order.
    {"many_rules", F, {{103, 100}, {107, 102}, {120, 131}, {109, 109}, {114, 117}, {118, 142}, {121, 146}}},
    // A value the cursor cannot parse stops the run: its code alone, or 10022 after a finding;
    // the freshest-CRL check after it never runs.
    {"crldp_unparsable", Z_ERR_FAILED, {}},
    {"crldp_unparsable_after_finding", F, {{109, 109}}},
    {"unknown_critical", 0, {}},
};

TEST_F(ConformTest, EachRuleRecordsItsFindingsInTheRunsOrder) {
    const std::map<std::string, Bytes> made = fixtures();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(made.count(c.name), 1u);
        ZEL::UniquePtr<Z_CERT> cert;
        ASSERT_EQ(decode(made.at(c.name), cert), 0);
        EXPECT_EQ(zi_cert_chk_run(cert.get()), c.run);
        EXPECT_EQ(findings(cert.get()), c.findings);
    }
}

TEST_F(ConformTest, TheFullSelectionRunsTheChecksAfterTheVersionAndListChecks) {
    const std::map<std::string, Bytes> made = fixtures();
    struct Selected {
        const char* name;
        int result;
        Findings findings;
    };
    const std::vector<Selected> cases = {
        {"clean_ca", 0, {}},
        {"ski_critical", F, {{109, 109}}},
        // An extension the toolkit does not process, marked critical, is refused.
        {"unknown_critical", F, {{106, 130}}},
        {"aia_critical", F, {{106, 130}, {119, 132}}},
        // The critical freshest CRL is unknown to the list check, whose finding the run's hard
        // stop then leaves standing.
        {"crldp_unparsable_after_finding", F, {{106, 130}, {109, 109}}},
        {"crldp_unparsable", F, {{106, 130}}},
    };
    for (const Selected& s : cases) {
        SCOPED_TRACE(s.name);
        ZEL::UniquePtr<Z_CERT> cert;
        ASSERT_EQ(decode(made.at(s.name), cert), 0);
        EXPECT_EQ(zi_cert_check_by_flags(cert.get(), ZI_CERT_CHECK_ALL), s.result);
        EXPECT_EQ(findings(cert.get()), s.findings);
    }
}

TEST_F(ConformTest, ChecksRefuseNullCertificatesAndTheRunUnencodedOnes) {
    using Check = int (*)(Z_CERT*);
    for (Check check :
         {zi_cert_chk_signature_algorithm_match, zi_cert_chk_serial_number_length, zi_cert_chk_issuer_not_empty,
          zi_cert_chk_not_before_encoding, zi_cert_chk_not_after_encoding, zi_cert_chk_inhibit_any_policy,
          zi_cert_chk_authority_key_identifier, zi_cert_chk_subject_key_identifier, zi_cert_chk_key_usage,
          zi_cert_chk_certificate_policies, zi_cert_chk_subject_alt_name, zi_cert_chk_subject_directory_attributes,
          zi_cert_chk_basic_constraints, zi_cert_chk_name_constraints, zi_cert_chk_policy_constraints,
          zi_cert_chk_crl_distribution_points, zi_cert_chk_authority_info_access, zi_cert_chk_freshest_crl,
          zi_cert_chk_run}) {
        EXPECT_EQ(check(nullptr), Z_ERR_NULL_ARG);
    }
    ZEL::UniquePtr<Z_CERT> fresh;
    ASSERT_EQ(Z_CERT_new(ctx, nullptr, Z_CERT_TYPE_X509, fresh.out()), 0);
    EXPECT_EQ(zi_cert_chk_run(fresh.get()), Z_ERR_SHOULD_NOT_HAVE_BEEN_CALLED);
}

}  // namespace
}  // namespace zel::test
