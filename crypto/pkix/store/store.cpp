// The store object: its providers, info and control, references and locks; and the public entry
// points, which reach a store through the table its resource item gave it.

#include "store_internal.h"

#include "dispatch/res_item.h"
#include "lookup/lib_ctx_internal.h"
#include "z_err.h"
#include "z_lib_ctx.h"

namespace {

// One counter for the whole process: no two providers share an id.
std::atomic<std::int32_t> gNextProviderId{1};

// Written into the parameter records this code builds itself: the first memory provider in
// storeNew and the directories added through storeSetInfo.
constexpr std::int32_t kParamsVersion = 2;
// The low sixteen bits set. Category tests AND two masks, so a directory added with this one meets
// any key mask that has a bit in that range; a key mask of 0 still meets nothing.
constexpr std::int32_t kAllCategories = 0xFFFF;

// Runs when the last reference goes, and in storeNew when construction stops halfway, which is why
// ctx and lib may still be null here. It takes no lock, as nobody else can hold the store at
// either point.
void destroy(Z_CERT_STORE* store) {
    // A null provider empties the whole cache. This must come before the providers are freed,
    // because the data of each entry is released through the provider it came from.
    zi_store_cache_drop_provider(store, nullptr);
    for (Z_CERT_STORE_PROVIDER* provider : store->providers) zi_store_provider_free(provider);
    if (store->ctx != nullptr) static_cast<void>(Z_CERT_CTX_free(store->ctx));
    if (store->lib != nullptr) static_cast<void>(Z_LIB_CTX_free(store->lib));
    delete store;
}

// The item flags of a provider kind; 0 for an unknown kind.
std::uint32_t itemFlags(std::int32_t kind) {
    switch (kind) {
    case Z_STORE_PROVIDER_MEMORY: return ZI_STORE_ITEM_MEMORY;
    case Z_STORE_PROVIDER_HASHED_DIR: return ZI_STORE_ITEM_HASHED_DIR;
    case Z_STORE_PROVIDER_SOURCE: return ZI_STORE_ITEM_SOURCE;
    default: return 0;
    }
}

// Looks up the method table for the kind, lets it create the provider, then appends the provider
// to the list. List order is the order providers were added. storeControl calls this with the
// mutex held; storeNew calls it without, since its store is not yet visible to others.
[[nodiscard]] int addProvider(Z_CERT_STORE* store, Z_CERT_STORE_PROVIDER_PARAMS* params) {
    if (params == nullptr) return Z_ERR_NULL_ARG;
    const std::uint32_t flags = itemFlags(params->kind);
    if (flags == 0) return Z_ERR_BAD_DATA;
    const ZI_STORE_PROVIDER_METHOD* table = nullptr;
    // The table comes from the library context's resource items, not from a fixed list, so a
    // context can supply its own provider implementations. The flags pick the item of the
    // requested kind.
    int rc = zi_lib_ctx_get_resource_data(store->lib, ZI_RES_CERT_STORE, ZI_CERT_STORE_M_PROVIDER, flags, nullptr,
                                          &table);
    if (rc != 0) return rc;
    // An item may exist with no create function; that is reported as unsupported, while an unknown
    // kind was already refused above as bad data.
    if (table == nullptr || table->create == nullptr) return Z_ERR_NOT_SUPPORTED;
    Z_CERT_STORE_PROVIDER* provider = nullptr;
    rc = table->create(store->mem, table, store->ctx, params, &provider);
    if (rc != 0) return rc;
    try {
        // The list can throw when it grows. The provider is not yet owned by the store then, so it
        // is freed here and the exception becomes a library code.
        store->providers.push_back(provider);
    } catch (...) {
        zi_store_provider_free(provider);
        return Z_ERR_ALLOC_FAILURE;
    }
    // The id is given only once the provider is in the list, so a failed add uses up no number and
    // leaves params->providerId as the caller set it. The caller needs this id for a later remove,
    // control or info call.
    provider->id = gNextProviderId.fetch_add(1);
    params->providerId = provider->id;
    // A later provider with this flag replaces the earlier default, which stays in the list as an
    // ordinary provider.
    if ((params->flags & Z_STORE_PARAMS_DEFAULT) != 0) store->defaultProvider = provider;
    return 0;
}

// The argument points to an int32 provider id, as addProvider wrote it to providerId. Runs under
// the store's mutex, taken by storeControl.
[[nodiscard]] int removeProvider(Z_CERT_STORE* store, const void* argument) {
    if (argument == nullptr) return Z_ERR_NULL_ARG;
    const std::int32_t id = *static_cast<const std::int32_t*>(argument);
    for (auto it = store->providers.begin(); it != store->providers.end(); ++it) {
        if ((*it)->id != id) continue;
        Z_CERT_STORE_PROVIDER* provider = *it;
        // Cached entries point at their provider and hold data it must release, so they go first,
        // while the provider is still alive.
        zi_store_cache_drop_provider(store, provider);
        store->providers.erase(it);
        // Searches that need a default then fail instead of writing into freed memory.
        if (store->defaultProvider == provider) store->defaultProvider = nullptr;
        zi_store_provider_free(provider);
        return 0;
    }
    return Z_ERR_NOT_FOUND;
}

// Does not lock: the caller holds store->mutex and keeps it while using the result, or a
// concurrent remove could free the provider in between.
Z_CERT_STORE_PROVIDER* providerById(Z_CERT_STORE* store, std::int32_t id) {
    for (Z_CERT_STORE_PROVIDER* provider : store->providers) {
        if (provider->id == id) return provider;
    }
    return nullptr;
}

// Builds a store with one reference, its own certificate context and a memory provider as the
// default. *out is written only on success. From the allocation on, rc carries the first failure
// past the remaining steps to a single cleanup.
[[nodiscard]] int storeNew(Z_LIB_CTX* lib, const Z_RES_ITEM* item, Z_MEM* mem, Z_CERT_STORE** out) {
    if (lib == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    const ZI_CERT_STORE_METHOD* table = zi_cert_store_method();
    // The store keeps the table of the item it was made from, and later public calls dispatch
    // through it. Without an item the built-in table is used.
    if (item != nullptr) {
        const int rc = Z_RES_ITEM_get_data(item, &table);
        if (rc != 0) return rc;
    }
    int rc = zi_lib_ctx_default_mem(lib, &mem);
    if (rc != 0) return rc;
    auto* store = new (std::nothrow) Z_CERT_STORE;
    if (store == nullptr) return Z_ERR_ALLOC_FAILURE;
    store->method = table;
    store->mem = mem;
    rc = Z_LIB_CTX_reference(lib);
    // Recorded only after the reference succeeded, so that destroy does not give back a reference
    // the store never took.
    if (rc == 0) store->lib = lib;
    if (rc == 0) rc = Z_CERT_CTX_new_mem(lib, mem, &store->ctx);
    Z_CERT_STORE_PROVIDER_PARAMS params{
        kParamsVersion, Z_STORE_PARAMS_DEFAULT, Z_STORE_PROVIDER_MEMORY, 0, nullptr, 0, 0, 0};
    // Goes straight to addProvider rather than through the control slot. The default flag in
    // params makes this memory provider the default until another add claims that place.
    if (rc == 0) rc = addProvider(store, &params);
    if (rc != 0) {
        destroy(store);
        return rc;
    }
    *out = store;
    return 0;
}

[[nodiscard]] int storeReference(Z_CERT_STORE* store) {
    if (store == nullptr) return Z_ERR_NULL_ARG;
    store->references.fetch_add(1);
    return 0;
}

// fetch_sub returns the count before the subtraction: with two references the first call sees 2
// and only lowers the count, the second sees 1 and destroys the store.
[[nodiscard]] int storeFree(Z_CERT_STORE* store) {
    if (store == nullptr) return 0;
    if (store->references.fetch_sub(1) != 1) return 0;
    destroy(store);
    return 0;
}

// Writes through out without checking it; Z_CERT_STORE_get_info has already refused a null. The
// type behind out depends on the id. The pointers handed out for the library context, certificate
// context and memory are borrowed: no reference is added for the caller.
[[nodiscard]] int storeGetInfo(Z_CERT_STORE* store, std::int32_t id, void* out) {
    switch (id) {
    case Z_STORE_INFO_LIB_CTX: *static_cast<Z_LIB_CTX**>(out) = store->lib; return 0;
    case Z_STORE_INFO_FINGERPRINT_DIGEST: *static_cast<std::int32_t*>(out) = store->fingerprintDigest; return 0;
    case Z_STORE_INFO_ENTRY_COUNT: {
        const std::lock_guard<std::mutex> guard(store->mutex);
        *static_cast<std::int32_t*>(out) = static_cast<std::int32_t>(store->cache.size());
        return 0;
    }
    case Z_STORE_INFO_CERT_CTX: {
        // storeSetInfo can swap the context under this mutex, so the pointer is read under it too.
        const std::lock_guard<std::mutex> guard(store->mutex);
        *static_cast<Z_CERT_CTX**>(out) = store->ctx;
        return 0;
    }
    case Z_STORE_INFO_SOURCES_ENABLED: {
        const std::lock_guard<std::mutex> guard(store->mutex);
        // Stays the answer when no provider in the list offers info, for example in a store
        // holding only providers without that slot.
        int rc = Z_ERR_NOT_FOUND;
        for (Z_CERT_STORE_PROVIDER* provider : store->providers) {
            if (zi_store_provider_has_info(provider))
                rc = zi_store_provider_info(provider, Z_STORE_SOURCE_ENABLED, out);
        }
        return rc;
    }
    case Z_STORE_INFO_MEM: *static_cast<Z_MEM**>(out) = store->mem; return 0;
    default: return Z_ERR_BAD_TYPE;
    }
}

// Checks value separately for each id that reads it, because the public entry point passes a null
// through. An id not listed here, such as the memory one, is an unknown id even though get-info
// answers it.
[[nodiscard]] int storeSetInfo(Z_CERT_STORE* store, std::int32_t id, const void* value) {
    switch (id) {
    // These can be read but not replaced: the library context is fixed at creation and the entry
    // count follows from the cache.
    case Z_STORE_INFO_LIB_CTX:
    case Z_STORE_INFO_ENTRY_COUNT: return Z_ERR_DENIED;
    case Z_STORE_INFO_FINGERPRINT_DIGEST:
        if (value == nullptr) return Z_ERR_NULL_ARG;
        store->fingerprintDigest = *static_cast<const std::int32_t*>(value);
        return 0;
    case Z_STORE_INFO_CERT_CTX: {
        if (value == nullptr) return Z_ERR_NULL_ARG;
        auto* ctx = static_cast<Z_CERT_CTX*>(const_cast<void*>(value));
        // The new context is referenced before the old one is freed. Setting the context the store
        // already has therefore cannot drop its count to zero, and a failed reference leaves the
        // store as it was.
        const int rc = zi_store_ctx_reference(ctx);
        if (rc != 0) return rc;
        const std::lock_guard<std::mutex> guard(store->mutex);
        // Providers made before keep the context they referenced.
        static_cast<void>(Z_CERT_CTX_free(store->ctx));
        store->ctx = ctx;
        return 0;
    }
    case Z_STORE_INFO_SOURCES_ENABLED: {
        if (value == nullptr) return Z_ERR_NULL_ARG;
        const std::int32_t enabled = *static_cast<const std::int32_t*>(value);
        // Checked before any provider is touched, so a bad value changes nothing.
        if (enabled != 0 && enabled != 1) return Z_ERR_BAD_VALUE;
        const std::lock_guard<std::mutex> guard(store->mutex);
        int rc = Z_ERR_NOT_FOUND;
        for (Z_CERT_STORE_PROVIDER* provider : store->providers) {
            if (zi_store_provider_has_control(provider))
                rc = zi_store_provider_control(provider, Z_STORE_SOURCE_ENABLED, value);
        }
        return rc;
    }
    case Z_STORE_INFO_TRUSTED_DIR:
    case Z_STORE_INFO_UNTRUSTED_DIR: {
        if (value == nullptr) return Z_ERR_NULL_ARG;
        // The two directory ids are shorthand for adding a hashed-directory provider. They differ
        // only in the result tag, 1 for trusted and 0 for untrusted. The flags are 0, so the
        // default provider stays as it is, and the new provider's id is written to this local
        // record and not returned.
        Z_CERT_STORE_PROVIDER_PARAMS params{kParamsVersion,
                                            0,
                                            Z_STORE_PROVIDER_HASHED_DIR,
                                            0,
                                            static_cast<const char*>(value),
                                            Z_STORE_HASH_SHA1,
                                            id == Z_STORE_INFO_TRUSTED_DIR ? 1 : 0,
                                            kAllCategories};
        // Called with the mutex free, because storeControl locks it itself and a std::mutex must
        // not be locked twice by one thread. Going through the table also respects a store whose
        // control slot differs.
        return store->method->control(store, Z_STORE_CONTROL_ADD_PROVIDER, &params);
    }
    default: return Z_ERR_BAD_TYPE;
    }
}

// This is the reader-writer lock offered to callers, separate from the mutex that guards the
// store's own lists. Any mode other than shared takes it exclusively.
[[nodiscard]] int storeLock(Z_CERT_STORE* store, std::int32_t mode) {
    if (mode == Z_STORE_LOCK_SHARED) {
        store->rwLock.lock_shared();
    } else {
        store->rwLock.lock();
        // Set after the lock is gained and cleared before it is given up, so the flag changes only
        // while its writer has exclusive hold.
        store->exclusiveHeld = true;
    }
    return 0;
}

[[nodiscard]] int storeUnlock(Z_CERT_STORE* store) {
    // While the lock is held exclusively nobody holds it shared, so the flag tells the modes apart.
    if (store->exclusiveHeld) {
        store->exclusiveHeld = false;
        store->rwLock.unlock();
    } else {
        store->rwLock.unlock_shared();
    }
    return 0;
}

// Holds the mutex for the whole add or remove, so that the provider list, default provider and
// cache change together as seen by other calls that lock it.
[[nodiscard]] int storeControl(Z_CERT_STORE* store, std::int32_t code, void* argument) {
    const std::lock_guard<std::mutex> guard(store->mutex);
    switch (code) {
    case Z_STORE_CONTROL_ADD_PROVIDER: return addProvider(store, static_cast<Z_CERT_STORE_PROVIDER_PARAMS*>(argument));
    case Z_STORE_CONTROL_REMOVE_PROVIDER: return removeProvider(store, argument);
    default: return Z_ERR_NOT_SUPPORTED;
    }
}

// The entries are positional and must follow the member order of ZI_CERT_STORE_METHOD. The search
// slots are implemented outside this group of functions but reached through the same table.
const ZI_CERT_STORE_METHOD kStoreMethod = {
    ZI_METHOD_HEADER_V1,
    storeNew,
    storeReference,
    storeFree,
    storeGetInfo,
    storeSetInfo,
    storeLock,
    storeUnlock,
    storeControl,
    zi_store_search_new_slot,
    zi_store_search_free_slot,
    zi_store_search_reset_slot,
    zi_store_search_store_slot,
    zi_store_search_save_slot,
    zi_store_search_remove_slot,
    zi_store_search_get_slot,
    zi_store_search_set_slot,
    zi_store_search_find_slot,
    zi_store_search_find_next_slot,
    zi_store_search_end_slot,
};

// The table of an object that begins with one; null for a null object.
template <typename Object>
const ZI_CERT_STORE_METHOD* tableOf(Object* object) {
    return object != nullptr ? object->method : nullptr;
}

}  // namespace

const ZI_CERT_STORE_METHOD* zi_cert_store_method() { return &kStoreMethod; }

// ---- public entry points: null arguments 10017, empty slots 10011 -------------------------------

#define ZI_STORE_DISPATCH(object, slot, ...)                                                  \
    do {                                                                                      \
        const ZI_CERT_STORE_METHOD* table = tableOf(object);                                  \
        if (table == nullptr) return Z_ERR_NULL_ARG;                                          \
        return table->slot != nullptr ? table->slot(__VA_ARGS__) : Z_ERR_NOT_SUPPORTED;       \
    } while (false)

// Finds the store item in the library context and calls that item's create function, so the
// context decides which implementation is used. The item is passed on so that the new store can
// remember its table.
int Z_CERT_STORE_new(Z_LIB_CTX* lib, Z_CERT_STORE** out) {
    if (lib == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    const Z_RES_ITEM* item = nullptr;
    int rc = Z_LIB_CTX_get_resource(lib, ZI_RES_CERT_STORE, ZI_CERT_STORE_M_STORE, 0, nullptr, &item);
    const ZI_CERT_STORE_METHOD* table = nullptr;
    if (rc == 0) rc = Z_RES_ITEM_get_data(item, &table);
    if (rc != 0) return rc;
    if (table == nullptr || table->create == nullptr) return Z_ERR_NOT_SUPPORTED;
    return table->create(lib, item, nullptr, out);
}

int Z_CERT_STORE_reference(Z_CERT_STORE* store) { ZI_STORE_DISPATCH(store, reference, store); }

int Z_CERT_STORE_free(Z_CERT_STORE* store) {
    // Freeing null is a success, whereas the dispatch macro would report a null argument.
    if (store == nullptr) return 0;
    ZI_STORE_DISPATCH(store, free, store);
}

int Z_CERT_STORE_get_info(Z_CERT_STORE* store, std::int32_t id, void* out) {
    // Checked here once, so the slot can write through out directly.
    if (out == nullptr) return Z_ERR_NULL_ARG;
    ZI_STORE_DISPATCH(store, getInfo, store, id, out);
}

int Z_CERT_STORE_set_info(Z_CERT_STORE* store, std::int32_t id, const void* value) {
    ZI_STORE_DISPATCH(store, setInfo, store, id, value);
}

int Z_CERT_STORE_lock(Z_CERT_STORE* store, std::int32_t mode) { ZI_STORE_DISPATCH(store, lock, store, mode); }

int Z_CERT_STORE_unlock(Z_CERT_STORE* store) { ZI_STORE_DISPATCH(store, unlock, store); }

int Z_CERT_STORE_control(Z_CERT_STORE* store, std::int32_t code, void* argument) {
    ZI_STORE_DISPATCH(store, control, store, code, argument);
}

// The search is created through the store's table; the later search calls dispatch through the
// table pointer the search itself carries.
int zi_cert_store_search_new(Z_CERT_STORE* store, Z_CERT_STORE_SEARCH** out) {
    if (out == nullptr) return Z_ERR_NULL_ARG;
    ZI_STORE_DISPATCH(store, searchNew, store, nullptr, out);
}

int zi_cert_store_search_free(Z_CERT_STORE_SEARCH* search) {
    if (search == nullptr) return 0;
    ZI_STORE_DISPATCH(search, searchFree, search);
}

int zi_cert_store_search_reset(Z_CERT_STORE_SEARCH* search) { ZI_STORE_DISPATCH(search, searchReset, search); }

int zi_cert_store_search_find(Z_CERT_STORE_SEARCH* search, std::int32_t criterion, const Z_CERT_STORE_KEY* key) {
    // The slot takes the dispatcher's untyped key; it only reads it.
    ZI_STORE_DISPATCH(search, searchFind, search, criterion, const_cast<Z_CERT_STORE_KEY*>(key));
}

int zi_cert_store_search_find_next(Z_CERT_STORE_SEARCH* search) { ZI_STORE_DISPATCH(search, searchFindNext, search); }

int zi_cert_store_search_end(Z_CERT_STORE_SEARCH* search) { ZI_STORE_DISPATCH(search, searchEnd, search); }

int zi_cert_store_search_store(Z_CERT_STORE_SEARCH* search) { ZI_STORE_DISPATCH(search, searchStore, search); }

int zi_cert_store_search_save(Z_CERT_STORE_SEARCH* search) { ZI_STORE_DISPATCH(search, searchSave, search); }

int zi_cert_store_search_remove(Z_CERT_STORE_SEARCH* search) { ZI_STORE_DISPATCH(search, searchRemove, search); }

int zi_cert_store_search_get(Z_CERT_STORE_SEARCH* search, std::int32_t id, void* out) {
    if (out == nullptr) return Z_ERR_NULL_ARG;
    ZI_STORE_DISPATCH(search, searchGet, search, id, out);
}

int zi_cert_store_search_set(Z_CERT_STORE_SEARCH* search, std::int32_t id, const void* value) {
    ZI_STORE_DISPATCH(search, searchSet, search, id, value);
}

// Reports the full number of providers even when the array is too small: with three providers and
// a size of 2, two ids are written and count is 3. A size of 0 with null ids just asks for the
// number.
int zi_cert_store_provider_ids(Z_CERT_STORE* store, std::int32_t size, std::int32_t* ids, std::int32_t* count) {
    if (store == nullptr || count == nullptr || (size > 0 && ids == nullptr)) return Z_ERR_NULL_ARG;
    const std::lock_guard<std::mutex> guard(store->mutex);
    *count = static_cast<std::int32_t>(store->providers.size());
    for (std::int32_t i = 0; i < size && i < *count; ++i) ids[i] = store->providers[static_cast<std::size_t>(i)]->id;
    return 0;
}

// Unlike the calls above, this does not go through the method table. It works on the store's
// provider list directly and holds the mutex until the provider's control returns, so the provider
// cannot be removed meanwhile.
int zi_cert_store_provider_control(Z_CERT_STORE* store, std::int32_t providerId, std::int32_t id, const void* value) {
    if (store == nullptr) return Z_ERR_NULL_ARG;
    const std::lock_guard<std::mutex> guard(store->mutex);
    Z_CERT_STORE_PROVIDER* provider = providerById(store, providerId);
    return provider != nullptr ? zi_store_provider_control(provider, id, value) : Z_ERR_NOT_FOUND;
}

int zi_cert_store_provider_info(Z_CERT_STORE* store, std::int32_t providerId, std::int32_t id, void* out) {
    if (store == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    const std::lock_guard<std::mutex> guard(store->mutex);
    Z_CERT_STORE_PROVIDER* provider = providerById(store, providerId);
    return provider != nullptr ? zi_store_provider_info(provider, id, out) : Z_ERR_NOT_FOUND;
}
