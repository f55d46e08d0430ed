// The store object: its providers, info and control, references and locks.

#include "store_internal.h"

#include "z_err.h"
#include "z_lib_ctx.h"

namespace {

// One counter for the whole process: no two providers share an id.
std::atomic<std::int32_t> gNextProviderId{1};

constexpr std::int32_t kSourceInfo = 301;
constexpr std::int32_t kParamsVersion = 2;
constexpr std::int32_t kAllCategories = 0xFFFF;

void destroy(Z_CERT_STORE* store) {
    zi_store_cache_drop_provider(store, nullptr);
    for (Z_CERT_STORE_PROVIDER* provider : store->providers) delete provider;
    if (store->ctx != nullptr) static_cast<void>(Z_CERT_CTX_free(store->ctx));
    if (store->lib != nullptr) static_cast<void>(Z_LIB_CTX_free(store->lib));
    delete store;
}

int addProvider(Z_CERT_STORE* store, Z_CERT_STORE_PROVIDER_PARAMS* params) {
    if (params == nullptr) return Z_ERR_NULL_ARG;
    Z_CERT_STORE_PROVIDER* provider = nullptr;
    int rc = 0;
    switch (params->kind) {
    case Z_STORE_PROVIDER_MEMORY: rc = zi_store_memory_provider_new(store->ctx, &provider); break;
    case Z_STORE_PROVIDER_HASHED_DIR: rc = zi_store_hashed_dir_provider_new(store->ctx, *params, &provider); break;
    default: return Z_ERR_BAD_DATA;
    }
    if (rc != 0) return rc;
    try {
        store->providers.push_back(provider);
    } catch (...) {
        delete provider;
        return Z_ERR_ALLOC_FAILURE;
    }
    provider->id = gNextProviderId.fetch_add(1);
    params->providerId = provider->id;
    if ((params->flags & Z_STORE_PARAMS_DEFAULT) != 0) store->defaultProvider = provider;
    return 0;
}

int removeProvider(Z_CERT_STORE* store, const void* argument) {
    if (argument == nullptr) return Z_ERR_NULL_ARG;
    const std::int32_t id = *static_cast<const std::int32_t*>(argument);
    for (auto it = store->providers.begin(); it != store->providers.end(); ++it) {
        if ((*it)->id != id) continue;
        Z_CERT_STORE_PROVIDER* provider = *it;
        zi_store_cache_drop_provider(store, provider);
        store->providers.erase(it);
        // Searches that need a default then fail instead of writing into freed memory.
        if (store->defaultProvider == provider) store->defaultProvider = nullptr;
        delete provider;
        return 0;
    }
    return Z_ERR_NOT_FOUND;
}

}  // namespace

int Z_CERT_STORE_new(Z_LIB_CTX* lib, Z_CERT_STORE** out) {
    if (lib == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    auto* store = new (std::nothrow) Z_CERT_STORE;
    if (store == nullptr) return Z_ERR_ALLOC_FAILURE;
    int rc = Z_LIB_CTX_reference(lib);
    if (rc == 0) store->lib = lib;
    if (rc == 0) rc = Z_CERT_CTX_new(lib, 0, 0, &store->ctx);
    Z_CERT_STORE_PROVIDER_PARAMS params{
        kParamsVersion, Z_STORE_PARAMS_DEFAULT, Z_STORE_PROVIDER_MEMORY, 0, nullptr, 0, 0, 0};
    if (rc == 0) rc = addProvider(store, &params);
    if (rc != 0) {
        destroy(store);
        return rc;
    }
    *out = store;
    return 0;
}

int Z_CERT_STORE_reference(Z_CERT_STORE* store) {
    if (store == nullptr) return Z_ERR_NULL_ARG;
    store->references.fetch_add(1);
    return 0;
}

int Z_CERT_STORE_free(Z_CERT_STORE* store) {
    if (store == nullptr) return 0;
    if (store->references.fetch_sub(1) != 1) return 0;
    destroy(store);
    return 0;
}

int Z_CERT_STORE_get_info(Z_CERT_STORE* store, std::int32_t id, void* out) {
    if (store == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    switch (id) {
    case Z_STORE_INFO_LIB_CTX: *static_cast<Z_LIB_CTX**>(out) = store->lib; return 0;
    case Z_STORE_INFO_FINGERPRINT_DIGEST: *static_cast<std::int32_t*>(out) = store->fingerprintDigest; return 0;
    case Z_STORE_INFO_ENTRY_COUNT: {
        const std::lock_guard<std::mutex> guard(store->mutex);
        *static_cast<std::int32_t*>(out) = static_cast<std::int32_t>(store->cache.size());
        return 0;
    }
    case Z_STORE_INFO_CERT_CTX: *static_cast<Z_CERT_CTX**>(out) = store->ctx; return 0;
    case Z_STORE_INFO_SOURCES_ENABLED: {
        const std::lock_guard<std::mutex> guard(store->mutex);
        int rc = Z_ERR_NOT_FOUND;
        for (Z_CERT_STORE_PROVIDER* provider : store->providers) rc = provider->getInfo(kSourceInfo, out);
        return rc;
    }
    default: return Z_ERR_BAD_TYPE;
    }
}

int Z_CERT_STORE_set_info(Z_CERT_STORE* store, std::int32_t id, const void* value) {
    if (store == nullptr) return Z_ERR_NULL_ARG;
    switch (id) {
    case Z_STORE_INFO_LIB_CTX:
    case Z_STORE_INFO_ENTRY_COUNT: return Z_ERR_DENIED;
    case Z_STORE_INFO_FINGERPRINT_DIGEST:
        if (value == nullptr) return Z_ERR_NULL_ARG;
        store->fingerprintDigest = *static_cast<const std::int32_t*>(value);
        return 0;
    case Z_STORE_INFO_SOURCES_ENABLED: {
        if (value == nullptr) return Z_ERR_NULL_ARG;
        const std::int32_t enabled = *static_cast<const std::int32_t*>(value);
        if (enabled != 0 && enabled != 1) return Z_ERR_BAD_VALUE;
        const std::lock_guard<std::mutex> guard(store->mutex);
        int rc = Z_ERR_NOT_FOUND;
        for (Z_CERT_STORE_PROVIDER* provider : store->providers) {
            if (provider->hasControl()) rc = provider->control(kSourceInfo, value);
        }
        return rc;
    }
    case Z_STORE_INFO_TRUSTED_DIR:
    case Z_STORE_INFO_UNTRUSTED_DIR: {
        if (value == nullptr) return Z_ERR_NULL_ARG;
        Z_CERT_STORE_PROVIDER_PARAMS params{kParamsVersion,
                                            0,
                                            Z_STORE_PROVIDER_HASHED_DIR,
                                            0,
                                            static_cast<const char*>(value),
                                            Z_STORE_HASH_SHA1,
                                            id == Z_STORE_INFO_TRUSTED_DIR ? 1 : 0,
                                            kAllCategories};
        return Z_CERT_STORE_control(store, Z_STORE_CONTROL_ADD_PROVIDER, &params);
    }
    default: return Z_ERR_BAD_TYPE;
    }
}

int Z_CERT_STORE_lock(Z_CERT_STORE* store, std::int32_t mode) {
    if (store == nullptr) return Z_ERR_NULL_ARG;
    if (mode == Z_STORE_LOCK_SHARED) {
        store->rwLock.lock_shared();
    } else {
        store->rwLock.lock();
        store->exclusiveHeld = true;
    }
    return 0;
}

int Z_CERT_STORE_unlock(Z_CERT_STORE* store) {
    if (store == nullptr) return Z_ERR_NULL_ARG;
    // While the lock is held exclusively nobody holds it shared, so the flag tells the modes apart.
    if (store->exclusiveHeld) {
        store->exclusiveHeld = false;
        store->rwLock.unlock();
    } else {
        store->rwLock.unlock_shared();
    }
    return 0;
}

int Z_CERT_STORE_control(Z_CERT_STORE* store, std::int32_t code, void* argument) {
    if (store == nullptr) return Z_ERR_NULL_ARG;
    const std::lock_guard<std::mutex> guard(store->mutex);
    switch (code) {
    case Z_STORE_CONTROL_ADD_PROVIDER: return addProvider(store, static_cast<Z_CERT_STORE_PROVIDER_PARAMS*>(argument));
    case Z_STORE_CONTROL_REMOVE_PROVIDER: return removeProvider(store, argument);
    default: return Z_ERR_NOT_SUPPORTED;
    }
}

int zi_cert_store_provider_ids(Z_CERT_STORE* store, std::int32_t size, std::int32_t* ids, std::int32_t* count) {
    if (store == nullptr || count == nullptr || (size > 0 && ids == nullptr)) return Z_ERR_NULL_ARG;
    const std::lock_guard<std::mutex> guard(store->mutex);
    *count = static_cast<std::int32_t>(store->providers.size());
    for (std::int32_t i = 0; i < size && i < *count; ++i) ids[i] = store->providers[static_cast<std::size_t>(i)]->id;
    return 0;
}
