#pragma once

// Certificate path validation. Parameters (flags in five masked option words, the state modules,
// callbacks, the initial policy settings) serve any number of validation contexts; a context
// holds one chain of entries from the target (position 0) up to the anchor and the outcome
// (reason and failing position). The chain builder fills a context from a list of certificates
// and a store; the run applies the conformance step and the state modules to each entry, then
// the modules' per-chain functions. Statuses are 0 or a library code; certificate failures are
// outcome codes on the entries and in the context, never statuses.
//
// A state module is a Zi_VERIFY_MODULE record: it runs when its bit set shares a bit with the
// composite flags. Its per-certificate function gets (user data, context, entry, the next entry
// (the entry's issuer) or null, depth); its per-chain function gets (user data, context, the list
// of walked entries, a Z_STACK of Z_CHAIN_ENTRY*). A module reports a failure by setting the
// entry's state, or by zi_verify_ctx_set_error for a chain-wide finding; a non-zero result ends
// the run.

#include "asn1/bstr.h"
#include "asn1/stack.h"
#include "dispatch/res_item.h"
#include "z_cert.h"
#include "z_crl.h"

#include <cstdint>

struct Z_LIB_CTX;
struct Z_MEM;
struct Z_CERT_STORE;
struct Z_VERIFY_PARAMS;
struct Z_VERIFY_CTX;
struct Z_CHAIN_ENTRY;

// ---- flags (option words and their composite) ------------------------------------------------

inline constexpr std::uint32_t Z_VERIFY_OPTION_MASKS[5] = {0x021800AE, 0x00060341, 0x38800010, 0x4561C000,
                                                           0x80000000};
inline constexpr std::uint32_t Z_VERIFY_DEFAULT_FLAGS = 0x332A418F;
inline constexpr std::int32_t Z_VERIFY_DEFAULT_MAX_LENGTH = 10;
inline constexpr std::int32_t Z_VERIFY_DEFAULT_EXT_OPTIONS = 0x7F;

enum : std::uint32_t {
    Z_VERIFY_F_NEED_ANCHOR = 0x1,        // needs a trust anchor, completes the chain from the store
    Z_VERIFY_F_SIGNATURE = 0x2,          // signature module; self-signature checks in building
    Z_VERIFY_F_NOT_BEFORE = 0x4,         // validity: notBefore
    Z_VERIFY_F_NOT_AFTER = 0x8,          // validity: notAfter
    Z_VERIFY_F_CRL = 0x10,               // CRL module
    Z_VERIFY_F_CHECK_TRUSTED = 0x20,     // signature module also checks trust anchors
    Z_VERIFY_F_KEEP_GOING = 0x40,        // walk on after a failure; build through anchors
    Z_VERIFY_F_EXTENSIONS = 0x80,        // extensions module
    Z_VERIFY_F_ORDER = 0x100,            // order the given certificates first
    Z_VERIFY_F_ORDERED_ONLY = 0x200,     // use only the ordered run of them
    Z_VERIFY_F_EV_MODULE = 0x4000,
    Z_VERIFY_F_EV_ENFORCED = 0x8000,
    Z_VERIFY_F_STRICT_ALGORITHMS = 0x10000,  // state 17 is a failure
    Z_VERIFY_F_MD2_REFUSED = 0x20000,        // MD2 with RSA on a certificate not self-signed: state 2
    Z_VERIFY_F_MD2_SELF_REFUSED = 0x40000,   // the same on a self-signed certificate
    Z_VERIFY_F_NAME_CONSTRAINTS = 0x80000,
    Z_VERIFY_F_POLICY = 0x100000,
    Z_VERIFY_F_ALGORITHM_MODULE = 0x200000,
    Z_VERIFY_F_SUITE_B = 0x400000,
    Z_VERIFY_F_CERT_CHECKS_2 = 0x1000000,
    Z_VERIFY_F_CERT_CHECKS_1 = 0x2000000,
    Z_VERIFY_F_STRICT = 0x4000000,
    Z_VERIFY_F_FORGIVE_22 = 0x8000000,
    Z_VERIFY_F_CRL_CRITICAL = 0x10000000,
    Z_VERIFY_F_CRL_VERSION = 0x20000000,
    Z_VERIFY_F_CRL_ALL = 0x40000000,
};
inline constexpr std::uint32_t Z_VERIFY_F_CERT_CHECKS = 0x7000000;
inline constexpr std::uint32_t Z_VERIFY_F_CRL_CHECKS = 0x70000000;
// Extension options word: a CA whose key usage lacks keyCertSign passes the extensions module.
inline constexpr std::int32_t Z_VERIFY_EXT_ALLOW_NO_KEY_CERT_SIGN = 0x40;

// ---- chain entry flags and outcome codes --------------------------------------------------------

enum : std::uint32_t {
    Z_CHAIN_SELF_SIGNED = 0x1,
    Z_CHAIN_TRUSTED = 0x2,
    Z_CHAIN_SIGNATURE_OK = 0x4,
    Z_CHAIN_VALIDITY_TESTED = 0x8,
    Z_CHAIN_REVOCATION_TESTED = 0x10,
    Z_CHAIN_OWNS_OBJECTS = 0x20,
    Z_CHAIN_CONFORMANT = 0x40,
    Z_CHAIN_EV_PASSED = 0x4000,
    Z_CHAIN_EV_ROOT = 0x8000,
    Z_CHAIN_SUITE_B_DONE = 0x20000,
    Z_CHAIN_SELF_ISSUED = 0x80000,
};
// Checks-done bits of an entry (not reachable by id).
enum : std::uint32_t {
    Z_CHAIN_DONE_SIGNATURE = 0x4,
    Z_CHAIN_DONE_EV = 0x4000,
};

enum : std::int32_t {
    Z_VERIFY_OK = 0,
    Z_VERIFY_INCOMPLETE = 1,
    Z_VERIFY_BAD_SIGNATURE = 2,
    Z_VERIFY_NOT_YET_VALID = 3,
    Z_VERIFY_EXPIRED = 4,
    Z_VERIFY_UNTRUSTED_ROOT = 6,
    Z_VERIFY_TOO_LONG = 7,
    Z_VERIFY_REVOKED = 8,
    Z_VERIFY_UNDETERMINED = 11,
    Z_VERIFY_BAD_EXTENSION = 12,
    Z_VERIFY_BAD_CRL = 13,
    Z_VERIFY_ALGORITHMS = 17,
    Z_VERIFY_NAME_CONSTRAINTS = 18,
    Z_VERIFY_POLICY_MISSING = 19,
    Z_VERIFY_POLICY_EMPTY = 20,
    Z_VERIFY_SUITE_B = 21,
    Z_VERIFY_FORGIVABLE = 22,
};

// ---- state modules -------------------------------------------------------------------------------

using ZI_VERIFY_CERT_FN = int (*)(void* userData, Z_VERIFY_CTX* ctx, Z_CHAIN_ENTRY* entry, Z_CHAIN_ENTRY* next,
                                  std::int32_t depth);
using ZI_VERIFY_CHAIN_FN = int (*)(void* userData, Z_VERIFY_CTX* ctx, Z_STACK* walked);

struct Zi_VERIFY_MODULE {
    std::int32_t version;  // 1
    std::uint32_t bits;    // runs when (bits & composite flags) != 0
    void* reserved;
    void* userData;
    ZI_VERIFY_CERT_FN perCertificate;  // may be null
    ZI_VERIFY_CHAIN_FN perChain;       // may be null
};

// Resource type and subtypes of path validation.
inline constexpr std::int32_t ZI_RES_VERIFY = 2200;
enum : std::int32_t {
    ZI_RES_VERIFY_MODULE = 2,  // data: a Zi_VERIFY_MODULE
    ZI_RES_VERIFY_PARAMS = 3,
    ZI_RES_VERIFY_CTX = 5,
    ZI_RES_VERIFY_ENTRY = 6,
    ZI_RES_VERIFY_ENTRY_HOOK = 8,
    ZI_RES_VERIFY_BUILDER = 10,
    ZI_RES_VERIFY_RUN = 11,
};

// ---- callbacks ------------------------------------------------------------------------------------

using ZI_VERIFY_CALLBACK_FN = int (*)(Z_VERIFY_CTX* ctx, void* argument);
using ZI_VERIFY_ENTRY_CALLBACK_FN = int (*)(Z_CHAIN_ENTRY* entry, std::int32_t depth, void* argument);
struct Z_VERIFY_CALLBACK {
    ZI_VERIFY_CALLBACK_FN function;
    void* argument;
};
struct Z_VERIFY_ENTRY_CALLBACK {
    ZI_VERIFY_ENTRY_CALLBACK_FN function;
    void* argument;
};

// ---- parameters ----------------------------------------------------------------------------------

enum : std::int32_t {
    Z_VERIFY_PARAMS_LIB_CTX = 1,
    Z_VERIFY_PARAMS_MAX_LENGTH = 2,
    Z_VERIFY_PARAMS_FLAGS = 3,
    Z_VERIFY_PARAMS_CALLBACK = 4,
    Z_VERIFY_PARAMS_CALLBACK_FN = 5,
    Z_VERIFY_PARAMS_CALLBACK_ARG = 6,
    Z_VERIFY_PARAMS_TIME = 7,
    Z_VERIFY_PARAMS_ENTRY_CALLBACK = 11,
    Z_VERIFY_PARAMS_EV_POLICY = 12,
    Z_VERIFY_PARAMS_MODULE = 13,
    Z_VERIFY_PARAMS_EXT_OPTIONS = 14,
    Z_VERIFY_PARAMS_HONOURED = 15,
    Z_VERIFY_PARAMS_POLICY_SET = 16,
    Z_VERIFY_PARAMS_POLICY_ADD = 17,
    Z_VERIFY_PARAMS_MAPPING_INHIBIT = 18,
    Z_VERIFY_PARAMS_EXPLICIT_POLICY = 19,
    Z_VERIFY_PARAMS_ANY_POLICY_INHIBIT = 20,
    Z_VERIFY_PARAMS_MEM = 28,
    Z_VERIFY_PARAMS_OPTION_WORD = 29,
};
// Value of info 29.
struct Z_VERIFY_OPTION_WORD {
    std::int32_t index;
    std::int32_t word;
};

// New parameters from the library context's items (memory null: the library context's).
[[nodiscard]] int zi_verify_params_new(Z_LIB_CTX* lib, Z_MEM* mem, Z_VERIFY_PARAMS** out);
int zi_verify_params_free(Z_VERIFY_PARAMS* params);
[[nodiscard]] int zi_verify_params_control(Z_VERIFY_PARAMS* params, std::int32_t command);
[[nodiscard]] int zi_verify_params_get_info(Z_VERIFY_PARAMS* params, std::int32_t id, void* out);
[[nodiscard]] int zi_verify_params_set_info(Z_VERIFY_PARAMS* params, std::int32_t id, void* value);
[[nodiscard]] int zi_verify_params_get_flags(Z_VERIFY_PARAMS* params, std::uint32_t* out);
[[nodiscard]] int zi_verify_params_set_flags(Z_VERIFY_PARAMS* params, std::uint32_t flags);
[[nodiscard]] int zi_verify_params_get_callback(Z_VERIFY_PARAMS* params, Z_VERIFY_CALLBACK** out);
[[nodiscard]] int zi_verify_params_forgives_state_22(Z_VERIFY_PARAMS* params, std::int32_t* out);

// ---- context --------------------------------------------------------------------------------------

enum : std::int32_t {
    Z_VERIFY_CTX_PARAMS = 0,
    Z_VERIFY_CTX_CALLER = 1,
    Z_VERIFY_CTX_CALLER_KIND = 2,
    Z_VERIFY_CTX_CALLER_FIRST = 3,
    Z_VERIFY_CTX_CALLER_SECOND = 4,
    Z_VERIFY_CTX_POSITION = 5,
    Z_VERIFY_CTX_REASON = 6,
    Z_VERIFY_CTX_ENTRY_COUNT = 7,
    Z_VERIFY_CTX_ENTRY = 8,
    Z_VERIFY_CTX_EV = 9,
    Z_VERIFY_CTX_POLICY_SET = 10,
    Z_VERIFY_CTX_POLICY_ADD = 11,
    Z_VERIFY_CTX_MAPPING_INHIBIT = 12,
    Z_VERIFY_CTX_EXPLICIT_POLICY = 13,
    Z_VERIFY_CTX_ANY_POLICY_INHIBIT = 14,
    Z_VERIFY_CTX_POLICY_TREE = 15,
    Z_VERIFY_CTX_ALGORITHMS_PASSED = 16,
    Z_VERIFY_CTX_SUITE_B_PASSED = 17,
    Z_VERIFY_CTX_MEM = 18,
};
struct Z_VERIFY_CALLER {
    std::int32_t kind;
    void* first;
    void* second;
};
// Value of context info 8.
struct Z_VERIFY_ENTRY_AT {
    std::int32_t position;
    Z_CHAIN_ENTRY* entry;
};

[[nodiscard]] int zi_verify_ctx_new(Z_VERIFY_PARAMS* params, Z_MEM* mem, Z_VERIFY_CTX** out);
int zi_verify_ctx_free(Z_VERIFY_CTX* ctx);
[[nodiscard]] int zi_verify_ctx_get_info(Z_VERIFY_CTX* ctx, std::int32_t id, void* out);
[[nodiscard]] int zi_verify_ctx_set_info(Z_VERIFY_CTX* ctx, std::int32_t id, void* value);
[[nodiscard]] int zi_verify_ctx_get_params(Z_VERIFY_CTX* ctx, Z_VERIFY_PARAMS** out);
[[nodiscard]] int zi_verify_ctx_get_status(Z_VERIFY_CTX* ctx, std::int32_t* reason);
[[nodiscard]] int zi_verify_ctx_get_entry_count(Z_VERIFY_CTX* ctx, std::int32_t* count);
[[nodiscard]] int zi_verify_ctx_get_chain_cert(Z_VERIFY_CTX* ctx, std::int32_t position, Z_CHAIN_ENTRY** out);
[[nodiscard]] int zi_verify_ctx_set_error(Z_VERIFY_CTX* ctx, std::int32_t reason, std::int32_t position);
[[nodiscard]] int zi_verify_ctx_set_caller_info(Z_VERIFY_CTX* ctx, std::int32_t kind, void* first, void* second);
// Kind must be 1.
[[nodiscard]] int zi_verify_ctx_add_chain_entry(Z_VERIFY_CTX* ctx, std::int32_t kind, Z_CHAIN_ENTRY* entry);
// The valid-policy tree the policy module leaves (context info 15 reads it). The context owns it
// from here and frees it with the given function; a tree set before is freed first.
using ZI_VERIFY_TREE_FREE_FN = void (*)(void* tree);
[[nodiscard]] int zi_verify_ctx_set_policy_tree(Z_VERIFY_CTX* ctx, void* tree, ZI_VERIFY_TREE_FREE_FN freeTree);
// Result bits written by modules: bit 0 EV (info 9), 1 algorithms (16), 2 Suite B (17).
[[nodiscard]] int zi_verify_ctx_set_result_bit(Z_VERIFY_CTX* ctx, std::uint32_t bit, std::int32_t on);

// ---- chain entries --------------------------------------------------------------------------------

enum : std::int32_t {
    Z_CHAIN_INFO_CERT = 1,
    Z_CHAIN_INFO_SECOND_CERT = 2,
    Z_CHAIN_INFO_PKEY = 3,
    Z_CHAIN_INFO_FLAGS = 4,
    Z_CHAIN_INFO_STATE = 5,
    Z_CHAIN_INFO_CRL = 6,
    Z_CHAIN_INFO_MEM = 7,
    Z_CHAIN_INFO_COUNTER = 8,
};
// Kind flags of zi_chain_entry_get_cert_object.
inline constexpr std::int32_t Z_CHAIN_CERT_NEW_OBJECT = 0x1000;
inline constexpr std::int32_t Z_CHAIN_CERT_ITSELF = 0x2000;

[[nodiscard]] int zi_chain_entry_new(Z_VERIFY_PARAMS* params, Z_MEM* mem, std::uint32_t flags, Z_CHAIN_ENTRY** out);
int zi_chain_entry_free(Z_CHAIN_ENTRY* entry);
[[nodiscard]] int zi_chain_entry_get_info(Z_CHAIN_ENTRY* entry, std::int32_t id, void* out);
[[nodiscard]] int zi_chain_entry_set_info(Z_CHAIN_ENTRY* entry, std::int32_t id, void* value);
[[nodiscard]] int zi_chain_entry_get_flags(Z_CHAIN_ENTRY* entry, std::uint32_t* flags);
[[nodiscard]] int zi_chain_entry_set_flags(Z_CHAIN_ENTRY* entry, std::uint32_t flags);
[[nodiscard]] int zi_chain_entry_get_state(Z_CHAIN_ENTRY* entry, std::int32_t* state);
[[nodiscard]] int zi_chain_entry_set_state(Z_CHAIN_ENTRY* entry, std::int32_t state);
[[nodiscard]] int zi_chain_entry_get_cert_object(Z_CHAIN_ENTRY* entry, Z_MEM* mem, std::int32_t kind, Z_CERT** out);
// Checks-done bits (module bookkeeping, no info id).
[[nodiscard]] int zi_chain_entry_get_done(Z_CHAIN_ENTRY* entry, std::uint32_t* done);
[[nodiscard]] int zi_chain_entry_set_done(Z_CHAIN_ENTRY* entry, std::uint32_t done);

// ---- chain building and the run -------------------------------------------------------------------

// certificates: a Z_STACK of Z_CERT*, the target first; it may be reordered. own = 1 hands the
// certificates over (each ends owned by an entry or freed).
[[nodiscard]] int zi_verify_ctx_build_chain(Z_VERIFY_CTX* ctx, Z_CERT_STORE* store, Z_STACK* certificates,
                                            std::int32_t own);
[[nodiscard]] int zi_verify_build_chain(Z_VERIFY_CTX* ctx, Z_CERT_STORE* store, Z_STACK* certificates,
                                        std::int32_t own);
// *valid = 1 when the outcome reason is 0 at the end.
[[nodiscard]] int zi_verify_ctx_run(Z_VERIFY_CTX* ctx, std::int32_t* valid);
[[nodiscard]] int zi_verify_run(Z_VERIFY_CTX* ctx, std::int32_t* valid);
[[nodiscard]] int zi_verify_entry_state_check(Z_VERIFY_PARAMS* params, Z_VERIFY_CTX* ctx, Z_CHAIN_ENTRY* entry,
                                              std::int32_t depth, std::int32_t* state);
[[nodiscard]] int zi_verify_run_cert_checks(Z_VERIFY_CTX* ctx, Z_CHAIN_ENTRY* entry);

// The reference time of a context: the parameters' validation time (GeneralizedTime text) or now,
// into the caller's time object.
struct Z_TIME;
[[nodiscard]] int zi_verify_reference_time(Z_VERIFY_CTX* ctx, Z_TIME* time);

// ---- the items the module hands up -----------------------------------------------------------------

Z_RES_LIST zi_verify_items();

// The CRL module's conformance step: the version check (0x20000000), the critical-extension
// check (0x10000000), all three with the conformance run (0x40000000); a 10022 is kept while the
// others run.
[[nodiscard]] int zi_crl_check_by_flags(Z_CRL* crl, std::uint32_t flags);
