// The validation context (one chain, its outcome and the policy settings it starts from) and
// its chain entries.

#include "verify_internal.h"

#include "lookup/lib_ctx_internal.h"
#include "z_err.h"
#include "z_lib_ctx.h"
#include "z_pkey.h"

#include <new>

namespace {

// Keeps the state of one chain validation: a context record and the chain entries it collects.
// Creation finds a method table through the library context of the parameters; later info calls
// and the context's destruction go through the table stored in the object, while some small
// setters write the record directly. A context holds one reference on its parameters but takes its
// own copy of their policy set and policy settings, so changes made here do not reach the
// parameters. Entries added to a context belong to it and are freed with it.
constexpr std::int32_t kAddReference = 1;
// The one kind zi_verify_ctx_add_chain_entry accepts; another value gets Z_ERR_BAD_TYPE.
constexpr std::int32_t kEntryKind = 1;
// These masks must stay in step with the bit numbers zi_verify_ctx_set_result_bit takes: number 0
// is 0x1, number 1 is 0x2 and number 2 is 0x4.
constexpr std::uint32_t kResultEv = 0x1;
constexpr std::uint32_t kResultAlgorithms = 0x2;
constexpr std::uint32_t kResultSuiteB = 0x4;

// The list is created only when the first entry is added, so null is a normal case. Entries are
// released before the stack that holds their pointers.
void freeEntries(Z_STACK* entries) {
    if (entries == nullptr) return;
    for (std::int32_t i = 0; i < entries->count; ++i) {
        static_cast<void>(zi_chain_entry_free(static_cast<Z_CHAIN_ENTRY*>(entries->data[i])));
    }
    zi_stack_free(entries);
}

// Also cleans up a half-built context from ctxCreate, so members may still be null here.
[[nodiscard]] int ctxDestroy(Z_VERIFY_CTX* ctx) {
    if (ctx == nullptr) return Z_ERR_NULL_ARG;
    // Drops the reference taken in ctxCreate; the parameters live on while another holder remains.
    if (ctx->params != nullptr) static_cast<void>(zi_verify_params_free(ctx->params));
    freeEntries(ctx->entries);
    zi_verify_free_bstr_list(ctx->policySet);
    // A tree set without a free function is left alone, as the context then has no means to
    // release it.
    if (ctx->policyTree != nullptr && ctx->freeTree != nullptr) ctx->freeTree(ctx->policyTree);
    delete ctx;
    return 0;
}

// Replaces the context's list with copies of the strings in the given one. A null source leaves an
// empty list, which ctxSetInfo uses to clear the old strings. If a copy fails, the copies made
// before it stay in the list.
[[nodiscard]] int copyPolicySet(Z_VERIFY_CTX* ctx, const Z_STACK* from) {
    zi_verify_free_bstr_list(ctx->policySet);
    ctx->policySet = zi_stack_new(ctx->mem, nullptr);
    if (ctx->policySet == nullptr) return Z_ERR_ALLOC_FAILURE;
    for (std::int32_t i = 0; from != nullptr && i < from->count; ++i) {
        const int rc = zi_verify_copy_bstr(ctx->policySet, static_cast<const Z_BSTR*>(from->data[i]), ctx->mem);
        if (rc != 0) return rc;
    }
    return 0;
}

// Builds a context from the parameters and hands it out only once every step has succeeded.
[[nodiscard]] int ctxCreate(Z_VERIFY_PARAMS* params, const Z_RES_ITEM* item, Z_MEM* mem, Z_VERIFY_CTX** out) {
    if (params == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    auto* ctx = new (std::nothrow) Z_VERIFY_CTX;
    if (ctx == nullptr) return Z_ERR_ALLOC_FAILURE;
    ctx->method = zi_verify_ctx_method();
    // The table in the resource item wins over the built-in one; if the item yields none, the
    // built-in table stays.
    if (item != nullptr) {
        const ZI_VERIFY_CTX_METHOD* method = nullptr;
        if (Z_RES_ITEM_get_data(item, &method) == 0 && method != nullptr) ctx->method = method;
    }
    ctx->mem = mem != nullptr ? mem : params->mem;
    // Starting values only: later changes to the parameters' settings do not show up in this
    // context.
    for (std::int32_t i = 0; i < 3; ++i) ctx->policySettings[i] = params->policySettings[i];
    int rc = copyPolicySet(ctx, params->policySet);
    // The reference is taken after the last step that can fail for another reason, and ctx->params
    // is set only once it is held. On failure ctxDestroy therefore sees null parameters and does
    // not give back a reference that was never taken.
    if (rc == 0) rc = zi_verify_params_control(params, kAddReference);
    if (rc != 0) {
        static_cast<void>(ctxDestroy(ctx));
        return rc;
    }
    ctx->params = params;
    *out = ctx;
    return 0;
}

// The id decides what type out points to, so a mismatch writes through the wrong type. Pointers
// handed out are borrowed: no reference is added and nothing is copied. Null arguments are turned
// away earlier, in zi_verify_ctx_get_info.
[[nodiscard]] int ctxGetInfo(Z_VERIFY_CTX* ctx, std::int32_t id, void* out) {
    auto* number = static_cast<std::int32_t*>(out);
    switch (id) {
    case Z_VERIFY_CTX_PARAMS: *static_cast<Z_VERIFY_PARAMS**>(out) = ctx->params; return 0;
    case Z_VERIFY_CTX_CALLER: *static_cast<Z_VERIFY_CALLER*>(out) = ctx->caller; return 0;
    case Z_VERIFY_CTX_CALLER_KIND: *number = ctx->caller.kind; return 0;
    case Z_VERIFY_CTX_CALLER_FIRST: *static_cast<void**>(out) = ctx->caller.first; return 0;
    case Z_VERIFY_CTX_CALLER_SECOND: *static_cast<void**>(out) = ctx->caller.second; return 0;
    case Z_VERIFY_CTX_POSITION: *number = ctx->position; return 0;
    case Z_VERIFY_CTX_REASON: *number = ctx->reason; return 0;
    case Z_VERIFY_CTX_ENTRY_COUNT: *number = ctx->entries != nullptr ? ctx->entries->count : 0; return 0;
    // The record works both ways: the caller fills in the position and gets the entry back in it.
    case Z_VERIFY_CTX_ENTRY: {
        auto* at = static_cast<Z_VERIFY_ENTRY_AT*>(out);
        const std::int32_t count = ctx->entries != nullptr ? ctx->entries->count : 0;
        // One past the end is allowed and gives a null entry. With 3 entries, positions 0 to 2
        // give entries, 3 gives null with result 0, and 4 gives Z_ERR_BAD_VALUE. Without a list
        // the count is 0, so position 0 gives null and the list is not touched.
        if (at->position < 0 || at->position > count) return Z_ERR_BAD_VALUE;
        at->entry = at->position == count ? nullptr : static_cast<Z_CHAIN_ENTRY*>(ctx->entries->data[at->position]);
        return 0;
    }
    case Z_VERIFY_CTX_EV: *number = (ctx->resultBits & kResultEv) != 0 ? 1 : 0; return 0;
    case Z_VERIFY_CTX_ALGORITHMS_PASSED: *number = (ctx->resultBits & kResultAlgorithms) != 0 ? 1 : 0; return 0;
    case Z_VERIFY_CTX_SUITE_B_PASSED: *number = (ctx->resultBits & kResultSuiteB) != 0 ? 1 : 0; return 0;
    case Z_VERIFY_CTX_POLICY_SET: *static_cast<Z_STACK**>(out) = ctx->policySet; return 0;
    case Z_VERIFY_CTX_MAPPING_INHIBIT:
    case Z_VERIFY_CTX_EXPLICIT_POLICY:
    // The subtraction turns the three ids into indexes 0, 1 and 2, so they must stay consecutive
    // and in the order of the policySettings array.
    case Z_VERIFY_CTX_ANY_POLICY_INHIBIT: *number = ctx->policySettings[id - Z_VERIFY_CTX_MAPPING_INHIBIT]; return 0;
    case Z_VERIFY_CTX_POLICY_TREE: *static_cast<void**>(out) = ctx->policyTree; return 0;
    case Z_VERIFY_CTX_MEM: *static_cast<Z_MEM**>(out) = ctx->mem; return 0;
    default: return Z_ERR_BAD_VALUE;
    }
}

// For the first and second caller values the pointer itself is stored; the other ids read the new
// value through it. Parameters, entries, policy tree, memory and result bits have no case here and
// give Z_ERR_BAD_VALUE.
[[nodiscard]] int ctxSetInfo(Z_VERIFY_CTX* ctx, std::int32_t id, void* value) {
    // Reads only when called, so an id that stores the pointer itself can be given null without it
    // being followed.
    const auto number = [value] { return *static_cast<const std::int32_t*>(value); };
    switch (id) {
    case Z_VERIFY_CTX_CALLER: ctx->caller = *static_cast<const Z_VERIFY_CALLER*>(value); return 0;
    case Z_VERIFY_CTX_CALLER_KIND: ctx->caller.kind = number(); return 0;
    case Z_VERIFY_CTX_CALLER_FIRST: ctx->caller.first = value; return 0;
    case Z_VERIFY_CTX_CALLER_SECOND: ctx->caller.second = value; return 0;
    case Z_VERIFY_CTX_POSITION: ctx->position = number(); return 0;
    case Z_VERIFY_CTX_REASON: ctx->reason = number(); return 0;
    // The value is an array of string pointers ended by a null pointer. The old strings are
    // dropped before the first copy, so a failure leaves a shortened list, not the previous one.
    case Z_VERIFY_CTX_POLICY_SET: {
        int rc = copyPolicySet(ctx, nullptr);
        for (auto* const* strings = static_cast<Z_BSTR* const*>(value); rc == 0 && *strings != nullptr; ++strings) {
            rc = zi_verify_copy_bstr(ctx->policySet, *strings, ctx->mem);
        }
        return rc;
    }
    // Appends a copy without looking for an equal string, so duplicates are kept.
    case Z_VERIFY_CTX_POLICY_ADD: return zi_verify_copy_bstr(ctx->policySet, static_cast<const Z_BSTR*>(value), ctx->mem);
    case Z_VERIFY_CTX_MAPPING_INHIBIT:
    case Z_VERIFY_CTX_EXPLICIT_POLICY:
    case Z_VERIFY_CTX_ANY_POLICY_INHIBIT: ctx->policySettings[id - Z_VERIFY_CTX_MAPPING_INHIBIT] = number(); return 0;
    default: return Z_ERR_BAD_VALUE;
    }
}

// The initialisers must follow the member order of ZI_VERIFY_CTX_METHOD.
constexpr ZI_VERIFY_CTX_METHOD kCtxMethod = {1, ctxCreate, ctxDestroy, ctxGetInfo, ctxSetInfo};

// ---- chain entries ----

void freeOwned(Z_CHAIN_ENTRY* entry, std::int32_t id) {
    // Ownership is judged by the flag as it stands now, not as it was when the object was stored.
    // Without it the certificates and key belong to someone else. The member is not cleared, so
    // the caller must overwrite it or delete the entry.
    if ((entry->flags & Z_CHAIN_OWNS_OBJECTS) == 0) return;
    switch (id) {
    case Z_CHAIN_INFO_CERT:
        if (entry->certificate != nullptr) static_cast<void>(Z_CERT_free(entry->certificate));
        break;
    case Z_CHAIN_INFO_SECOND_CERT:
        if (entry->secondCertificate != nullptr) static_cast<void>(Z_CERT_free(entry->secondCertificate));
        break;
    case Z_CHAIN_INFO_PKEY:
        if (entry->key != nullptr) static_cast<void>(Z_PKEY_free(entry->key));
        break;
    default: break;
    }
}

// Certificates, key and revocation list come back as the entry's own pointers, with no reference
// added, so they last only as long as the entry keeps them.
[[nodiscard]] int entryGetInfo(Z_CHAIN_ENTRY* entry, std::int32_t id, void* out) {
    switch (id) {
    case Z_CHAIN_INFO_CERT: *static_cast<Z_CERT**>(out) = entry->certificate; return 0;
    case Z_CHAIN_INFO_SECOND_CERT: *static_cast<Z_CERT**>(out) = entry->secondCertificate; return 0;
    case Z_CHAIN_INFO_PKEY: *static_cast<Z_PKEY**>(out) = entry->key; return 0;
    case Z_CHAIN_INFO_FLAGS: *static_cast<std::uint32_t*>(out) = entry->flags; return 0;
    case Z_CHAIN_INFO_STATE: *static_cast<std::int32_t*>(out) = entry->state; return 0;
    case Z_CHAIN_INFO_CRL: *static_cast<Z_CRL**>(out) = entry->crl; return 0;
    case Z_CHAIN_INFO_MEM: *static_cast<Z_MEM**>(out) = entry->mem; return 0;
    case Z_CHAIN_INFO_COUNTER: *static_cast<std::int32_t*>(out) = entry->counter; return 0;
    default: return Z_ERR_BAD_VALUE;
    }
}

// Storing a certificate or key first releases the old one if the entry owns its objects. With the
// flag on, the new object becomes the entry's to free.
[[nodiscard]] int entrySetInfo(Z_CHAIN_ENTRY* entry, std::int32_t id, void* value) {
    switch (id) {
    case Z_CHAIN_INFO_CERT:
        freeOwned(entry, id);
        entry->certificate = static_cast<Z_CERT*>(value);
        return 0;
    case Z_CHAIN_INFO_SECOND_CERT:
        freeOwned(entry, id);
        entry->secondCertificate = static_cast<Z_CERT*>(value);
        return 0;
    case Z_CHAIN_INFO_PKEY:
        freeOwned(entry, id);
        entry->key = static_cast<Z_PKEY*>(value);
        return 0;
    // Unlike the certificates and key, this ignores the ownership flag. Setting the list already
    // held keeps it alive, while a different list or null releases the old one.
    case Z_CHAIN_INFO_CRL:
        // The entry always owns its list.
        if (entry->crl != nullptr && entry->crl != value) static_cast<void>(Z_CRL_free(entry->crl));
        entry->crl = static_cast<Z_CRL*>(value);
        return 0;
    case Z_CHAIN_INFO_FLAGS: entry->flags = *static_cast<const std::uint32_t*>(value); return 0;
    case Z_CHAIN_INFO_STATE: entry->state = *static_cast<const std::int32_t*>(value); return 0;
    case Z_CHAIN_INFO_COUNTER: entry->counter = *static_cast<const std::int32_t*>(value); return 0;
    default: return Z_ERR_BAD_VALUE;
    }
}

// A table without create or destroy: entries are made and freed directly by zi_chain_entry_new and
// zi_chain_entry_free.
constexpr ZI_VERIFY_ENTRY_METHOD kEntryMethod = {1, entryGetInfo, entrySetInfo};

// The entry methods, fetched through the entry's library context on first use.
[[nodiscard]] int entryMethod(Z_CHAIN_ENTRY* entry, const ZI_VERIFY_ENTRY_METHOD** out) {
    // Only a successful fetch is remembered, so after a failure the next call tries again. The
    // fetched table can still be null, which the callers check.
    if (entry->method == nullptr) {
        const ZI_VERIFY_ENTRY_METHOD* method = nullptr;
        const int rc = zi_lib_ctx_get_resource_data(entry->lib, ZI_RES_VERIFY, ZI_RES_VERIFY_ENTRY, 0, nullptr, &method);
        if (rc != 0) return rc;
        entry->method = method;
    }
    *out = entry->method;
    return 0;
}

}  // namespace

// The table is a compile-time constant, so its address can be used while verify_items.cpp fills
// its own static records.
const ZI_VERIFY_CTX_METHOD* zi_verify_ctx_method() { return &kCtxMethod; }
const ZI_VERIFY_ENTRY_METHOD* zi_verify_entry_method() { return &kEntryMethod; }

// The item goes on to create along with its table, so that the new context can take up the same
// table it was created through. A null memory falls back to that of the parameters in ctxCreate.
int zi_verify_ctx_new(Z_VERIFY_PARAMS* params, Z_MEM* mem, Z_VERIFY_CTX** out) {
    if (params == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    const Z_RES_ITEM* item = nullptr;
    int rc = Z_LIB_CTX_get_resource(params->lib, ZI_RES_VERIFY, ZI_RES_VERIFY_CTX, 0, nullptr, &item);
    if (rc != 0) return rc;
    const ZI_VERIFY_CTX_METHOD* method = nullptr;
    rc = Z_RES_ITEM_get_data(item, &method);
    if (rc != 0) return rc;
    if (method == nullptr || method->create == nullptr) return Z_ERR_NOT_SUPPORTED;
    return method->create(params, item, mem, out);
}

// Null is reported as an error here, not accepted as a no-op.
int zi_verify_ctx_free(Z_VERIFY_CTX* ctx) {
    if (ctx == nullptr) return Z_ERR_NULL_ARG;
    if (ctx->method == nullptr || ctx->method->destroy == nullptr) return Z_ERR_NOT_SUPPORTED;
    return ctx->method->destroy(ctx);
}

int zi_verify_ctx_get_info(Z_VERIFY_CTX* ctx, std::int32_t id, void* out) {
    if (ctx == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    if (ctx->method == nullptr || ctx->method->getInfo == nullptr) return Z_ERR_NOT_SUPPORTED;
    return ctx->method->getInfo(ctx, id, out);
}

int zi_verify_ctx_set_info(Z_VERIFY_CTX* ctx, std::int32_t id, void* value) {
    if (ctx == nullptr) return Z_ERR_NULL_ARG;
    // These two ids store the pointer as it is, so null is a valid value and clears them.
    const bool pointerValue = id == Z_VERIFY_CTX_CALLER_FIRST || id == Z_VERIFY_CTX_CALLER_SECOND;
    if (value == nullptr && !pointerValue) return Z_ERR_NULL_ARG;
    if (ctx->method == nullptr || ctx->method->setInfo == nullptr) return Z_ERR_NOT_SUPPORTED;
    return ctx->method->setInfo(ctx, id, value);
}

int zi_verify_ctx_get_params(Z_VERIFY_CTX* ctx, Z_VERIFY_PARAMS** out) {
    return zi_verify_ctx_get_info(ctx, Z_VERIFY_CTX_PARAMS, out);
}

int zi_verify_ctx_get_status(Z_VERIFY_CTX* ctx, std::int32_t* reason) {
    return zi_verify_ctx_get_info(ctx, Z_VERIFY_CTX_REASON, reason);
}

int zi_verify_ctx_get_entry_count(Z_VERIFY_CTX* ctx, std::int32_t* count) {
    return zi_verify_ctx_get_info(ctx, Z_VERIFY_CTX_ENTRY_COUNT, count);
}

// The output is written only on success. Asking for the position just past the last entry succeeds
// with null, so a loop can run until it sees null.
int zi_verify_ctx_get_chain_cert(Z_VERIFY_CTX* ctx, std::int32_t position, Z_CHAIN_ENTRY** out) {
    if (out == nullptr) return Z_ERR_NULL_ARG;
    Z_VERIFY_ENTRY_AT at{position, nullptr};
    const int rc = zi_verify_ctx_get_info(ctx, Z_VERIFY_CTX_ENTRY, &at);
    if (rc == 0) *out = at.entry;
    return rc;
}

// Position goes first: if setting it fails, the old reason is left untouched.
int zi_verify_ctx_set_error(Z_VERIFY_CTX* ctx, std::int32_t reason, std::int32_t position) {
    int rc = zi_verify_ctx_set_info(ctx, Z_VERIFY_CTX_POSITION, &position);
    if (rc == 0) rc = zi_verify_ctx_set_info(ctx, Z_VERIFY_CTX_REASON, &reason);
    return rc;
}

// Writes the record directly, without the method table. The two pointers stay the caller's;
// destroying the context does not release them.
int zi_verify_ctx_set_caller_info(Z_VERIFY_CTX* ctx, std::int32_t kind, void* first, void* second) {
    if (ctx == nullptr) return Z_ERR_NULL_ARG;
    ctx->caller = Z_VERIFY_CALLER{kind, first, second};
    return 0;
}

// On success the context owns the entry; on failure the caller still does. Entries are appended,
// so the order of the calls gives the positions used by zi_verify_ctx_get_chain_cert.
int zi_verify_ctx_add_chain_entry(Z_VERIFY_CTX* ctx, std::int32_t kind, Z_CHAIN_ENTRY* entry) {
    if (ctx == nullptr || entry == nullptr) return Z_ERR_NULL_ARG;
    if (kind != kEntryKind) return Z_ERR_BAD_TYPE;
    if (ctx->entries == nullptr) {
        ctx->entries = zi_stack_new(ctx->mem, nullptr);
        if (ctx->entries == nullptr) return Z_ERR_ALLOC_FAILURE;
    }
    return zi_stack_push(ctx->entries, entry) > 0 ? 0 : Z_ERR_ALLOC_FAILURE;
}

int zi_verify_ctx_set_policy_tree(Z_VERIFY_CTX* ctx, void* tree, ZI_VERIFY_TREE_FREE_FN freeTree) {
    if (ctx == nullptr) return Z_ERR_NULL_ARG;
    // The old tree is released with the function it came with, before that function is replaced.
    // Passing the same tree again keeps it and only changes its free function.
    if (ctx->policyTree != nullptr && ctx->policyTree != tree && ctx->freeTree != nullptr) ctx->freeTree(ctx->policyTree);
    ctx->policyTree = tree;
    ctx->freeTree = freeTree;
    return 0;
}

// Takes a bit number, not a mask: 1 with a nonzero switch ORs in 0x2, and with zero it clears 0x2
// and leaves the other bits.
int zi_verify_ctx_set_result_bit(Z_VERIFY_CTX* ctx, std::uint32_t bit, std::int32_t on) {
    if (ctx == nullptr) return Z_ERR_NULL_ARG;
    if (bit > 2) return Z_ERR_BAD_VALUE;
    if (on != 0) {
        ctx->resultBits |= 1U << bit;
    } else {
        ctx->resultBits &= ~(1U << bit);
    }
    return 0;
}

int zi_chain_entry_new(Z_VERIFY_PARAMS* params, Z_MEM* mem, std::uint32_t flags, Z_CHAIN_ENTRY** out) {
    if (params == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    auto* entry = new (std::nothrow) Z_CHAIN_ENTRY;
    if (entry == nullptr) return Z_ERR_ALLOC_FAILURE;
    // The method table stays null here and is fetched at the first info call. The library context
    // is borrowed without a reference, so it must still be alive at that point.
    entry->mem = mem != nullptr ? mem : params->mem;
    entry->flags = flags;
    entry->lib = params->lib;
    *out = entry;
    return 0;
}

// Works without the method table, so an entry whose table was never fetched can be freed too. The
// two certificates and the key go only if the entry owns them, the revocation list in either case.
int zi_chain_entry_free(Z_CHAIN_ENTRY* entry) {
    if (entry == nullptr) return Z_ERR_NULL_ARG;
    freeOwned(entry, Z_CHAIN_INFO_CERT);
    freeOwned(entry, Z_CHAIN_INFO_SECOND_CERT);
    freeOwned(entry, Z_CHAIN_INFO_PKEY);
    if (entry->crl != nullptr) static_cast<void>(Z_CRL_free(entry->crl));
    delete entry;
    return 0;
}

int zi_chain_entry_get_info(Z_CHAIN_ENTRY* entry, std::int32_t id, void* out) {
    if (entry == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    const ZI_VERIFY_ENTRY_METHOD* method = nullptr;
    const int rc = entryMethod(entry, &method);
    if (rc != 0) return rc;
    if (method == nullptr || method->getInfo == nullptr) return Z_ERR_NOT_SUPPORTED;
    return method->getInfo(entry, id, out);
}

int zi_chain_entry_set_info(Z_CHAIN_ENTRY* entry, std::int32_t id, void* value) {
    if (entry == nullptr) return Z_ERR_NULL_ARG;
    // For these ids null means storing no object; the others read a number through the pointer and
    // so need one.
    const bool pointerValue = id == Z_CHAIN_INFO_CERT || id == Z_CHAIN_INFO_SECOND_CERT || id == Z_CHAIN_INFO_PKEY ||
                              id == Z_CHAIN_INFO_CRL;
    if (value == nullptr && !pointerValue) return Z_ERR_NULL_ARG;
    const ZI_VERIFY_ENTRY_METHOD* method = nullptr;
    const int rc = entryMethod(entry, &method);
    if (rc != 0) return rc;
    if (method == nullptr || method->setInfo == nullptr) return Z_ERR_NOT_SUPPORTED;
    return method->setInfo(entry, id, value);
}

int zi_chain_entry_get_flags(Z_CHAIN_ENTRY* entry, std::uint32_t* flags) {
    return zi_chain_entry_get_info(entry, Z_CHAIN_INFO_FLAGS, flags);
}

// Replaces the whole flag word. Turning Z_CHAIN_OWNS_OBJECTS on or off also changes who frees the
// objects already stored.
int zi_chain_entry_set_flags(Z_CHAIN_ENTRY* entry, std::uint32_t flags) {
    return zi_chain_entry_set_info(entry, Z_CHAIN_INFO_FLAGS, &flags);
}

int zi_chain_entry_get_state(Z_CHAIN_ENTRY* entry, std::int32_t* state) {
    return zi_chain_entry_get_info(entry, Z_CHAIN_INFO_STATE, state);
}

int zi_chain_entry_set_state(Z_CHAIN_ENTRY* entry, std::int32_t state) {
    return zi_chain_entry_set_info(entry, Z_CHAIN_INFO_STATE, &state);
}

// The done word has no info id in the entry table, so it is read and written directly.
int zi_chain_entry_get_done(Z_CHAIN_ENTRY* entry, std::uint32_t* done) {
    if (entry == nullptr || done == nullptr) return Z_ERR_NULL_ARG;
    *done = entry->done;
    return 0;
}

int zi_chain_entry_set_done(Z_CHAIN_ENTRY* entry, std::uint32_t done) {
    if (entry == nullptr) return Z_ERR_NULL_ARG;
    entry->done = done;
    return 0;
}

// Hands out either the entry's own certificate, which is borrowed and may be null, or a new object
// decoded from it, which does not depend on the entry's pointer.
int zi_chain_entry_get_cert_object(Z_CHAIN_ENTRY* entry, Z_MEM* mem, std::int32_t kind, Z_CERT** out) {
    if (entry == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    const bool itself = (kind & Z_CHAIN_CERT_ITSELF) != 0;
    const bool newObject = (kind & Z_CHAIN_CERT_NEW_OBJECT) != 0;
    // Exactly one of the two bits must be set; both or neither is refused.
    if (itself == newObject) return Z_ERR_BAD_VALUE;
    if (itself) {
        *out = entry->certificate;
        return 0;
    }
    if (entry->certificate == nullptr) return Z_ERR_NULL_ARG;
    // A new object of the same certificate, decoded from its encoding.
    std::uint32_t length = 0;
    // The first call, with no buffer, asks for the length; the second, after the allocation,
    // writes the encoding.
    int rc = Z_CERT_to_binary(entry->certificate, 0, nullptr, &length);
    Z_CERT_CTX* certCtx = nullptr;
    // The copy is decoded under the same certificate context as the original.
    if (rc == 0) rc = Z_CERT_get_info(entry->certificate, Z_CERT_INFO_CTX, &certCtx);
    if (rc != 0) return rc;
    void* buffer = nullptr;
    Z_MEM* use = mem != nullptr ? mem : entry->mem;
    rc = zi_mem_alloc(use, length, &buffer);
    if (rc != 0) return rc;
    rc = Z_CERT_to_binary(entry->certificate, length, static_cast<std::uint8_t*>(buffer), &length);
    std::uint32_t used = 0;
    if (rc == 0) rc = Z_CERT_from_binary_mem(certCtx, use, 0, Z_CERT_TYPE_X509, length,
                                             static_cast<const std::uint8_t*>(buffer), &used, out);
    // Reached on success and failure alike, so the temporary encoding is released either way.
    zi_mem_free(use, buffer);
    return rc;
}
