// Path validation of a SignedData's signers: the signer's certificate (from the message, the
// signer or the caller's store), the run's own copy of the caller's validation parameters, and
// the validation context each signer keeps.

#include "signed_data.h"

#include "asn1/bstr.h"
#include "cms_ctx.h"
#include "pkix/store/store.h"
#include "pkix/verify/verify_internal.h"
#include "signer_info.h"

#include "z_cert.h"
#include "z_err.h"

namespace {

constexpr std::uint32_t kGivenCertsInOrder = 0x300;
constexpr std::int32_t kCallerIsCms = 3;
constexpr std::int32_t kAnyCategory = 0xFFFF;
constexpr std::int32_t kEntriesOwnTheList = 1;
// Stored module pointers of the parameters, by their info ids.
constexpr std::int32_t kStoredIds[] = {21, 23, 24, 25, 26, 27};

struct SearchHolder {
    Z_CERT_STORE_SEARCH* search = nullptr;
    Z_CERT_NAME* issuer = nullptr;
    SearchHolder() = default;
    SearchHolder(const SearchHolder&) = delete;
    SearchHolder& operator=(const SearchHolder&) = delete;
    ~SearchHolder() {
        if (search != nullptr) static_cast<void>(zi_cert_store_search_free(search));
        if (issuer != nullptr) static_cast<void>(Z_CERT_free(issuer));
    }
};

bool signerMatches(void* signer, Z_CERT* certificate) {
    ZI_CMS_FIND_PART asked{1, certificate, nullptr};
    return zi_cms_signer_ctrl(signer, ZI_SIGNER_MATCH, 0, &asked) == 0 && asked.result != nullptr;
}

// The store's first certificate the signer matches. The store compares key identifiers by
// prefix, so each candidate is confirmed by the signer's own match.
[[nodiscard]] int searchStore(SearchHolder& holder, void* signer, std::int32_t criterion, const Z_CERT_STORE_KEY& key,
                              Z_CERT** out) {
    int rc = zi_cert_store_search_find(holder.search, criterion, &key);
    while (rc == 0) {
        Z_CERT* candidate = nullptr;
        rc = zi_cert_store_search_get(holder.search, Z_SEARCH_INFO_CERT, &candidate);
        if (rc != 0) return rc;
        if (candidate != nullptr && signerMatches(signer, candidate)) {
            *out = candidate;
            return 0;
        }
        if (candidate != nullptr) static_cast<void>(Z_CERT_free(candidate));
        rc = zi_cert_store_search_find_next(holder.search);
    }
    return rc;
}

// The policy and EV lists are the parameters' own: each string is copied.
[[nodiscard]] int copyStrings(Z_STACK* from, Z_VERIFY_PARAMS* to, std::int32_t id) {
    for (std::int32_t i = 0; from != nullptr && i < from->count; ++i) {
        const auto* string = static_cast<const Z_BSTR*>(from->data[i]);
        if (id == Z_VERIFY_PARAMS_POLICY_ADD) {
            const int rc = zi_verify_params_set_info(to, id, const_cast<Z_BSTR*>(string));
            if (rc != 0) return rc;
            continue;
        }
        Z_BSTR* copy = zi_bstr_dup(string, to->mem);
        if (copy == nullptr) return Z_ERR_ALLOC_FAILURE;
        const int rc = zi_verify_params_set_info(to, id, copy);
        if (rc != 0) {
            static_cast<void>(zi_bstr_free(copy));
            return rc;
        }
    }
    return 0;
}

[[nodiscard]] int copyInto(Z_VERIFY_PARAMS* from, Z_VERIFY_PARAMS* to) {
    int rc = 0;
    for (std::int32_t i = 0; rc == 0 && i < ZI_VERIFY_OPTION_WORDS; ++i) {
        Z_VERIFY_OPTION_WORD word{i, 0};
        rc = zi_verify_params_get_info(from, Z_VERIFY_PARAMS_OPTION_WORD, &word);
        if (rc == 0) rc = zi_verify_params_set_info(to, Z_VERIFY_PARAMS_OPTION_WORD, &word);
    }
    for (std::int32_t id : {Z_VERIFY_PARAMS_MAX_LENGTH, Z_VERIFY_PARAMS_EXT_OPTIONS, Z_VERIFY_PARAMS_MAPPING_INHIBIT,
                            Z_VERIFY_PARAMS_EXPLICIT_POLICY, Z_VERIFY_PARAMS_ANY_POLICY_INHIBIT}) {
        std::int32_t value = 0;
        if (rc == 0) rc = zi_verify_params_get_info(from, id, &value);
        if (rc == 0) rc = zi_verify_params_set_info(to, id, &value);
    }
    for (std::int32_t id : kStoredIds) {
        void* stored = nullptr;
        if (rc == 0) rc = zi_verify_params_get_info(from, id, &stored);
        if (rc == 0) rc = zi_verify_params_set_info(to, id, stored);
    }
    const char* time = nullptr;
    if (rc == 0) rc = zi_verify_params_get_info(from, Z_VERIFY_PARAMS_TIME, &time);
    if (rc == 0) rc = zi_verify_params_set_info(to, Z_VERIFY_PARAMS_TIME, const_cast<char*>(time));
    Z_VERIFY_CALLBACK* callback = nullptr;
    if (rc == 0) rc = zi_verify_params_get_info(from, Z_VERIFY_PARAMS_CALLBACK, &callback);
    if (rc == 0) rc = zi_verify_params_set_info(to, Z_VERIFY_PARAMS_CALLBACK, callback);
    Z_VERIFY_ENTRY_CALLBACK* entryCallback = nullptr;
    if (rc == 0) rc = zi_verify_params_get_info(from, Z_VERIFY_PARAMS_ENTRY_CALLBACK, &entryCallback);
    if (rc == 0) rc = zi_verify_params_set_info(to, Z_VERIFY_PARAMS_ENTRY_CALLBACK, entryCallback);
    Z_STACK* policies = nullptr;
    if (rc == 0) rc = zi_verify_params_get_info(from, Z_VERIFY_PARAMS_POLICY_SET, &policies);
    if (rc == 0) rc = copyStrings(policies, to, Z_VERIFY_PARAMS_POLICY_ADD);
    // The EV policies and the module list have no reader of their own.
    if (rc == 0) rc = copyStrings(from->evPolicies, to, Z_VERIFY_PARAMS_EV_POLICY);
    for (std::int32_t i = 0; rc == 0 && from->modules != nullptr && i < from->modules->count; ++i) {
        rc = zi_verify_params_set_info(to, Z_VERIFY_PARAMS_MODULE, from->modules->data[i]);
    }
    return rc;
}

// A copy of the caller's validation parameters: option words, limits, time, callbacks, stored
// pointers, the policy settings and set, the EV policies and the state modules.
[[nodiscard]] int copyParams(Z_VERIFY_PARAMS* from, Z_MEM* mem, Z_VERIFY_PARAMS** out) {
    Z_LIB_CTX* lib = nullptr;
    int rc = zi_verify_params_get_info(from, Z_VERIFY_PARAMS_LIB_CTX, &lib);
    Z_VERIFY_PARAMS* to = nullptr;
    if (rc == 0) rc = zi_verify_params_new(lib, mem, &to);
    if (rc != 0) return rc;
    rc = copyInto(from, to);
    if (rc != 0) {
        static_cast<void>(zi_verify_params_free(to));
        return rc;
    }
    *out = to;
    return 0;
}

// The certificates the chain is built from, each a new reference the chain takes over: the
// signer's first, then the message's.
[[nodiscard]] int collectCertificates(Z_CMS_SIGNED* sd, void* signer, Z_CERT_STORE* store, Z_STACK* list) {
    Z_CERT* first = nullptr;
    std::int32_t position = -1;
    int rc = 0;
    if (zi_cms_signed_find_signer_cert(sd, signer, &position) == 0) {
        rc = zi_cms_signed_cert_object(sd, sd->certificates[static_cast<std::size_t>(position)], &first);
        if (rc == 0) rc = Z_CERT_reference(first);
    }
    if (rc == 0 && first == nullptr) {
        rc = zi_cms_signer_part_get_info(signer, ZI_SIGNER_CERT, &first);
        if (rc == 0 && first != nullptr) rc = Z_CERT_reference(first);
    }
    // A message without the signer's certificate: the store may hold it.
    if (rc == 0 && first == nullptr && store != nullptr && zi_cms_signed_store_cert(sd, signer, store, &first) != 0) {
        first = nullptr;
    }
    if (rc != 0) return rc;
    const Z_CERT* head = first;
    if (first != nullptr && zi_stack_push(list, first) <= 0) {
        static_cast<void>(Z_CERT_free(first));
        return Z_ERR_ALLOC_FAILURE;
    }
    for (std::size_t i = 0; i < sd->certificates.size(); ++i) {
        Z_CERT* each = nullptr;
        rc = zi_cms_signed_cert_object(sd, sd->certificates[i], &each);
        if (rc != 0) return rc;
        if (each == head) continue;
        rc = Z_CERT_reference(each);
        if (rc != 0) return rc;
        if (zi_stack_push(list, each) <= 0) {
            static_cast<void>(Z_CERT_free(each));
            return Z_ERR_ALLOC_FAILURE;
        }
    }
    return 0;
}

void freeList(Z_STACK* list) {
    if (list == nullptr) return;
    for (std::int32_t i = 0; i < list->count; ++i) {
        if (list->data[i] != nullptr) static_cast<void>(Z_CERT_free(static_cast<Z_CERT*>(list->data[i])));
    }
    zi_stack_free(list);
}

}  // namespace

int zi_cms_signed_store_cert(Z_CMS_SIGNED* sd, void* signer, Z_CERT_STORE* store, Z_CERT** out) {
    *out = nullptr;
    if (store == nullptr) return Z_ERR_NOT_SUPPORTED;
    SearchHolder holder;
    int rc = zi_cert_store_search_new(store, &holder.search);
    if (rc != 0) return rc;
    ZI_SIGNER_BYTES keyId{};
    if (zi_cms_signer_part_get_info(signer, ZI_SIGNER_KEY_ID, &keyId) == 0 && keyId.bytes != nullptr &&
        keyId.length > 0) {
        const Z_STORE_BYTES bytes{static_cast<std::uint32_t>(keyId.length), keyId.bytes};
        const Z_CERT_STORE_KEY key{kAnyCategory, &bytes, nullptr, 0, 0};
        return searchStore(holder, signer, Z_STORE_BY_KEY_ID, key, out);
    }
    ZI_CMS_NAME issuer{};
    rc = zi_cms_signer_part_get_info(signer, ZI_SIGNER_ISSUER, &issuer);
    ZI_SIGNER_BYTES serial{};
    if (rc == 0) rc = zi_cms_signer_part_get_info(signer, ZI_SIGNER_SERIAL, &serial);
    Z_CERT_CTX* certs = nullptr;
    if (rc == 0) rc = zi_cms_ctx_get_info(sd->ctx, ZI_CMS_CTX_CERTS, &certs);
    std::uint32_t used = 0;
    if (rc == 0) rc = Z_CERT_NAME_from_binary(certs, sd->mem, 0, issuer.length, issuer.bytes, &used, &holder.issuer);
    if (rc != 0) return rc;
    const Z_STORE_BYTES serialBytes{static_cast<std::uint32_t>(serial.length), serial.bytes};
    const Z_CERT_STORE_KEY key{kAnyCategory, holder.issuer, &serialBytes, 0, 0};
    return searchStore(holder, signer, Z_STORE_BY_ISSUER_SERIAL, key, out);
}

// The validation parameters are the caller's: the run works on its own copy, with the given
// certificates taken in order.
int zi_cms_signed_prepare_validation(Z_CMS_SIGNED* sd, void* signer, Z_CERT_STORE* store, Z_VERIFY_PARAMS* params) {
    Z_VERIFY_PARAMS* own = nullptr;
    int rc = copyParams(params, sd->mem, &own);
    if (rc != 0) return rc;
    std::uint32_t flags = 0;
    rc = zi_verify_params_get_flags(own, &flags);
    if (rc == 0) rc = zi_verify_params_set_flags(own, flags | kGivenCertsInOrder);
    Z_VERIFY_CTX* ctx = nullptr;
    if (rc == 0) rc = zi_verify_ctx_new(own, sd->mem, &ctx);
    // The context holds its own reference to the parameters.
    static_cast<void>(zi_verify_params_free(own));
    if (rc != 0) return rc;

    Z_STACK* list = zi_stack_new(sd->mem, nullptr);
    rc = list == nullptr ? Z_ERR_ALLOC_FAILURE : collectCertificates(sd, signer, store, list);
    if (rc == 0) rc = zi_verify_ctx_build_chain(ctx, store, list, kEntriesOwnTheList);
    if (rc == 0) rc = zi_verify_ctx_set_caller_info(ctx, kCallerIsCms, sd->ctx, sd);
    freeList(list);  // what the chain did not take
    if (rc == 0) rc = zi_cms_signer_part_set_info(signer, ZI_SIGNER_VERIFY_CTX, 0, ctx);
    if (rc != 0) static_cast<void>(zi_verify_ctx_free(ctx));
    return rc;
}
