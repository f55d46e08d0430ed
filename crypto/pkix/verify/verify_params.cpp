// Validation parameters: the five masked option words, the state modules found through the
// library context, the callbacks, the validation time and the initial policy settings.

#include "verify_internal.h"

#include "dispatch/res_query.h"
#include "lookup/lib_ctx_internal.h"
#include "z_err.h"
#include "z_lib_ctx.h"

#include <new>

namespace {

// Holds the settings a validation starts from, in a reference-counted record reached through a
// method table. Creation takes a reference on the library context, spreads the default flags over
// the option words and collects the modules the library context knows. Info calls then read or
// change members by id, with flags split into words on the way in and joined again on the way out.
// Each context adds a reference, and the last release frees the record.
constexpr std::int32_t kStrictWord = 3;
// The same command number is defined in verify_ctx.cpp, where ctxCreate sends it, so the two must
// change together.
constexpr std::int32_t kAddReference = 1;
constexpr std::uint32_t kHonouredAlways = 0x141;  // the bits the parameters themselves honour
constexpr std::int32_t kModuleRoom = 16;

// Maps the ids of the caller's stored pointers to slots 0 to 5. Id 22 is not one of them, so 23
// goes to slot 1. The result -1 tells the callers to go on to their own switch.
std::int32_t storedSlot(std::int32_t id) {
    switch (id) {
    case 21: return 0;
    case 23: return 1;
    case 24: return 2;
    case 25: return 3;
    case 26: return 4;
    case 27: return 5;
    default: return -1;
    }
}

// Adds a module record: one whose bit set equals a listed one's replaces it (replace) or is
// skipped (creation).
[[nodiscard]] int addModule(Z_VERIFY_PARAMS* params, const Zi_VERIFY_MODULE* module, bool replace) {
    if (module == nullptr) return Z_ERR_NULL_ARG;
    for (std::int32_t i = 0; i < params->modules->count; ++i) {
        const auto* listed = static_cast<const Zi_VERIFY_MODULE*>(params->modules->data[i]);
        // Whole sets are compared, not overlaps: with 0x3 listed, a module with 0x1 is added as a
        // further one.
        if (listed->bits != module->bits) continue;
        // loadedBits needs no update, since the bits are equal. The stack keeps a bare pointer, so
        // the module must outlive the parameters.
        if (replace) zi_stack_set(params->modules, i, const_cast<Zi_VERIFY_MODULE*>(module));
        return 0;
    }
    if (zi_stack_push(params->modules, const_cast<Zi_VERIFY_MODULE*>(module)) <= 0) return Z_ERR_ALLOC_FAILURE;
    params->loadedBits |= module->bits;
    return 0;
}

// Gathers the module items of the library context. Finding none is not an error, and an item that
// gives no data is passed over. As nothing is replaced here, the first module found for a bit set
// wins.
[[nodiscard]] int loadModules(Z_VERIFY_PARAMS* params) {
    ZiCandidates<kModuleRoom> found(params->mem);
    const Z_RES_CRITERIA query{ZI_RES_VERIFY, ZI_RES_VERIFY_MODULE, 0, nullptr, 0, nullptr};
    int rc = Z_LIB_CTX_find_resources(params->lib, &query, params->mem, found.slot());
    if (rc == Z_ERR_NOT_FOUND) return 0;
    if (rc != 0) return rc;
    for (std::int32_t i = 0; i < found->count; ++i) {
        const Zi_VERIFY_MODULE* module = nullptr;
        if (Z_RES_ITEM_get_data(found->items[i], &module) != 0 || module == nullptr) continue;
        rc = addModule(params, module, false);
        if (rc != 0) return rc;
    }
    return 0;
}

// Overwrites all the words, so flags missing from the value are switched off, and bits outside
// every mask are lost. The strict flag also zeroes the extension options; clearing it later does
// not bring them back.
void setWords(Z_VERIFY_PARAMS* params, std::uint32_t value) {
    for (std::int32_t i = 0; i < ZI_VERIFY_OPTION_WORDS; ++i) params->words[i] = value & Z_VERIFY_OPTION_MASKS[i];
    if ((value & Z_VERIFY_F_STRICT) != 0) params->extOptions = 0;
}

[[nodiscard]] int paramsDestroy(Z_VERIFY_PARAMS* params) {
    if (params == nullptr) return Z_ERR_NULL_ARG;
    // fetch_sub returns the count before the subtraction. With two holders it gives 2 and the
    // record stays; with one it gives 1 and the teardown goes ahead.
    if (params->references.fetch_sub(1) > 1) return 0;
    // Only the stack goes; the module records are not owned.
    zi_stack_free(params->modules);
    zi_verify_free_bstr_list(params->evPolicies);
    zi_verify_free_bstr_list(params->policySet);
    if (params->lib != nullptr) static_cast<void>(Z_LIB_CTX_free(params->lib));
    delete params;
    return 0;
}

// Builds the record with a count of 1, which belongs to the caller.
[[nodiscard]] int paramsCreate(Z_LIB_CTX* lib, const Z_RES_ITEM* item, Z_MEM* mem, Z_VERIFY_PARAMS** out) {
    if (lib == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    // The memory is passed by address, and what it holds afterwards is used for the record and its
    // lists.
    int rc = zi_lib_ctx_default_mem(lib, &mem);
    if (rc != 0) return rc;
    auto* params = new (std::nothrow) Z_VERIFY_PARAMS;
    if (params == nullptr) return Z_ERR_ALLOC_FAILURE;
    params->method = zi_verify_params_method();
    if (item != nullptr) {
        const ZI_VERIFY_PARAMS_METHOD* method = nullptr;
        if (Z_RES_ITEM_get_data(item, &method) == 0 && method != nullptr) params->method = method;
    }
    params->mem = mem;
    rc = Z_LIB_CTX_reference(lib);
    if (rc != 0) {
        // Nothing but the record exists yet, so a plain delete is enough.
        delete params;
        return rc;
    }
    // Set only once the reference is held, so that paramsDestroy gives back exactly the one taken.
    params->lib = lib;
    setWords(params, Z_VERIFY_DEFAULT_FLAGS);
    params->modules = zi_stack_new(mem, nullptr);
    params->evPolicies = zi_stack_new(mem, nullptr);
    params->policySet = zi_stack_new(mem, nullptr);
    // Modules are loaded only when all three lists exist, because addModule reads the module list
    // without a check.
    rc = params->modules == nullptr || params->evPolicies == nullptr || params->policySet == nullptr
             ? Z_ERR_ALLOC_FAILURE
             : loadModules(params);
    if (rc != 0) {
        // The count is still 1, so this call frees everything.
        static_cast<void>(paramsDestroy(params));
        return rc;
    }
    *out = params;
    return 0;
}

// Takes an array of string pointers ended by a null pointer; a null array leaves the set empty.
// The old strings go first, so a failed copy leaves a partial list.
[[nodiscard]] int replacePolicySet(Z_VERIFY_PARAMS* params, Z_BSTR* const* strings) {
    zi_verify_free_bstr_list(params->policySet);
    params->policySet = zi_stack_new(params->mem, nullptr);
    if (params->policySet == nullptr) return Z_ERR_ALLOC_FAILURE;
    for (; strings != nullptr && *strings != nullptr; ++strings) {
        const int rc = zi_verify_copy_bstr(params->policySet, *strings, params->mem);
        if (rc != 0) return rc;
    }
    return 0;
}

// As in the context, the id decides the type behind out, and pointers handed out are borrowed.
[[nodiscard]] int paramsGetInfo(Z_VERIFY_PARAMS* params, std::int32_t id, void* out) {
    auto* number = static_cast<std::int32_t*>(out);
    const std::int32_t slot = storedSlot(id);
    if (slot >= 0) {
        *static_cast<void**>(out) = params->stored[slot];
        return 0;
    }
    switch (id) {
    case Z_VERIFY_PARAMS_LIB_CTX: *static_cast<Z_LIB_CTX**>(out) = params->lib; return 0;
    case Z_VERIFY_PARAMS_MAX_LENGTH: *number = params->maxLength; return 0;
    case Z_VERIFY_PARAMS_FLAGS: *static_cast<std::uint32_t*>(out) = zi_verify_composite(params); return 0;
    // Gives the address of the member itself, so writing through it changes the parameters.
    case Z_VERIFY_PARAMS_CALLBACK: *static_cast<Z_VERIFY_CALLBACK**>(out) = &params->callback; return 0;
    case Z_VERIFY_PARAMS_CALLBACK_FN:
        *static_cast<ZI_VERIFY_CALLBACK_FN*>(out) = params->callback.function;
        return 0;
    case Z_VERIFY_PARAMS_CALLBACK_ARG: *static_cast<void**>(out) = params->callback.argument; return 0;
    case Z_VERIFY_PARAMS_TIME: *static_cast<const char**>(out) = params->time; return 0;
    case Z_VERIFY_PARAMS_ENTRY_CALLBACK:
        *static_cast<Z_VERIFY_ENTRY_CALLBACK**>(out) = &params->entryCallback;
        return 0;
    case Z_VERIFY_PARAMS_EXT_OPTIONS: *number = params->extOptions; return 0;
    // Modules added later through Z_VERIFY_PARAMS_MODULE count here as well, since addModule
    // extends loadedBits.
    case Z_VERIFY_PARAMS_HONOURED: *static_cast<std::uint32_t*>(out) = params->loadedBits | kHonouredAlways; return 0;
    case Z_VERIFY_PARAMS_POLICY_SET: *static_cast<Z_STACK**>(out) = params->policySet; return 0;
    case Z_VERIFY_PARAMS_MAPPING_INHIBIT:
    case Z_VERIFY_PARAMS_EXPLICIT_POLICY:
    case Z_VERIFY_PARAMS_ANY_POLICY_INHIBIT: *number = params->policySettings[id - Z_VERIFY_PARAMS_MAPPING_INHIBIT]; return 0;
    case Z_VERIFY_PARAMS_MEM: *static_cast<Z_MEM**>(out) = params->mem; return 0;
    // The caller supplies the index and gets the word as stored, without the mask applied.
    case Z_VERIFY_PARAMS_OPTION_WORD: {
        auto* word = static_cast<Z_VERIFY_OPTION_WORD*>(out);
        if (word->index < 0 || word->index >= ZI_VERIFY_OPTION_WORDS) return Z_ERR_BAD_DATA;
        word->word = static_cast<std::int32_t>(params->words[word->index]);
        return 0;
    }
    default: return Z_ERR_BAD_VALUE;
    }
}

[[nodiscard]] int paramsSetInfo(Z_VERIFY_PARAMS* params, std::int32_t id, void* value) {
    const auto number = [value] { return *static_cast<const std::int32_t*>(value); };
    const std::int32_t slot = storedSlot(id);
    if (slot >= 0) {
        // Stored as it is and not released in paramsDestroy, so the object stays the caller's.
        params->stored[slot] = value;
        return 0;
    }
    switch (id) {
    case Z_VERIFY_PARAMS_MAX_LENGTH: params->maxLength = number(); return 0;
    case Z_VERIFY_PARAMS_FLAGS: setWords(params, *static_cast<const std::uint32_t*>(value)); return 0;
    case Z_VERIFY_PARAMS_CALLBACK: params->callback = *static_cast<const Z_VERIFY_CALLBACK*>(value); return 0;
    case Z_VERIFY_PARAMS_CALLBACK_FN:
        // The function pointer travels as a void pointer, so the value is the function itself and
        // not the address of a variable holding it.
        params->callback.function = reinterpret_cast<ZI_VERIFY_CALLBACK_FN>(value);
        return 0;
    case Z_VERIFY_PARAMS_CALLBACK_ARG: params->callback.argument = value; return 0;
    // The text is not copied, so it must stay valid as long as the parameters may use it.
    case Z_VERIFY_PARAMS_TIME: params->time = static_cast<const char*>(value); return 0;
    case Z_VERIFY_PARAMS_ENTRY_CALLBACK:
        params->entryCallback = *static_cast<const Z_VERIFY_ENTRY_CALLBACK*>(value);
        return 0;
    case Z_VERIFY_PARAMS_EV_POLICY:
        // Pushes the string itself, unlike the policy set, which copies. After success the list
        // owns it and paramsDestroy frees it; after a failure it is still the caller's.
        return zi_stack_push(params->evPolicies, value) > 0 ? 0 : Z_ERR_ALLOC_FAILURE;
    // With replace on, a caller's module takes the place of a loaded one that has the same bit
    // set.
    case Z_VERIFY_PARAMS_MODULE: return addModule(params, static_cast<const Zi_VERIFY_MODULE*>(value), true);
    case Z_VERIFY_PARAMS_EXT_OPTIONS: params->extOptions = number(); return 0;
    case Z_VERIFY_PARAMS_POLICY_SET: return replacePolicySet(params, static_cast<Z_BSTR* const*>(value));
    case Z_VERIFY_PARAMS_POLICY_ADD:
        return zi_verify_copy_bstr(params->policySet, static_cast<const Z_BSTR*>(value), params->mem);
    case Z_VERIFY_PARAMS_MAPPING_INHIBIT:
    case Z_VERIFY_PARAMS_EXPLICIT_POLICY:
    case Z_VERIFY_PARAMS_ANY_POLICY_INHIBIT:
        // Relies on the three ids being consecutive, giving indexes 0, 1 and 2.
        params->policySettings[id - Z_VERIFY_PARAMS_MAPPING_INHIBIT] = number();
        return 0;
    case Z_VERIFY_PARAMS_OPTION_WORD: {
        const auto* word = static_cast<const Z_VERIFY_OPTION_WORD*>(value);
        if (word->index < 0 || word->index >= ZI_VERIFY_OPTION_WORDS) return Z_ERR_BAD_DATA;
        // Changes one word and leaves the other four, without masking the value;
        // zi_verify_composite masks on reading, so stray bits do not reach the joined flags.
        params->words[word->index] = static_cast<std::uint32_t>(word->word);
        // Keeps the rule of setWords: switching strict on zeroes the extension options, whichever
        // way it is set.
        if (word->index == kStrictWord && (params->words[kStrictWord] & Z_VERIFY_F_STRICT) != 0) params->extOptions = 0;
        return 0;
    }
    default: return Z_ERR_BAD_VALUE;
    }
}

[[nodiscard]] int paramsControl(Z_VERIFY_PARAMS* params, std::int32_t command) {
    if (command != kAddReference) return Z_ERR_NOT_SUPPORTED;
    // Each added reference must be matched by one zi_verify_params_free.
    params->references.fetch_add(1);
    return 0;
}

constexpr ZI_VERIFY_PARAMS_METHOD kMethod = {1, paramsCreate, paramsDestroy, paramsGetInfo, paramsSetInfo,
                                             paramsControl};

}  // namespace

const ZI_VERIFY_PARAMS_METHOD* zi_verify_params_method() { return &kMethod; }

// Joins the words into one flag value. The masks are applied again because
// Z_VERIFY_PARAMS_OPTION_WORD can store bits outside them.
std::uint32_t zi_verify_composite(const Z_VERIFY_PARAMS* params) {
    std::uint32_t flags = 0;
    for (std::int32_t i = 0; i < ZI_VERIFY_OPTION_WORDS; ++i) flags |= params->words[i] & Z_VERIFY_OPTION_MASKS[i];
    return flags;
}

int zi_verify_copy_bstr(Z_STACK* into, const Z_BSTR* string, Z_MEM* mem) {
    if (into == nullptr || string == nullptr) return Z_ERR_NULL_ARG;
    Z_BSTR* copy = zi_bstr_dup(string, mem);
    if (copy == nullptr) return Z_ERR_ALLOC_FAILURE;
    // The list did not take the copy, so it is freed here; otherwise nobody would hold it.
    if (zi_stack_push(into, copy) <= 0) {
        static_cast<void>(zi_bstr_free(copy));
        return Z_ERR_ALLOC_FAILURE;
    }
    return 0;
}

// Frees the strings along with the list, so it suits only lists that own their strings.
void zi_verify_free_bstr_list(Z_STACK* list) {
    if (list == nullptr) return;
    for (std::int32_t i = 0; i < list->count; ++i) static_cast<void>(zi_bstr_free(static_cast<Z_BSTR*>(list->data[i])));
    zi_stack_free(list);
}

// Finds the table through the library context, then passes the item on so that the new record can
// keep the table it carries.
int zi_verify_params_new(Z_LIB_CTX* lib, Z_MEM* mem, Z_VERIFY_PARAMS** out) {
    if (lib == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    const Z_RES_ITEM* item = nullptr;
    int rc = Z_LIB_CTX_get_resource(lib, ZI_RES_VERIFY, ZI_RES_VERIFY_PARAMS, 0, nullptr, &item);
    if (rc != 0) return rc;
    const ZI_VERIFY_PARAMS_METHOD* method = nullptr;
    rc = Z_RES_ITEM_get_data(item, &method);
    if (rc != 0) return rc;
    if (method == nullptr || method->create == nullptr) return Z_ERR_NOT_SUPPORTED;
    return method->create(lib, item, mem, out);
}

// Gives back one reference; the record goes away only with the last. Null is an error, not a
// no-op.
int zi_verify_params_free(Z_VERIFY_PARAMS* params) {
    if (params == nullptr) return Z_ERR_NULL_ARG;
    if (params->method == nullptr || params->method->destroy == nullptr) return Z_ERR_NOT_SUPPORTED;
    return params->method->destroy(params);
}

int zi_verify_params_control(Z_VERIFY_PARAMS* params, std::int32_t command) {
    if (params == nullptr) return Z_ERR_NULL_ARG;
    if (params->method == nullptr || params->method->control == nullptr) return Z_ERR_NOT_SUPPORTED;
    return params->method->control(params, command);
}

int zi_verify_params_get_info(Z_VERIFY_PARAMS* params, std::int32_t id, void* out) {
    if (params == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    if (params->method == nullptr || params->method->getInfo == nullptr) return Z_ERR_NOT_SUPPORTED;
    return params->method->getInfo(params, id, out);
}

int zi_verify_params_set_info(Z_VERIFY_PARAMS* params, std::int32_t id, void* value) {
    if (params == nullptr) return Z_ERR_NULL_ARG;
    // Ids whose value is a pointer of the caller's may be null; the rest read through it.
    const bool pointerValue = id == Z_VERIFY_PARAMS_CALLBACK_FN || id == Z_VERIFY_PARAMS_CALLBACK_ARG ||
                              id == Z_VERIFY_PARAMS_TIME || storedSlot(id) >= 0;
    if (value == nullptr && !pointerValue) return Z_ERR_NULL_ARG;
    if (params->method == nullptr || params->method->setInfo == nullptr) return Z_ERR_NOT_SUPPORTED;
    return params->method->setInfo(params, id, value);
}

int zi_verify_params_get_flags(Z_VERIFY_PARAMS* params, std::uint32_t* out) {
    return zi_verify_params_get_info(params, Z_VERIFY_PARAMS_FLAGS, out);
}

// Replaces the full set of flags. To add one, read the current value first and OR it in.
int zi_verify_params_set_flags(Z_VERIFY_PARAMS* params, std::uint32_t flags) {
    return zi_verify_params_set_info(params, Z_VERIFY_PARAMS_FLAGS, &flags);
}

// The result points into the parameters and must not be used after they are freed.
int zi_verify_params_get_callback(Z_VERIFY_PARAMS* params, Z_VERIFY_CALLBACK** out) {
    return zi_verify_params_get_info(params, Z_VERIFY_PARAMS_CALLBACK, out);
}

// Reads the words directly instead of going through the method table, and gives 1 or 0, not the
// flag's own bit.
int zi_verify_params_forgives_state_22(Z_VERIFY_PARAMS* params, std::int32_t* out) {
    if (params == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    *out = (zi_verify_composite(params) & Z_VERIFY_F_FORGIVE_22) != 0 ? 1 : 0;
    return 0;
}
