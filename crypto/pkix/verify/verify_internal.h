#pragma once

// The records behind the path-validation objects and the method tables their resource items
// carry, shared by the parameters, the context, the chain builder, the run and the modules.

#include "verify.h"

#include <atomic>
#include <cstdint>

struct ZI_VERIFY_PARAMS_METHOD {
    std::int32_t version;  // 1
    int (*create)(Z_LIB_CTX* lib, const Z_RES_ITEM* item, Z_MEM* mem, Z_VERIFY_PARAMS** out);
    int (*destroy)(Z_VERIFY_PARAMS* params);
    int (*getInfo)(Z_VERIFY_PARAMS* params, std::int32_t id, void* out);
    int (*setInfo)(Z_VERIFY_PARAMS* params, std::int32_t id, void* value);
    int (*control)(Z_VERIFY_PARAMS* params, std::int32_t command);
};

struct ZI_VERIFY_CTX_METHOD {
    std::int32_t version;  // 1
    int (*create)(Z_VERIFY_PARAMS* params, const Z_RES_ITEM* item, Z_MEM* mem, Z_VERIFY_CTX** out);
    int (*destroy)(Z_VERIFY_CTX* ctx);
    int (*getInfo)(Z_VERIFY_CTX* ctx, std::int32_t id, void* out);
    int (*setInfo)(Z_VERIFY_CTX* ctx, std::int32_t id, void* value);
};

struct ZI_VERIFY_ENTRY_METHOD {
    std::int32_t version;  // 1
    int (*getInfo)(Z_CHAIN_ENTRY* entry, std::int32_t id, void* out);
    int (*setInfo)(Z_CHAIN_ENTRY* entry, std::int32_t id, void* value);
};

// The data of the builder (subtype 10) and run (subtype 11) items.
struct ZI_VERIFY_BUILDER {
    std::int32_t version;
    int (*build)(Z_VERIFY_CTX* ctx, Z_CERT_STORE* store, Z_STACK* certificates, std::int32_t own);
};
struct ZI_VERIFY_RUNNER {
    std::int32_t version;
    int (*run)(Z_VERIFY_CTX* ctx, std::int32_t* valid);
};
// The data of an optional per-entry hook item (subtype 8): called once per run with 0, it
// answers the hook.
using ZI_VERIFY_HOOK_FN = int (*)(Z_VERIFY_CTX* ctx, Z_CHAIN_ENTRY* entry, std::int32_t depth);
struct ZI_VERIFY_HOOK_SOURCE {
    std::int32_t version;
    int (*get)(std::int32_t reserved, ZI_VERIFY_HOOK_FN* out);
};

inline constexpr std::int32_t ZI_VERIFY_OPTION_WORDS = 5;
inline constexpr std::int32_t ZI_VERIFY_STORED_POINTERS = 6;

struct Z_VERIFY_PARAMS {
    const ZI_VERIFY_PARAMS_METHOD* method = nullptr;
    std::atomic<std::int32_t> references{1};
    Z_LIB_CTX* lib = nullptr;
    std::uint32_t words[ZI_VERIFY_OPTION_WORDS] = {};
    std::int32_t maxLength = Z_VERIFY_DEFAULT_MAX_LENGTH;
    Z_VERIFY_CALLBACK callback{};
    Z_VERIFY_ENTRY_CALLBACK entryCallback{};
    const char* time = nullptr;  // not owned
    Z_STACK* modules = nullptr;  // of const Zi_VERIFY_MODULE*, not owned
    std::uint32_t loadedBits = 0;
    Z_STACK* evPolicies = nullptr;  // of Z_BSTR*, owned
    std::int32_t extOptions = Z_VERIFY_DEFAULT_EXT_OPTIONS;
    Z_STACK* policySet = nullptr;  // of Z_BSTR*, owned
    std::int32_t policySettings[3] = {};
    void* stored[ZI_VERIFY_STORED_POINTERS] = {};
    Z_MEM* mem = nullptr;
};

struct Z_VERIFY_CTX {
    const ZI_VERIFY_CTX_METHOD* method = nullptr;
    Z_VERIFY_PARAMS* params = nullptr;
    Z_VERIFY_CALLER caller{};
    std::int32_t reason = 0;
    std::int32_t position = 0;
    std::uint32_t resultBits = 0;
    Z_STACK* entries = nullptr;    // of Z_CHAIN_ENTRY*, owned
    Z_STACK* policySet = nullptr;  // of Z_BSTR*, owned
    std::int32_t policySettings[3] = {};
    void* policyTree = nullptr;
    ZI_VERIFY_TREE_FREE_FN freeTree = nullptr;
    Z_MEM* mem = nullptr;
};

struct Z_CHAIN_ENTRY {
    Z_CERT* certificate = nullptr;
    Z_CERT* secondCertificate = nullptr;
    Z_PKEY* key = nullptr;
    Z_CRL* crl = nullptr;
    std::int32_t state = 0;
    std::uint32_t flags = 0;
    std::uint32_t done = 0;
    Z_MEM* mem = nullptr;
    Z_LIB_CTX* lib = nullptr;
    const ZI_VERIFY_ENTRY_METHOD* method = nullptr;
    std::int32_t counter = 0;
};

// The composite flags of parameters.
std::uint32_t zi_verify_composite(const Z_VERIFY_PARAMS* params);
// Copies of a list of byte strings (Z_BSTR*) appended to `into` in the memory; 10005 on failure
// (the copies made so far stay).
[[nodiscard]] int zi_verify_copy_bstr(Z_STACK* into, const Z_BSTR* string, Z_MEM* mem);
void zi_verify_free_bstr_list(Z_STACK* list);

const ZI_VERIFY_PARAMS_METHOD* zi_verify_params_method();
const ZI_VERIFY_CTX_METHOD* zi_verify_ctx_method();
const ZI_VERIFY_ENTRY_METHOD* zi_verify_entry_method();

// The state modules of this folder.
int zi_verify_stat_signature(void* userData, Z_VERIFY_CTX* ctx, Z_CHAIN_ENTRY* entry, Z_CHAIN_ENTRY* next,
                             std::int32_t depth);
int zi_verify_stat_validity(void* userData, Z_VERIFY_CTX* ctx, Z_CHAIN_ENTRY* entry, Z_CHAIN_ENTRY* next,
                            std::int32_t depth);
int zi_verify_stat_ext(void* userData, Z_VERIFY_CTX* ctx, Z_CHAIN_ENTRY* entry, Z_CHAIN_ENTRY* next,
                       std::int32_t depth);
int zi_verify_stat_crl(void* userData, Z_VERIFY_CTX* ctx, Z_CHAIN_ENTRY* entry, Z_CHAIN_ENTRY* next,
                       std::int32_t depth);
