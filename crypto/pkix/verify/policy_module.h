#pragma once

// Certificate-policy processing of a validated chain (RFC 5280 6.1.2 to 6.1.5) as a per-chain
// state module, and the name-constraints module beside it; the decoders and steps are open for
// tests. Outcome reasons: 12 unreadable constraints or anyPolicy mapped, 19 a certificate without
// policies while an explicit policy is required, 20 the tree emptied while one is required.

#include "pkix/verify/policy_tree.h"
#include "pkix/verify/verify.h"

#include <cstdint>
#include <vector>

struct ZiPolicyInfo {
    ZiPolicyValue policy;
    ZiPolicyValue qualifiers;  // the whole policyQualifiers element, or null
};

struct ZiPolicyMapping {
    ZiPolicyValue issuerPolicy;
    ZiPolicyValue subjectPolicy;
};

struct ZiPolicyConstraints {
    std::int32_t requireExplicit = -1;
    std::int32_t inhibitMapping = -1;
};

// The value of the certificate's extension with the OID (content octets); *present false and
// status 0 when the certificate has none.
[[nodiscard]] int zi_policy_extension_value(Z_LIB_CTX* lib, Z_CERT* certificate, const std::uint8_t* oid,
                                            std::uint32_t oidLength, std::vector<std::uint8_t>* value, bool* present);

// Decoders of the values (an absent extension is the caller's empty result).
[[nodiscard]] int zi_policy_parse_policies(const std::uint8_t* value, std::uint32_t length,
                                           std::vector<ZiPolicyInfo>* out);
[[nodiscard]] int zi_policy_parse_mappings(const std::uint8_t* value, std::uint32_t length,
                                           std::vector<ZiPolicyMapping>* out);
[[nodiscard]] int zi_policy_parse_constraints(const std::uint8_t* value, std::uint32_t length,
                                              ZiPolicyConstraints* out);
[[nodiscard]] int zi_policy_parse_inhibit_any(const std::uint8_t* value, std::uint32_t length, std::int32_t* out);

// Decoders from a certificate: *present tells whether it has the extension.
[[nodiscard]] int zi_policy_decode_policies(Z_LIB_CTX* lib, Z_CERT* certificate, std::vector<ZiPolicyInfo>* out,
                                            bool* present);
[[nodiscard]] int zi_policy_decode_mappings(Z_LIB_CTX* lib, Z_CERT* certificate, std::vector<ZiPolicyMapping>* out,
                                            bool* present);
[[nodiscard]] int zi_policy_decode_constraints(Z_LIB_CTX* lib, Z_CERT* certificate, ZiPolicyConstraints* out,
                                               bool* present);
[[nodiscard]] int zi_policy_decode_inhibit_any(Z_LIB_CTX* lib, Z_CERT* certificate, std::int32_t* out);

// 1 when no pair names anyPolicy on either side (also for no pairs), else 0.
[[nodiscard]] int zi_policy_mappings_are_valid(const std::vector<ZiPolicyMapping>& pairs);
// Subject and issuer DER are equal.
[[nodiscard]] bool zi_cert_is_self_issued(Z_CERT* certificate);

// The steps: 6.1.3 (d), 6.1.4 (b), 6.1.5 (g). 10005 when memory runs out.
[[nodiscard]] int zi_policy_process_cert(ZiPolicyTree* tree, const std::vector<ZiPolicyInfo>& policies,
                                         std::int32_t depth, bool anyAllowed);
[[nodiscard]] int zi_policy_apply_mappings(ZiPolicyTree* tree, const std::vector<ZiPolicyMapping>& pairs,
                                           const std::vector<ZiPolicyInfo>& policies, std::int32_t depth,
                                           std::int32_t policyMapping);
// The initial set as policy values; empty, or exactly {anyPolicy}, means any policy.
[[nodiscard]] int zi_policy_intersect(ZiPolicyTree* tree, const std::vector<ZiPolicyValue>& initial,
                                      std::int32_t depth);

// The modules' per-chain functions.
int zi_verify_stat_pkix_policy(void* userData, Z_VERIFY_CTX* ctx, Z_STACK* walked);
int zi_verify_stat_name_constraints(void* userData, Z_VERIFY_CTX* ctx, Z_STACK* walked);

// The items: the name-constraints module (item flags 0x20, bit set 0x80000), the policy module
// (0x40, 0x100000) and the valid-policy-tree readers (2200/4).
Z_RES_LIST zi_verify_policy_items();
