// Path validation of SignedData signers beyond the message: a signer's certificate found in the
// caller's store when the message carries none, and the validation run's copy of the caller's
// parameters, which carries every setting the caller made.

#include "SignedDataFixture.h"

#include "asn1/bstr.h"
#include "pkix/verify/verify_internal.h"
#include "z_cert_io.h"

namespace zel::test {
namespace {

void* signerOf(void* object) {
    void* signer = nullptr;
    EXPECT_EQ(zi_cms_get_item(object, 0, &signer), 0);
    return signer;
}

// openssl -nocerts leaves the signer's certificate out: the store supplies it, by issuer and
// serial or, for -keyid signers, by subject key identifier alone (such a signer names no issuer
// or serial). Bob's certificate, of the same issuer, stands beside it and is not taken.
TEST_F(SignedDataPathTest, SignerCertificateIsFoundInTheStore) {
    storeCert(bob.cert, 0);
    storeCert(alice.cert, 0);
    for (const bool byKeyId : {false, true}) {
        SCOPED_TRACE(byKeyId ? "by key identifier" : "by issuer and serial");
        std::vector<std::string> args = {"-nodetach", "-nocerts", "-signer", alice.certPath, "-inkey", alice.keyPath};
        if (byKeyId) args.push_back("-keyid");
        const Octets message = opensslSign(kContent, args);
        CmsObject decoded;
        ASSERT_EQ(decode(message, 0, ZI_CMS_INPUT_CONTENT_INFO, decoded), 0);
        std::int32_t count = -1;
        ASSERT_EQ(zi_cms_signed_get_info(decoded.object, ZI_SIGNED_INFO_CERT_COUNT, &count), 0);
        ASSERT_EQ(count, 0);
        ZI_SIGNER_BYTES serial{};
        EXPECT_EQ(zi_cms_signer_part_get_info(signerOf(decoded.object), ZI_SIGNER_SERIAL, &serial),
                  byKeyId ? Z_ERR_NOT_FOUND : 0);

        Z_CERT* found = nullptr;
        ASSERT_EQ(zi_cms_signed_store_cert(static_cast<Z_CMS_SIGNED*>(decoded.object), signerOf(decoded.object), store,
                                           &found),
                  0);
        EXPECT_EQ(Z_CERT_is_equal(found, alice.cert), 1);
        static_cast<void>(Z_CERT_free(found));

        std::int32_t result = -1;
        ASSERT_EQ(verifyPaths(decoded.object, &result), 0);
        EXPECT_EQ(result, 1);
        ASSERT_EQ(verifyAll(decoded.object, &result), 0);
        EXPECT_EQ(result, 1);
    }
}

// Without the signer's certificate in the message or the store there is no path; and no store
// at all is no place to look.
TEST_F(SignedDataPathTest, SignerCertificateMissingEverywhereHasNoPath) {
    storeCert(bob.cert, 0);
    const Octets message =
        opensslSign(kContent, {"-nodetach", "-nocerts", "-keyid", "-signer", alice.certPath, "-inkey", alice.keyPath});
    CmsObject decoded;
    ASSERT_EQ(decode(message, 0, ZI_CMS_INPUT_CONTENT_INFO, decoded), 0);
    auto* sd = static_cast<Z_CMS_SIGNED*>(decoded.object);
    Z_CERT* found = nullptr;
    EXPECT_EQ(zi_cms_signed_store_cert(sd, signerOf(decoded.object), store, &found), Z_ERR_NOT_FOUND);
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(zi_cms_signed_store_cert(sd, signerOf(decoded.object), nullptr, &found), Z_ERR_NOT_SUPPORTED);
    std::int32_t result = -1;
    const int rc = verifyPaths(decoded.object, &result);
    EXPECT_TRUE(rc != 0 || result == 0) << rc;
    EXPECT_EQ(result, 0);
}

[[nodiscard]] int countCalls(void* userData, Z_VERIFY_CTX*, Z_CHAIN_ENTRY*, Z_CHAIN_ENTRY*, std::int32_t) {
    ++*static_cast<int*>(userData);
    return 0;
}

// The run's copy carries what the caller set: a state module of its own (it runs), the policy
// set and settings, the EV policies and the stored pointers; the caller's object is unchanged.
TEST_F(SignedDataPathTest, ValidationCopyCarriesPoliciesEvPoliciesModulesAndStoredValues) {
    constexpr std::uint32_t kModuleBit = 0x800000;  // a bit no built-in module answers
    int calls = 0;
    const Zi_VERIFY_MODULE module{1, kModuleBit, nullptr, &calls, countCalls, nullptr};
    ASSERT_EQ(zi_verify_params_set_info(params, Z_VERIFY_PARAMS_MODULE, const_cast<Zi_VERIFY_MODULE*>(&module)), 0);
    std::uint32_t flags = 0;
    ASSERT_EQ(zi_verify_params_get_flags(params, &flags), 0);
    ASSERT_EQ(zi_verify_params_set_flags(params, flags | kModuleBit), 0);
    ASSERT_EQ(zi_verify_params_get_flags(params, &flags), 0);
    std::int32_t one = 1;
    ASSERT_EQ(zi_verify_params_set_info(params, Z_VERIFY_PARAMS_ANY_POLICY_INHIBIT, &one), 0);
    const std::uint8_t anyPolicy[] = {0x55, 0x1D, 0x20, 0x00};
    Z_BSTR policy{nullptr, const_cast<std::uint8_t*>(anyPolicy), sizeof anyPolicy, 0, nullptr};
    policy.mem = params->mem;
    ASSERT_EQ(zi_verify_params_set_info(params, Z_VERIFY_PARAMS_POLICY_ADD, &policy), 0);
    const std::uint8_t evPolicy[] = {0x2B, 0x06, 0x01, 0x04, 0x01, 0x82, 0x37, 0x3C};
    Z_BSTR evGiven{nullptr, const_cast<std::uint8_t*>(evPolicy), sizeof evPolicy, 0, params->mem};
    Z_BSTR* ev = zi_bstr_dup(&evGiven, params->mem);
    ASSERT_NE(ev, nullptr);
    ASSERT_EQ(zi_verify_params_set_info(params, Z_VERIFY_PARAMS_EV_POLICY, ev), 0);  // handed over
    int marker = 0;
    ASSERT_EQ(zi_verify_params_set_info(params, 21, &marker), 0);

    const Octets message = opensslSign(kContent, {"-nodetach", "-signer", alice.certPath, "-inkey", alice.keyPath});
    CmsObject decoded;
    ASSERT_EQ(decode(message, 0, ZI_CMS_INPUT_CONTENT_INFO, decoded), 0);
    std::int32_t result = -1;
    ASSERT_EQ(verifyPaths(decoded.object, &result), 0);
    EXPECT_EQ(result, 1);
    EXPECT_GT(calls, 0) << "the caller's module did not run";

    void* held = nullptr;
    ASSERT_EQ(zi_cms_signer_part_get_info(signerOf(decoded.object), ZI_SIGNER_VERIFY_CTX, &held), 0);
    auto* ctx = static_cast<Z_VERIFY_CTX*>(held);
    ASSERT_NE(ctx, nullptr);
    Z_VERIFY_PARAMS* copy = nullptr;
    ASSERT_EQ(zi_verify_ctx_get_params(ctx, &copy), 0);
    ASSERT_NE(copy, params);
    std::uint32_t copied = 0;
    ASSERT_EQ(zi_verify_params_get_flags(copy, &copied), 0);
    EXPECT_EQ(copied, flags | 0x300);
    std::int32_t inhibit = 0;
    ASSERT_EQ(zi_verify_ctx_get_info(ctx, Z_VERIFY_CTX_ANY_POLICY_INHIBIT, &inhibit), 0);
    EXPECT_EQ(inhibit, 1);
    Z_STACK* set = nullptr;
    ASSERT_EQ(zi_verify_ctx_get_info(ctx, Z_VERIFY_CTX_POLICY_SET, &set), 0);
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->count, 1);
    const auto* first = static_cast<const Z_BSTR*>(set->data[0]);
    EXPECT_EQ(hexOf(Octets(first->data, first->data + first->length)), "551d2000");
    ASSERT_EQ(copy->evPolicies->count, 1);
    const auto* copiedEv = static_cast<const Z_BSTR*>(copy->evPolicies->data[0]);
    EXPECT_NE(copiedEv, ev);  // the copy owns its own string
    EXPECT_EQ(hexOf(Octets(copiedEv->data, copiedEv->data + copiedEv->length)), "2b0601040182373c");
    void* stored = nullptr;
    ASSERT_EQ(zi_verify_params_get_info(copy, 21, &stored), 0);
    EXPECT_EQ(stored, &marker);
    std::uint32_t callers = 0;
    ASSERT_EQ(zi_verify_params_get_flags(params, &callers), 0);
    EXPECT_EQ(callers, flags);
}

}  // namespace
}  // namespace zel::test
