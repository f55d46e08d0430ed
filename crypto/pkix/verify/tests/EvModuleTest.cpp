// The extended-validation module on RSA chains made by the openssl command: a subscriber
// certificate of the profile under a subordinate CA with an EV policy and revocation pointers,
// and a root the store marks as an EV root. Each case changes one thing and expects what the
// profile's rules say: validity of at most 27 months, the subject's organisation, serial number,
// place, jurisdiction and business category, no wildcard names, RSA key sizes by year, the EV
// policy, and a CRL or OCSP pointer on CAs. The chain is EV only when the checks ran and
// passed: the EV-root mark alone, with the checks off, is no EV chain.

#include "ProfileFixture.h"

namespace zel::test {
namespace {

// The policy OID 2.23.140.1.1 as the parameters hold it (content octets).
constexpr std::uint8_t kEvPolicy[] = {0x67, 0x81, 0x0C, 0x01, 0x01};
constexpr const char* kPolicySection = "\n[pol]\npolicyIdentifier=2.23.140.1.1\nCPS.1=\"http://cps.example/ev\"";

constexpr const char* kRootExt = "basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n"
                                 "subjectKeyIdentifier=hash\nauthorityKeyIdentifier=keyid";
const std::string kCaExt = std::string("basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n"
                                       "subjectKeyIdentifier=hash\nauthorityKeyIdentifier=keyid\n"
                                       "certificatePolicies=@pol\n"
                                       "crlDistributionPoints=URI:http://crl.example/ca.crl\n"
                                       "authorityInfoAccess=OCSP;URI:http://ocsp.example") +
                           kPolicySection;
const std::string kLeafExt = std::string("basicConstraints=CA:FALSE\n"
                                         "keyUsage=critical,digitalSignature,keyEncipherment\n"
                                         "subjectKeyIdentifier=hash\nauthorityKeyIdentifier=keyid\n"
                                         "certificatePolicies=@pol\nsubjectAltName=DNS:shop.example") +
                             kPolicySection;
constexpr const char* kPlace = "/C=US/ST=Delaware/L=Wilmington/O=Shop Inc/serialNumber=4711/jurisdictionC=US";
const std::string kSubject = std::string(kPlace) + "/businessCategory=V1.0, Clause 5.(b)/CN=shop.example";

constexpr std::uint32_t kDefault = 0x332A418F;
constexpr std::uint32_t kEnforced = 0x8000;
constexpr std::int32_t kTrusted = 1;
constexpr std::int32_t kTrustedEvRoot = 1 | 8;
constexpr std::uint32_t kEvBit = 0x1;

struct EvCase {
    const char* name;
    std::string leafKey = "RSA2048";
    std::string leafSubject = kSubject;
    std::string leafExt = kLeafExt;
    std::string leafStart = "20240115000000Z";
    std::string leafEnd = "20260115000000Z";
    std::string caExt = kCaExt;
    std::string time = "20250101000000Z";
    std::int32_t trust = kTrustedEvRoot;
    std::uint32_t flags = kDefault | kEnforced;
    std::int32_t options = 127;
    bool ev = true;
    bool leafPasses = true;
};

std::vector<EvCase> cases() {
    std::vector<EvCase> all;
    auto add = [&all](EvCase c) { all.push_back(std::move(c)); };
    add({.name = "profile"});
    add({.name = "exactly_27_months", .leafEnd = "20260415000000Z"});
    add({.name = "27_months_and_a_day", .leafEnd = "20260416000000Z", .ev = false, .leafPasses = false});
    add({.name = "27_months_and_a_second", .leafEnd = "20260415000001Z", .ev = false, .leafPasses = false});
    add({.name = "business_category_outside_the_four",
         .leafSubject = std::string(kPlace) + "/businessCategory=V1.0, Clause 5.(f)/CN=shop.example",
         .ev = false,
         .leafPasses = false});
    add({.name = "business_category_clause_e",
         .leafSubject = std::string(kPlace) + "/businessCategory=V1.0, Clause 5.(e)/CN=shop.example"});
    add({.name = "business_category_absent_allowed", .leafSubject = std::string(kPlace) + "/CN=shop.example"});
    add({.name = "business_category_absent_refused",
         .leafSubject = std::string(kPlace) + "/CN=shop.example",
         .options = 127 & ~0x1,
         .ev = false,
         .leafPasses = false});
    add({.name = "wildcard_common_name",
         .leafSubject = std::string(kPlace) + "/businessCategory=V1.0, Clause 5.(b)/CN=*.shop.example",
         .ev = false,
         .leafPasses = false});
    add({.name = "wildcard_dns_name",
         .leafExt = std::string("basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                                "subjectKeyIdentifier=hash\nauthorityKeyIdentifier=keyid\n"
                                "certificatePolicies=@pol\nsubjectAltName=DNS:*.shop.example") +
                    kPolicySection,
         .ev = false,
         .leafPasses = false});
    add({.name = "no_jurisdiction_country",
         .leafSubject = "/C=US/ST=Delaware/L=Wilmington/O=Shop Inc/serialNumber=4711/CN=shop.example",
         .ev = false,
         .leafPasses = false});
    add({.name = "no_serial_number",
         .leafSubject = "/C=US/ST=Delaware/L=Wilmington/O=Shop Inc/jurisdictionC=US/CN=shop.example",
         .ev = false,
         .leafPasses = false});
    // A 1024-bit subscriber key is accepted only when issued up to 2010 and expiring by then.
    add({.name = "rsa_1024_ending_2010",
         .leafKey = "RSA1024",
         .leafStart = "20090301000000Z",
         .leafEnd = "20100601000000Z",
         .time = "20100101000000Z"});
    add({.name = "rsa_1024_ending_2011",
         .leafKey = "RSA1024",
         .leafStart = "20090301000000Z",
         .leafEnd = "20110301000000Z",
         .time = "20100101000000Z",
         .ev = false,
         .leafPasses = false});
    add({.name = "rsa_1024_issued_2011",
         .leafKey = "RSA1024",
         .leafStart = "20110101000000Z",
         .leafEnd = "20120101000000Z",
         .time = "20110601000000Z",
         .ev = false,
         .leafPasses = false});
    add({.name = "subscriber_without_ev_policy",
         .leafExt = "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nsubjectKeyIdentifier=hash\n"
                    "authorityKeyIdentifier=keyid\ncertificatePolicies=1.2.3.4\nsubjectAltName=DNS:shop.example",
         .ev = false,
         .leafPasses = false});
    // An intermediate CA needs a CRL distribution point or an OCSP location.
    add({.name = "ca_without_revocation_pointers",
         .caExt = std::string("basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n"
                              "subjectKeyIdentifier=hash\nauthorityKeyIdentifier=keyid\n"
                              "certificatePolicies=@pol") +
                  kPolicySection,
         .ev = false});
    add({.name = "ca_with_ocsp_only",
         .caExt = std::string("basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n"
                              "subjectKeyIdentifier=hash\nauthorityKeyIdentifier=keyid\n"
                              "certificatePolicies=@pol\nauthorityInfoAccess=OCSP;URI:http://ocsp.example") +
                  kPolicySection});
    // The anchor must carry the store's EV-root mark.
    add({.name = "root_without_ev_mark", .trust = kTrusted, .ev = false});
    // The EV-root mark with the checks off (the default flags): no check ran, so no EV chain.
    add({.name = "ev_mark_checks_off", .flags = kDefault, .ev = false, .leafPasses = false});
    return all;
}

class EvModuleTest : public ProfileTest, public ::testing::WithParamInterface<EvCase> {
protected:
    void SetUp() override {
        ProfileTest::SetUp();
        Z_BSTR policy{nullptr, const_cast<std::uint8_t*>(kEvPolicy), sizeof kEvPolicy, 0, nullptr};
        Z_BSTR* owned = zi_bstr_dup(&policy, params->mem);
        ASSERT_NE(owned, nullptr);
        ASSERT_EQ(zi_verify_params_set_info(params, Z_VERIFY_PARAMS_EV_POLICY, owned), 0);
    }
    void TestBody() override {}
};

TEST_P(EvModuleTest, MarksTheChainEvOnlyWhenEveryCheckPassed) {
    const EvCase& c = GetParam();
    ProfileMaker maker;
    const std::string caStart = "20080101000000Z";
    const std::string caEnd = "20300101000000Z";
    const auto root = maker.make({"root", "RSA2048", "/C=US/O=EV Root Inc/CN=EV Root", "", "sha256", kRootExt,
                                  caStart, caEnd});
    const auto ca = maker.make({"ca", "RSA2048", "/C=US/O=EV Root Inc/CN=EV Issuing CA", "root", "sha256", c.caExt,
                                caStart, caEnd});
    const auto leaf =
        maker.make({"leaf", c.leafKey, c.leafSubject, "ca", "sha256", c.leafExt, c.leafStart, c.leafEnd});
    ASSERT_EQ(zi_verify_params_set_info(params, Z_VERIFY_PARAMS_EXT_OPTIONS, const_cast<std::int32_t*>(&c.options)),
              0);

    const Outcome got = validate({leaf, ca}, root, c.flags, c.time, c.trust);
    EXPECT_EQ(got.status, 0);
    // The module never sets an outcome: every chain here is valid, EV or not.
    EXPECT_EQ(got.reason, 0);
    EXPECT_EQ(got.valid, 1);
    EXPECT_EQ((got.resultBits & kEvBit) != 0, c.ev);
    EXPECT_EQ((flagsOf(0) & Z_CHAIN_EV_PASSED) != 0, c.leafPasses);
}

INSTANTIATE_TEST_SUITE_P(Chains, EvModuleTest, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<EvCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zel::test
