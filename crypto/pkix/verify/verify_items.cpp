// The path-validation items handed up to the built-in resource list: the state modules in the
// order the run applies them, then the parameters, context, chain entry, builder and run.

#include "verify_internal.h"

#include "consistency_module.h"
#include "ev_module.h"
#include "suiteb_module.h"

#include "dispatch/providers.h"

namespace {

// Publishes the validation code as resource items that the library context can look up. Module
// records pair option bits with check functions, item records point at them or at a method table,
// and one null-ended array lists the items. Creating parameters collects the modules, while
// zi_verify_params_new and zi_verify_ctx_new look for their own table. These seven values tell the
// module items apart, as they share type and subtype; they are separate from the option bits
// inside the records.
constexpr std::uint64_t kSignatureItem = 0x80;
constexpr std::uint64_t kExtensionsItem = 0x4;
constexpr std::uint64_t kCrlItem = 0x1;
constexpr std::uint64_t kValidityItem = 0x200;
constexpr std::uint64_t kEvItem = 0x2;
constexpr std::uint64_t kSuiteBItem = 0x8;
constexpr std::uint64_t kConsistencyItem = 0x100;

// The option bits act as the module's identity: addModule skips or replaces a record whose bit set
// equals a listed one. Two built-in modules with the same set would leave only the first loaded.
const Zi_VERIFY_MODULE kSignature = {1, Z_VERIFY_F_SIGNATURE, nullptr, nullptr, zi_verify_stat_signature, nullptr};
const Zi_VERIFY_MODULE kExtensions = {1, Z_VERIFY_F_EXTENSIONS, nullptr, nullptr, zi_verify_stat_ext, nullptr};
const Zi_VERIFY_MODULE kCrl = {1, Z_VERIFY_F_CRL, nullptr, nullptr, zi_verify_stat_crl, nullptr};
// One module answers for two bits. Sets are compared whole, so a module with only one of these
// bits would be listed beside this one.
const Zi_VERIFY_MODULE kValidity = {1, Z_VERIFY_F_NOT_BEFORE | Z_VERIFY_F_NOT_AFTER, nullptr, nullptr,
                                    zi_verify_stat_validity, nullptr};
// Fills both function slots, where the four modules above leave the last one null.
const Zi_VERIFY_MODULE kEv = {1, Z_VERIFY_F_EV_MODULE | Z_VERIFY_F_EV_ENFORCED, nullptr, nullptr, zi_ev_stat_cert,
                              zi_ev_stat_chain};
const Zi_VERIFY_MODULE kSuiteB = {1, Z_VERIFY_F_SUITE_B, nullptr, nullptr, zi_suiteb_stat_cert, zi_suiteb_stat_chain};
const Zi_VERIFY_MODULE kConsistency = {1, Z_VERIFY_F_ALGORITHM_MODULE | Z_VERIFY_F_STRICT_ALGORITHMS, nullptr, nullptr,
                                       zi_verify_stat_alg_consistency, zi_verify_stat_alg_consistency_chain};

// The item holds only the address of the module record, so the record must have static lifetime.
const Z_RES_ITEM kSignatureItemRecord = {ZI_RES_VERIFY, ZI_RES_VERIFY_MODULE, kSignatureItem, &ZI_PROVIDER_DEFAULT,
                                         zi_res_get_plain, nullptr, &kSignature};
const Z_RES_ITEM kExtensionsItemRecord = {ZI_RES_VERIFY, ZI_RES_VERIFY_MODULE, kExtensionsItem, &ZI_PROVIDER_DEFAULT,
                                          zi_res_get_plain, nullptr, &kExtensions};
const Z_RES_ITEM kCrlItemRecord = {ZI_RES_VERIFY, ZI_RES_VERIFY_MODULE, kCrlItem, &ZI_PROVIDER_DEFAULT,
                                   zi_res_get_plain, nullptr, &kCrl};
const Z_RES_ITEM kValidityItemRecord = {ZI_RES_VERIFY, ZI_RES_VERIFY_MODULE, kValidityItem, &ZI_PROVIDER_DEFAULT,
                                        zi_res_get_plain, nullptr, &kValidity};
const Z_RES_ITEM kEvItemRecord = {ZI_RES_VERIFY, ZI_RES_VERIFY_MODULE, kEvItem, &ZI_PROVIDER_DEFAULT, zi_res_get_plain,
                                  nullptr, &kEv};
const Z_RES_ITEM kSuiteBItemRecord = {ZI_RES_VERIFY, ZI_RES_VERIFY_MODULE, kSuiteBItem, &ZI_PROVIDER_DEFAULT,
                                      zi_res_get_plain, nullptr, &kSuiteB};
const Z_RES_ITEM kConsistencyItemRecord = {ZI_RES_VERIFY, ZI_RES_VERIFY_MODULE, kConsistencyItem, &ZI_PROVIDER_DEFAULT,
                                           zi_res_get_plain, nullptr, &kConsistency};

const ZI_VERIFY_BUILDER kBuilder = {1, zi_verify_build_chain};
const ZI_VERIFY_RUNNER kRunner = {1, zi_verify_run};

// The subtype and the 0 after it are what zi_verify_params_new asks for. The table comes from a
// function because it is private to verify_params.cpp.
const Z_RES_ITEM kParams = {ZI_RES_VERIFY, ZI_RES_VERIFY_PARAMS, 0, &ZI_PROVIDER_DEFAULT, zi_res_get_plain, nullptr,
                            zi_verify_params_method()};
const Z_RES_ITEM kCtx = {ZI_RES_VERIFY, ZI_RES_VERIFY_CTX, 0, &ZI_PROVIDER_DEFAULT, zi_res_get_plain, nullptr,
                         zi_verify_ctx_method()};
// Fetched by a chain entry at its first info call, not when the entry is made.
const Z_RES_ITEM kEntry = {ZI_RES_VERIFY, ZI_RES_VERIFY_ENTRY, 0, &ZI_PROVIDER_DEFAULT, zi_res_get_plain, nullptr,
                           zi_verify_entry_method()};
const Z_RES_ITEM kBuilderItem = {ZI_RES_VERIFY, ZI_RES_VERIFY_BUILDER, 0, &ZI_PROVIDER_DEFAULT, zi_res_get_plain,
                                 nullptr, &kBuilder};
const Z_RES_ITEM kRunItem = {ZI_RES_VERIFY, ZI_RES_VERIFY_RUN, 0, &ZI_PROVIDER_DEFAULT, zi_res_get_plain, nullptr,
                             &kRunner};

// The null ends the list, so new items must go before it.
const Z_RES_ITEM* const kItems[] = {&kSignatureItemRecord, &kExtensionsItemRecord, &kCrlItemRecord,
                                    &kValidityItemRecord,
                                    &kEvItemRecord, &kSuiteBItemRecord, &kConsistencyItemRecord,
                                    &kParams, &kCtx, &kEntry, &kBuilderItem, &kRunItem,
                                    nullptr};

}  // namespace

Z_RES_LIST zi_verify_items() { return kItems; }
