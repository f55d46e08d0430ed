// The revocation-list checks: one fixture per rule, each mapped to the results of the version
// check, the critical-extension check and the run, and to the findings the three record in
// that order.

#include "ConformFixture.h"

#include "pkix/conform/crl_chk.h"
#include "z_err.h"

namespace zel::test {
namespace {

// Runs the revocation-list checks over a table of prepared lists, then over a null pointer and a
// newly made list that holds no encoding. Each row names a list in the fixture map; it is decoded
// into its own Z_CRL and handed to the version, critical-extension and run checks in turn.
// Findings gather on that list across the three calls, so they are read once, after the last.
constexpr int F = Z_ERR_BAD_DATA;

struct Case {
    const char* name;
    int version;
    int critical;
    int run;
    // Compared as a whole, so order and repeats matter: crl_aia_ocsp_only must give 112/120 before
    // 112/119.
    Findings findings;
};

// A finding shows up in the result of the check that recorded it. For crl_v1 the version check
// returns F for 101/101 and the run returns F for 107/103 and 108/102, while the critical check
// stays at 0.
const std::vector<Case> kCases = {
    {"crl_clean", 0, 0, 0, {}},
    {"crl_v1", F, 0, F, {{101, 101}, {107, 103}, {108, 102}}},
    {"crl_unknown_critical", 0, F, 0, {{102, 111}}},
    {"crl_entry_reason_critical", 0, 0, 0, {}},
    {"crl_entry_unknown_critical", 0, F, 0, {{102, 111}}},
    {"crl_sig_alg_mismatch", 0, 0, F, {{103, 104}}},
    {"crl_empty_issuer", 0, 0, F, {{104, 105}}},
    {"crl_this_update_generalized", 0, 0, F, {{105, 106}}},
    {"crl_next_update_generalized", 0, 0, F, {{105, 106}}},
    // No nextUpdate: that finding alone, no encoding finding for it.
    {"crl_without_next_update", 0, 0, F, {{106, 107}}},
    {"crl_aki_absent", 0, 0, F, {{107, 103}}},
    {"crl_aki_empty", 0, 0, F, {{107, 121}}},
    {"crl_aki_without_key_id", 0, 0, F, {{107, 121}}},
    {"crl_aki_not_context", 0, 0, F, {{107, 100}}},
    {"crl_number_absent", 0, 0, F, {{108, 102}}},
    {"crl_number_critical", 0, 0, F, {{108, 108}}},
    {"crl_number_20_octets", 0, 0, 0, {}},
    {"crl_number_21_octets", 0, 0, F, {{108, 109}}},
    {"crl_number_not_integer", 0, 0, F, {{108, 100}}},
    {"crl_delta_not_critical", 0, 0, F, {{109, 112}}},
    {"crl_idp_not_critical", 0, 0, F, {{110, 113}}},
    {"crl_idp_empty", 0, 0, F, {{110, 110}}},
    {"crl_idp_indirect", 0, 0, F, {{110, 114}}},
    {"crl_idp_indirect_built", 0, 0, F, {{110, 114}}},
    {"crl_idp_indirect_false", 0, 0, 0, {}},
    {"crl_idp_indirect_long", 0, 0, F, {{110, 100}}},
    {"crl_idp_attribute_certs_only", 0, 0, 0, {}},
    {"crl_idp_universal", 0, 0, F, {{110, 100}}},
    {"crl_idp_full_name", 0, 0, 0, {}},
    {"crl_delta_with_freshest", 0, 0, F, {{111, 116}}},
    {"crl_freshest_critical", 0, 0, F, {{111, 115}}},
    {"crl_freshest_issuer", 0, 0, F, {{111, 117}}},
    {"crl_freshest_universal", 0, 0, F, {{111, 100}}},
    {"crl_aia_critical", 0, 0, F, {{112, 118}}},
    {"crl_aia_empty", 0, 0, F, {{112, 119}}},
    {"crl_aia_ocsp_only", 0, 0, F, {{112, 120}, {112, 119}}},
    {"crl_aia_ca_issuers", 0, 0, 0, {}},
};

TEST_F(ConformTest, EachRevocationListRuleRecordsItsFindings) {
    const std::map<std::string, Bytes> made = fixtures();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Without this, at() below would throw on a missing name. An ASSERT ends the whole test,
        // so the rows after a missing fixture are not tried.
        ASSERT_EQ(made.count(c.name), 1u);
        ZEL::UniquePtr<Z_CRL> crl;
        ASSERT_EQ(decodeCrl(made.at(c.name), crl), 0);
        // The three calls keep this order because crlFindings is expected to list the version
        // check's findings first and the run's last.
        EXPECT_EQ(zi_crl_chk_version(crl.get()), c.version);
        EXPECT_EQ(zi_crl_chk_critical_extensions(crl.get()), c.critical);
        EXPECT_EQ(zi_crl_chk_run(crl.get()), c.run);
        EXPECT_EQ(crlFindings(crl.get()), c.findings);
    }
}

TEST_F(ConformTest, RevocationListChecksRefuseNullAndUnencodedLists) {
    using Check = int (*)(Z_CRL*);
    // The single pointer type also holds every check to the same signature.
    for (Check check : {zi_crl_chk_version, zi_crl_chk_critical_extensions, zi_crl_chk_signature_algorithm_match,
                        zi_crl_chk_issuer_not_empty, zi_crl_chk_this_update_encoding, zi_crl_chk_next_update,
                        zi_crl_chk_authority_key_identifier, zi_crl_chk_crl_number, zi_crl_chk_delta_crl_indicator,
                        zi_crl_chk_issuing_distribution_point, zi_crl_chk_freshest_crl,
                        zi_crl_chk_authority_info_access, zi_crl_chk_run}) {
        EXPECT_EQ(check(nullptr), Z_ERR_NULL_ARG);
    }
    ZEL::UniquePtr<Z_CRL> fresh;
    ASSERT_EQ(zi_crl_new(lib, nullptr, 0, fresh.out()), 0);
    // A list made without any encoding is refused with its own code, distinct from both the null
    // result and a recorded finding.
    for (Check check : {zi_crl_chk_version, zi_crl_chk_critical_extensions, zi_crl_chk_run}) {
        EXPECT_EQ(check(fresh.get()), Z_ERR_SHOULD_NOT_HAVE_BEEN_CALLED);
    }
    // The record the revocation-list module reaches them through.
    const ZI_CRL_CHECKS* checks = zi_crl_checks();
    // Function addresses are compared, so the record must hold these very functions and not
    // wrappers around them.
    EXPECT_EQ(checks->version, zi_crl_chk_version);
    EXPECT_EQ(checks->criticalExtensions, zi_crl_chk_critical_extensions);
    EXPECT_EQ(checks->run, zi_crl_chk_run);
}

}  // namespace
}  // namespace zel::test
