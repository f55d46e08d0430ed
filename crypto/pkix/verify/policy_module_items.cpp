// The items of the policy and name-constraints modules and of the valid-policy-tree readers.

#include "policy_module.h"

#include "dispatch/providers.h"

namespace {

// Static resource records publish two verify modules and the policy-tree readers to the default
// provider. A lookup by type and item number reaches a record whose last field is the payload: a
// module's function table or the readers' table.
constexpr std::uint64_t kNameConstraintsItem = 0x20;
constexpr std::uint64_t kPolicyItem = 0x40;

const Zi_VERIFY_MODULE kNameConstraints = {1, Z_VERIFY_F_NAME_CONSTRAINTS, nullptr, nullptr, nullptr,
                                           zi_verify_stat_name_constraints};
const Zi_VERIFY_MODULE kPolicy = {1, Z_VERIFY_F_POLICY, nullptr, nullptr, nullptr, zi_verify_stat_pkix_policy};

const Z_RES_ITEM kNameConstraintsRecord = {ZI_RES_VERIFY,        ZI_RES_VERIFY_MODULE, kNameConstraintsItem,
                                           &ZI_PROVIDER_DEFAULT, zi_res_get_plain,     nullptr,
                                           &kNameConstraints};
const Z_RES_ITEM kPolicyRecord = {ZI_RES_VERIFY, ZI_RES_VERIFY_MODULE, kPolicyItem, &ZI_PROVIDER_DEFAULT,
                                  zi_res_get_plain, nullptr, &kPolicy};
const Z_RES_ITEM kReaders = {ZI_RES_VERIFY, ZI_RES_VERIFY_POLICY_READERS, 0, &ZI_PROVIDER_DEFAULT, zi_res_get_plain,
                             nullptr, zi_policy_readers()};

// The list carries no count, so the null entry marks its end and must stay last. Records and
// payloads are namespace-scope constants, so the returned pointers stay valid without ownership.
const Z_RES_ITEM* const kItems[] = {&kNameConstraintsRecord, &kPolicyRecord, &kReaders, nullptr};

}  // namespace

Z_RES_LIST zi_verify_policy_items() { return kItems; }
