// Searches: a cursor over one store that answers from the cache first, then from the providers
// in store order, one match at a time; and storing, saving and removing the current result.

#include "store_internal.h"

#include "z_cert_io.h"
#include "z_err.h"

#include <cstring>

namespace {

constexpr std::int32_t kAllCategories = 0xFFFF;

void clearCurrent(Z_CERT_STORE_SEARCH* search) {
    if (search->certificate != nullptr) static_cast<void>(Z_CERT_free(search->certificate));
    search->certificate = nullptr;
}

void endCriterion(Z_CERT_STORE_SEARCH* search) {
    search->resume.reset();
    if (search->walkName != nullptr) static_cast<void>(Z_CERT_free(search->walkName));
    search->walkName = nullptr;
    search->active = false;
}

// Takes over the result's certificate reference.
void install(Z_CERT_STORE_SEARCH* search, const Z_CERT_STORE_RESULT& result, std::int32_t entryId) {
    clearCurrent(search);
    search->certificate = result.certificate;
    search->trustFlags = result.trustFlags;
    search->categoryMask = result.categoryMask;
    search->currentEntry = entryId;
}

Z_CERT_STORE_RESULT currentResult(Z_CERT_STORE_SEARCH* search) {
    search->keyPair = {static_cast<std::uint32_t>(search->keyBytes.size()), search->keyBytes.data()};
    return {search->certificate, search->hasKeyData ? &search->keyPair : nullptr, search->trustFlags,
            search->categoryMask};
}

bool suits(const ZiStoreEntry& entry) { return (entry.flags & 1) != 0; }

// Whether the entry is the walk's next answer; `stop` when the sorted list has passed the hash.
bool entryAnswers(const Z_CERT_STORE_SEARCH* search, const ZiStoreEntry& entry, bool* stop) {
    if (search->criterion.id == Z_STORE_BY_KEY_DATA) {
        const auto* wanted = static_cast<const Z_STORE_BYTES*>(search->criterion.key.object);
        return suits(entry) && entry.hasKeyData && wanted != nullptr && entry.keyData.size() == wanted->length &&
               (wanted->length == 0 || std::memcmp(entry.keyData.data(), wanted->data, wanted->length) == 0);
    }
    if (entry.sortKey > search->walkHash) {
        *stop = true;
        return false;
    }
    return entry.sortKey == search->walkHash && suits(entry) && Z_CERT_NAME_is_equal(entry.name, search->walkName) == 1;
}

// Prepares the cache walk of a criterion the cache can answer; false when it cannot.
bool startWalk(Z_CERT_STORE_SEARCH* search) {
    const ZiStoreCriterion& criterion = search->criterion;
    if ((criterion.key.flags & 1) != 0 || criterion.key.object == nullptr) return false;
    if (criterion.id == Z_STORE_BY_KEY_DATA) return true;
    int rc = 0;
    if (criterion.id == Z_STORE_BY_SUBJECT) {
        std::uint32_t length = 0;
        auto* name = static_cast<Z_CERT_NAME*>(const_cast<void*>(criterion.key.object));
        rc = Z_CERT_NAME_to_binary(name, 0, nullptr, &length);
        std::vector<std::uint8_t> der(length);
        if (rc == 0) rc = Z_CERT_NAME_to_binary(name, length, der.data(), &length);
        std::uint32_t used = 0;
        if (rc == 0)
            rc = Z_CERT_NAME_from_binary(search->store->ctx, nullptr, 0, length, der.data(), &used, &search->walkName);
    } else if (criterion.id == Z_STORE_BY_CERTIFICATE) {
        rc = zi_cert_get_name(static_cast<Z_CERT*>(const_cast<void*>(criterion.key.object)), nullptr,
                              Z_CERT_INFO_SUBJECT, 0, &search->walkName);
    } else {
        return false;
    }
    if (rc == 0) rc = zi_cert_name_hash(search->store->ctx, search->walkName, Z_STORE_HASH_SHA1, &search->walkHash);
    return rc == 0;
}

// The next cache answer of the walk; stale entries (their object gone) are removed on the way.
int cacheLookup(Z_CERT_STORE_SEARCH* search) {
    Z_CERT_STORE* store = search->store;
    if (search->cacheDone) return Z_ERR_NOT_FOUND;
    auto it = search->walkResume < 0 ? store->cache.end() : zi_store_cache_by_id(store, search->walkResume);
    while (it != store->cache.end()) {
        bool stop = false;
        if (!entryAnswers(search, *it, &stop)) {
            if (stop) break;
            ++it;
            continue;
        }
        Z_CERT_STORE_RESULT result{};
        const int rc = it->provider->load(it->entryData, &result);
        if (rc == Z_ERR_NOT_FOUND) {
            auto stale = it++;
            zi_store_cache_remove(store, stale);
            continue;
        }
        if (rc != 0) return rc;
        const std::int32_t id = it->id;
        ++it;
        search->walkResume = it == store->cache.end() ? -1 : it->id;
        install(search, result, id);
        return 0;
    }
    search->cacheDone = true;
    return Z_ERR_NOT_FOUND;
}

// The cache entry holding a certificate equal to this one (same name hash, same DER).
std::list<ZiStoreEntry>::iterator cachedEqual(Z_CERT_STORE* store, Z_CERT* certificate) {
    Z_CERT_NAME* name = nullptr;
    std::uint32_t hash = 0;
    if (zi_cert_get_name(certificate, nullptr, Z_CERT_INFO_SUBJECT, 0, &name) != 0) return store->cache.end();
    const int rc = zi_cert_name_hash(store->ctx, name, Z_STORE_HASH_SHA1, &hash);
    static_cast<void>(Z_CERT_free(name));
    if (rc != 0) return store->cache.end();
    for (auto it = store->cache.begin(); it != store->cache.end() && it->sortKey <= hash; ++it) {
        if (it->sortKey != hash || !suits(*it)) continue;
        Z_CERT_STORE_RESULT stored{};
        if (it->provider->load(it->entryData, &stored) != 0) continue;
        const bool equal = Z_CERT_is_equal(stored.certificate, certificate) == 1;
        static_cast<void>(Z_CERT_free(stored.certificate));
        if (equal) return it;
    }
    return store->cache.end();
}

// Asks the providers from the current position; `next` skips answers the cache already holds.
int providerLookup(Z_CERT_STORE_SEARCH* search, bool next) {
    Z_CERT_STORE* store = search->store;
    int last = Z_ERR_NOT_FOUND;
    while (search->providerPosition < store->providers.size()) {
        Z_CERT_STORE_PROVIDER* provider = store->providers[search->providerPosition];
        if (search->providerFilter != -1 && provider->id != search->providerFilter) {
            ++search->providerPosition;
            continue;
        }
        Z_CERT_STORE_RESULT result{};
        void* entryData = nullptr;
        const int rc = provider->find(search->criterion, &result, &entryData, search->resume);
        if (rc != 0) {
            last = rc;
            search->resume.reset();
            ++search->providerPosition;
            continue;
        }
        auto cached = cachedEqual(store, result.certificate);
        if (next && cached != store->cache.end() && search->criterion.id != Z_STORE_BY_FUNCTION) {
            static_cast<void>(Z_CERT_free(result.certificate));
            provider->release(entryData);
            continue;  // the same provider again, from its resume state
        }
        install(search, result, -1);
        if (cached != store->cache.end()) {
            provider->release(entryData);
            if (!next) search->currentEntry = cached->id;
        } else {
            std::int32_t id = -1;
            const Z_CERT_STORE_RESULT kept = currentResult(search);
            if (zi_store_cache_add(store, kept, provider, entryData, &id) == 0 && !next) search->currentEntry = id;
        }
        return 0;
    }
    return last;
}

int nextCached(Z_CERT_STORE_SEARCH* search) {
    Z_CERT_STORE* store = search->store;
    auto it = store->cache.begin();
    if (search->currentEntry != -1) {
        it = zi_store_cache_by_id(store, search->currentEntry);
        if (it != store->cache.end()) ++it;
    }
    for (; it != store->cache.end(); ++it) {
        if (!suits(*it)) continue;
        Z_CERT_STORE_RESULT result{};
        const int rc = it->provider->load(it->entryData, &result);
        if (rc != 0) return rc;
        install(search, result, it->id);
        return 0;
    }
    return Z_ERR_NOT_FOUND;
}

Z_CERT_STORE_PROVIDER* target(Z_CERT_STORE_SEARCH* search) {
    Z_CERT_STORE* store = search->store;
    if (search->providerFilter == -1) {
        if (store->defaultProvider != nullptr) search->providerFilter = store->defaultProvider->id;
        return store->defaultProvider;
    }
    for (Z_CERT_STORE_PROVIDER* provider : store->providers) {
        if (provider->id == search->providerFilter) return provider;
    }
    return nullptr;
}

int addCurrent(Z_CERT_STORE_SEARCH* search) {
    Z_CERT_STORE_PROVIDER* provider = target(search);
    if (provider == nullptr) return Z_ERR_NOT_FOUND;
    const Z_CERT_STORE_RESULT result = currentResult(search);
    void* entryData = nullptr;
    const int rc = provider->add(result, &entryData);
    if (rc != 0) return rc;
    std::int32_t id = -1;
    if (zi_store_cache_add(search->store, result, provider, entryData, &id) == 0) search->currentEntry = id;
    return 0;
}

int updateEntry(Z_CERT_STORE_SEARCH* search, std::list<ZiStoreEntry>::iterator entry) {
    const Z_CERT_STORE_RESULT result = currentResult(search);
    const int rc = entry->provider->update(entry->entryData, result);
    if (rc != 0) return rc;
    entry->categoryMask = result.categoryMask;
    entry->hasKeyData = search->hasKeyData;
    entry->keyData = search->keyBytes;
    search->currentEntry = entry->id;
    return 0;
}

}  // namespace

int zi_cert_store_search_new(Z_CERT_STORE* store, Z_CERT_STORE_SEARCH** out) {
    if (store == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    auto* search = new (std::nothrow) Z_CERT_STORE_SEARCH;
    if (search == nullptr) return Z_ERR_ALLOC_FAILURE;
    static_cast<void>(Z_CERT_STORE_reference(store));
    search->store = store;
    *out = search;
    return 0;
}

int zi_cert_store_search_reset(Z_CERT_STORE_SEARCH* search) {
    if (search == nullptr) return Z_ERR_NULL_ARG;
    clearCurrent(search);
    endCriterion(search);
    search->trustFlags = 0;
    search->categoryMask = kAllCategories;
    search->hasKeyData = false;
    search->keyBytes.clear();
    search->currentEntry = -1;
    search->match = nullptr;
    search->providerFilter = -1;
    return 0;
}

int zi_cert_store_search_free(Z_CERT_STORE_SEARCH* search) {
    if (search == nullptr) return 0;
    static_cast<void>(zi_cert_store_search_reset(search));
    static_cast<void>(Z_CERT_STORE_free(search->store));
    delete search;
    return 0;
}

int zi_cert_store_search_end(Z_CERT_STORE_SEARCH* search) {
    if (search == nullptr) return Z_ERR_NULL_ARG;
    endCriterion(search);
    return 0;
}

int zi_cert_store_search_find(Z_CERT_STORE_SEARCH* search, std::int32_t criterion, const Z_CERT_STORE_KEY* key) {
    if (search == nullptr || (key == nullptr && criterion != Z_STORE_NEXT_CACHED)) return Z_ERR_NULL_ARG;
    Z_CERT_STORE* store = search->store;
    if (criterion != Z_STORE_NEXT_CACHED) endCriterion(search);
    search->criterion = ZiStoreCriterion{criterion, key != nullptr ? *key : Z_CERT_STORE_KEY{}, search->match,
                                         store->fingerprintDigest};
    search->active = true;
    search->providerPosition = 0;
    const std::lock_guard<std::mutex> guard(store->mutex);
    if (criterion == Z_STORE_NEXT_CACHED) return nextCached(search);
    search->cacheDone = !startWalk(search);
    search->walkResume = store->cache.empty() ? -1 : store->cache.front().id;
    const int rc = cacheLookup(search);
    if (rc != Z_ERR_NOT_FOUND) return rc;
    return providerLookup(search, false);
}

int zi_cert_store_search_find_next(Z_CERT_STORE_SEARCH* search) {
    if (search == nullptr) return Z_ERR_NULL_ARG;
    if (!search->active) return Z_ERR_NOT_FOUND;
    const std::lock_guard<std::mutex> guard(search->store->mutex);
    if (search->criterion.id == Z_STORE_NEXT_CACHED) return nextCached(search);
    const int rc = cacheLookup(search);
    if (rc != Z_ERR_NOT_FOUND) return rc;
    return providerLookup(search, true);
}

int zi_cert_store_search_store(Z_CERT_STORE_SEARCH* search) {
    if (search == nullptr) return Z_ERR_NULL_ARG;
    if (search->certificate == nullptr) return Z_ERR_BAD_DATA;
    Z_CERT_STORE* store = search->store;
    const std::lock_guard<std::mutex> guard(store->mutex);
    auto existing = cachedEqual(store, search->certificate);
    if (existing != store->cache.end()) {
        const int rc = updateEntry(search, existing);
        if (rc != Z_ERR_NOT_FOUND) return rc;
        zi_store_cache_remove(store, existing);
    }
    return addCurrent(search);
}

int zi_cert_store_search_save(Z_CERT_STORE_SEARCH* search) {
    if (search == nullptr) return Z_ERR_NULL_ARG;
    endCriterion(search);
    Z_CERT_STORE* store = search->store;
    const std::lock_guard<std::mutex> guard(store->mutex);
    auto entry = search->currentEntry == -1 ? store->cache.end() : zi_store_cache_by_id(store, search->currentEntry);
    if (entry != store->cache.end()) return updateEntry(search, entry);
    if (search->certificate == nullptr) return Z_ERR_BAD_DATA;
    return addCurrent(search);
}

int zi_cert_store_search_remove(Z_CERT_STORE_SEARCH* search) {
    if (search == nullptr) return Z_ERR_NULL_ARG;
    endCriterion(search);
    Z_CERT_STORE* store = search->store;
    const std::lock_guard<std::mutex> guard(store->mutex);
    auto entry = search->currentEntry == -1 ? store->cache.end() : zi_store_cache_by_id(store, search->currentEntry);
    if (entry == store->cache.end()) return Z_ERR_NOT_FOUND;
    zi_store_cache_remove(store, entry);
    search->currentEntry = -1;
    return 0;
}

int zi_cert_store_search_get(Z_CERT_STORE_SEARCH* search, std::int32_t id, void* out) {
    if (search == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    switch (id) {
    case Z_SEARCH_INFO_STORE: *static_cast<Z_CERT_STORE**>(out) = search->store; return 0;
    case Z_SEARCH_INFO_POSITION: {
        Z_CERT_STORE* store = search->store;
        const std::lock_guard<std::mutex> guard(store->mutex);
        std::int32_t position = 0;
        *static_cast<std::int32_t*>(out) = -1;
        for (const ZiStoreEntry& entry : store->cache) {
            if (search->currentEntry != -1 && entry.id == search->currentEntry) {
                *static_cast<std::int32_t*>(out) = position;
                break;
            }
            ++position;
        }
        return 0;
    }
    case Z_SEARCH_INFO_CERT:
        *static_cast<Z_CERT**>(out) = nullptr;
        if (search->certificate == nullptr) return 0;
        if (const int rc = Z_CERT_reference(search->certificate); rc != 0) return rc;
        *static_cast<Z_CERT**>(out) = search->certificate;
        return 0;
    case Z_SEARCH_INFO_KEY_DATA:
        *static_cast<Z_STORE_BYTES*>(out) = search->hasKeyData ? currentResult(search).keyData[0] : Z_STORE_BYTES{};
        return 0;
    case Z_SEARCH_INFO_TRUST: *static_cast<std::int32_t*>(out) = search->trustFlags; return 0;
    case Z_SEARCH_INFO_CATEGORY: *static_cast<std::int32_t*>(out) = search->categoryMask; return 0;
    case Z_SEARCH_INFO_MATCH: *static_cast<Z_STORE_MATCH_FN*>(out) = search->match; return 0;
    case Z_SEARCH_INFO_PROVIDER: *static_cast<std::int32_t*>(out) = search->providerFilter; return 0;
    default: return Z_ERR_BAD_TYPE;
    }
}

int zi_cert_store_search_set(Z_CERT_STORE_SEARCH* search, std::int32_t id, const void* value) {
    if (search == nullptr) return Z_ERR_NULL_ARG;
    switch (id) {
    case Z_SEARCH_INFO_STORE:
    case Z_SEARCH_INFO_POSITION: return Z_ERR_DENIED;
    case Z_SEARCH_INFO_CERT:
        clearCurrent(search);
        search->certificate = static_cast<Z_CERT*>(const_cast<void*>(value));
        return 0;
    case Z_SEARCH_INFO_MATCH: search->match = reinterpret_cast<Z_STORE_MATCH_FN>(const_cast<void*>(value)); return 0;
    default: break;
    }
    if (value == nullptr) return Z_ERR_NULL_ARG;
    switch (id) {
    case Z_SEARCH_INFO_KEY_DATA: {
        const auto* bytes = static_cast<const Z_STORE_BYTES*>(value);
        if (bytes->length > 0 && bytes->data == nullptr) return Z_ERR_NULL_ARG;
        search->keyBytes.assign(bytes->data, bytes->data + bytes->length);
        search->hasKeyData = true;
        return 0;
    }
    case Z_SEARCH_INFO_TRUST: search->trustFlags = *static_cast<const std::int32_t*>(value); return 0;
    case Z_SEARCH_INFO_CATEGORY: search->categoryMask = *static_cast<const std::int32_t*>(value); return 0;
    case Z_SEARCH_INFO_PROVIDER: search->providerFilter = *static_cast<const std::int32_t*>(value); return 0;
    default: return Z_ERR_BAD_TYPE;
    }
}
