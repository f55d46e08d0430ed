// Searches: a cursor over one store that answers from the cache first, then from the providers
// in store order, one match at a time; and storing, saving and removing the current result.

#include "store_internal.h"

#include "cert/cert_store_glue.h"
#include "z_cert_io.h"
#include "z_crl.h"
#include "z_err.h"
#include "z_pkey.h"

#include <cstddef>
#include <cstring>

// The certificate module starts CRL searches through slot 17 with its own key record: the two
// records must be laid out alike.
static_assert(sizeof(ZI_STORE_KEY) == sizeof(Z_CERT_STORE_KEY) &&
                  offsetof(ZI_STORE_KEY, object) == offsetof(Z_CERT_STORE_KEY, object) &&
                  offsetof(ZI_STORE_KEY, secondObject) == offsetof(Z_CERT_STORE_KEY, secondObject) &&
                  offsetof(ZI_STORE_KEY, flags) == offsetof(Z_CERT_STORE_KEY, flags),
              "store key records");
// Flags and criterion numbers from the certificate module are used here without translation, so
// both sets of constants must have the same values.
static_assert(ZI_STORE_KEY_CRL == Z_STORE_KEY_CRL && ZI_STORE_CRITERION_ISSUER == Z_STORE_BY_ISSUER,
              "CRL search constants");

namespace {

// The low 16 bits set: the category mask a search has after a reset.
constexpr std::int32_t kAllCategories = 0xFFFF;

// Borrows the shared release through a temporary record. That nulls only the temporary's pointers,
// so the search's own must be cleared as well or they would dangle.
void clearCurrent(Z_CERT_STORE_SEARCH* search) {
    Z_CERT_STORE_RESULT held{search->certificate, nullptr, 0, 0, search->key, search->crl};
    zi_store_result_release(&held);
    search->certificate = nullptr;
    search->key = nullptr;
    search->crl = nullptr;
}

// Gives 0 for a certificate search and Z_STORE_KEY_CRL for a CRL search, the two kinds cache
// entries are tested against.
std::int32_t kindOf(const Z_CERT_STORE_SEARCH* search) { return search->criterion.key.flags & Z_STORE_KEY_CRL; }

// Ends the walk but keeps the current result and `currentEntry`, so save and remove can call it
// first and still act on the entry that was found.
void endCriterion(Z_CERT_STORE_SEARCH* search) {
    search->resume.reset();
    search->walkDer.clear();
    search->active = false;
}

// Takes over the result's references.
void install(Z_CERT_STORE_SEARCH* search, const Z_CERT_STORE_RESULT& result, std::int32_t entryId) {
    // The old objects go before the new ones are put in. An object that is in both survives,
    // because `result` comes with a reference of its own. The search's key data is not touched.
    clearCurrent(search);
    search->certificate = result.certificate;
    search->key = result.key;
    search->crl = result.crl;
    search->trustFlags = result.trustFlags;
    search->categoryMask = result.categoryMask;
    search->currentEntry = entryId;
}

// A view of the search, not a copy: it takes no references and must not be released. Its key data
// points into the search and holds only until `keyBytes` changes or the search is freed.
Z_CERT_STORE_RESULT currentResult(Z_CERT_STORE_SEARCH* search) {
    // Rebuilt on each call, since assigning to `keyBytes` may have moved its buffer.
    search->keyPair = {static_cast<std::uint32_t>(search->keyBytes.size()), search->keyBytes.data()};
    return {search->certificate, search->hasKeyData ? &search->keyPair : nullptr, search->trustFlags,
            search->categoryMask, search->key, search->crl};
}

// Whether the entry is the walk's next answer; `stop` when the sorted list has passed the hash.
bool entryAnswers(const Z_CERT_STORE_SEARCH* search, const ZiStoreEntry& entry, bool* stop) {
    if (search->criterion.id == Z_STORE_BY_KEY_DATA) {
        // The cache is sorted by name hash, which says nothing about key data, so this branch
        // never sets `stop` and the walk runs through the whole cache.
        const auto* wanted = static_cast<const Z_STORE_BYTES*>(search->criterion.key.object);
        return zi_store_entry_suits(entry, kindOf(search)) && entry.hasKeyData && wanted != nullptr && entry.keyData.size() == wanted->length &&
               (wanted->length == 0 || std::memcmp(entry.keyData.data(), wanted->data, wanted->length) == 0);
    }
    // Sort keys ascend. With a wanted hash of 40 and entries 40, 40, 57, the walk ends at 57, as
    // no later entry can have 40.
    if (entry.sortKey > search->walkHash) {
        *stop = true;
        return false;
    }
    // Different names may share a hash, so the encoded name has the last word.
    return entry.sortKey == search->walkHash && zi_store_entry_suits(entry, kindOf(search)) &&
           entry.nameDer == search->walkDer;
}

// Prepares the cache walk of a criterion the cache can answer and points `walkResume` at the
// walk's first entry; false when the cache cannot answer. A name walk starts at the first entry
// of the name: the entries before it have other names and never answer. The name's sort key is
// that entry's, as equal names hash alike; without such an entry the walk has nothing to find.
bool startWalk(Z_CERT_STORE_SEARCH* search) {
    const ZiStoreCriterion& criterion = search->criterion;
    Z_CERT_STORE* store = search->store;
    const bool crlSearch = (criterion.key.flags & Z_STORE_KEY_CRL) != 0;
    // A value of -1 means there is no entry to continue from. If it stays so while true is
    // returned, the cache can answer this criterion but holds nothing for it.
    search->walkResume = -1;
    if (criterion.key.object == nullptr) return false;
    if (criterion.id == Z_STORE_BY_KEY_DATA) {
        // Key data may be in any entry, so the walk begins at the front of the list.
        if (!store->cache.empty()) search->walkResume = store->cache.front().id;
        return true;
    }
    std::vector<std::uint8_t> der;
    // Names the cache walks: the subject of a certificate search, the issuer of a CRL search.
    if ((criterion.id == Z_STORE_BY_SUBJECT && !crlSearch) || (criterion.id == Z_STORE_BY_ISSUER && crlSearch)) {
        der = zi_store_name_der(static_cast<Z_CERT_NAME*>(const_cast<void*>(criterion.key.object)));
    } else if (criterion.id == Z_STORE_BY_CERTIFICATE && !crlSearch) {
        // The subject as the cache holds entry names: decoded from the certificate, encoded again.
        Z_CERT_NAME* subject = nullptr;
        if (zi_cert_get_name(static_cast<Z_CERT*>(const_cast<void*>(criterion.key.object)), nullptr,
                             Z_CERT_INFO_SUBJECT, 0, &subject) != 0)
            return false;
        der = zi_store_name_der(subject);
        static_cast<void>(Z_CERT_free(subject));
    } else {
        return false;
    }
    // An empty encoding means that encoding failed. The cache is then passed by and the providers
    // are asked.
    if (der.empty()) return false;
    search->walkDer.assign(der.begin(), der.end());
    const auto first = zi_store_cache_first_of_name(store, search->walkDer);
    if (first != store->cache.end()) {
        search->walkHash = first->sortKey;
        search->walkResume = first->id;
        // The iterator spares cacheLookup the search by id. It may be used only under the same
        // hold of the store's mutex, because another search could remove the entry afterwards.
        search->walkStart = first;
        search->walkStartValid = true;
    }
    return true;
}

// The next cache answer of the walk; stale entries (their object gone) are removed on the way.
[[nodiscard]] int cacheLookup(Z_CERT_STORE_SEARCH* search) {
    Z_CERT_STORE* store = search->store;
    if (search->cacheDone) return Z_ERR_NOT_FOUND;
    // The walk's first step has the entry at hand; later steps find theirs again by id, as
    // entries may have gone meanwhile.
    auto it = search->walkStartValid   ? search->walkStart
              : search->walkResume < 0 ? store->cache.end()
                                       : zi_store_cache_by_id(store, search->walkResume);
    // Good for one step only. The next call takes the mutex anew and must look its entry up by id.
    search->walkStartValid = false;
    while (it != store->cache.end()) {
        bool stop = false;
        if (!entryAnswers(search, *it, &stop)) {
            if (stop) break;
            ++it;
            continue;
        }
        Z_CERT_STORE_RESULT result{};
        // Loading through the search's own criterion lets a CRL search use the provider's
        // loadCrlFirst slot.
        const int rc = zi_store_provider_load(it->provider, it->entryData, &search->criterion, &result);
        if (rc == Z_ERR_NOT_FOUND) {
            // Steps on before the removal, since erasing a list element invalidates the iterators
            // to it but not those to its neighbours.
            auto stale = it++;
            zi_store_cache_remove(store, stale);
            continue;
        }
        // Any other failure says nothing about the entry, so it stays in the cache and the error
        // goes to the caller.
        if (rc != 0) return rc;
        const std::int32_t id = it->id;
        ++it;
        // The id of the following entry is kept, as the mutex is released between calls. At the
        // end of the list -1 is stored, and the next call then finds the walk finished and goes on
        // to the providers.
        search->walkResume = it == store->cache.end() ? -1 : it->id;
        install(search, result, id);
        return 0;
    }
    search->cacheDone = true;
    return Z_ERR_NOT_FOUND;
}

// The cache entry of the kind holding an object equal to the result's (same name hash, same DER).
std::list<ZiStoreEntry>::iterator cachedEqual(Z_CERT_STORE* store, const Z_CERT_STORE_RESULT& result,
                                              std::int32_t kind) {
    // The caller must hold the store's mutex and use the iterator before giving it up. A result
    // whose name cannot be built or hashed counts as not cached.
    Z_CERT_NAME* name = nullptr;
    std::uint32_t hash = 0;
    if (zi_store_entry_name(store->ctx, result, &name) != 0) return store->cache.end();
    // Must be the same hash that the entries' sort keys were made with, or the loop below would
    // look in the wrong part of the list.
    const int rc = zi_cert_name_hash(store->ctx, name, Z_STORE_HASH_SHA1, &hash);
    static_cast<void>(Z_CERT_free(name));
    if (rc != 0) return store->cache.end();
    // Carries nothing but the kind, which is all that loading an entry needs to choose between the
    // certificate and the CRL slot.
    const ZiStoreCriterion loadAs{0, Z_CERT_STORE_KEY{0, nullptr, nullptr, 0, kind}, nullptr, 0};
    for (auto it = store->cache.begin(); it != store->cache.end() && it->sortKey <= hash; ++it) {
        if (it->sortKey != hash || !zi_store_entry_suits(*it, kind)) continue;
        Z_CERT_STORE_RESULT stored{};
        // An entry that cannot be loaded cannot be compared. It is skipped and left in the cache.
        if (zi_store_provider_load(it->provider, it->entryData, &loadAs, &stored) != 0) continue;
        const bool equal = zi_store_same_object(stored, result);
        // Each load took references of its own, so they are given back in every round, also when
        // the entry is the one wanted.
        zi_store_result_release(&stored);
        if (equal) return it;
    }
    return store->cache.end();
}

// Asks the providers from the current position; `next` skips answers the cache already holds.
[[nodiscard]] int providerLookup(Z_CERT_STORE_SEARCH* search, bool next) {
    Z_CERT_STORE* store = search->store;
    // If no provider answers, the caller gets the status of the last one asked, or Z_ERR_NOT_FOUND
    // when the filter let none through or the store has none.
    int last = Z_ERR_NOT_FOUND;
    while (search->providerPosition < store->providers.size()) {
        Z_CERT_STORE_PROVIDER* provider = store->providers[search->providerPosition];
        // A filter of -1 lets every provider through; any other value is the id of the one to ask.
        if (search->providerFilter != -1 && provider->id != search->providerFilter) {
            ++search->providerPosition;
            continue;
        }
        Z_CERT_STORE_RESULT result{};
        void* entryData = nullptr;
        const int rc = zi_store_provider_find(provider, search->criterion, &result, &entryData, search->resume);
        if (rc != 0) {
            last = rc;
            // The state was made by this provider and means nothing to the next. The memory
            // provider, for one, refuses a state of another kind.
            search->resume.reset();
            ++search->providerPosition;
            continue;
        }
        auto cached = cachedEqual(store, result, kindOf(search));
        // A repeated answer is dropped and the same provider asked again. A Z_STORE_BY_FUNCTION
        // search gets it all the same, because startWalk never lets the cache answer that
        // criterion.
        if (next && cached != store->cache.end() && search->criterion.id != Z_STORE_BY_FUNCTION) {
            // Neither the references nor the provider's handle are kept for a skipped answer, so
            // both are given back before the next round.
            zi_store_result_release(&result);
            zi_store_provider_release(provider, entryData);
            continue;  // the same provider again, from its resume state
        }
        install(search, result, -1);
        if (cached != store->cache.end()) {
            // The cache entry already has a handle for this object, so the new one is not needed.
            zi_store_provider_release(provider, entryData);
            if (!next) search->currentEntry = cached->id;
        } else {
            std::int32_t id = -1;
            const Z_CERT_STORE_RESULT kept = currentResult(search);
            // Runs after the install, so a failure to cache the answer does not fail the search.
            // The entry becomes current only on a first find; after a next call `currentEntry`
            // stays at -1.
            if (zi_store_cache_add(store, kept, provider, entryData, &id) == 0 && !next) search->currentEntry = id;
        }
        return 0;
    }
    return last;
}

// Walks the cache entries of one kind in list order without asking providers for new ones. The
// position is `currentEntry` itself, so a search without a current entry starts at the front.
[[nodiscard]] int nextCached(Z_CERT_STORE_SEARCH* search) {
    Z_CERT_STORE* store = search->store;
    auto it = store->cache.begin();
    if (search->currentEntry != -1) {
        it = zi_store_cache_by_id(store, search->currentEntry);
        if (it != store->cache.end()) ++it;
    }
    for (; it != store->cache.end(); ++it) {
        if (!zi_store_entry_suits(*it, kindOf(search))) continue;
        Z_CERT_STORE_RESULT result{};
        const int rc = zi_store_provider_load(it->provider, it->entryData, &search->criterion, &result);
        if (rc != 0) return rc;
        install(search, result, it->id);
        return 0;
    }
    return Z_ERR_NOT_FOUND;
}

// Chooses the provider that gets new objects. Without a filter it is the store's default, and its
// id then becomes the filter, so later finds of this search ask only that provider until the
// filter is set again or the search is reset.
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

[[nodiscard]] int addCurrent(Z_CERT_STORE_SEARCH* search) {
    Z_CERT_STORE_PROVIDER* provider = target(search);
    if (provider == nullptr) return Z_ERR_NOT_FOUND;
    const Z_CERT_STORE_RESULT result = currentResult(search);
    void* entryData = nullptr;
    const int rc = zi_store_provider_add(provider, &result, &entryData);
    if (rc != 0) return rc;
    std::int32_t id = -1;
    // The provider has stored the object by now, so a failure to cache it is not reported and
    // `currentEntry` keeps its old value.
    if (zi_store_cache_add(search->store, result, provider, entryData, &id) == 0) search->currentEntry = id;
    return 0;
}

[[nodiscard]] int updateEntry(Z_CERT_STORE_SEARCH* search, std::list<ZiStoreEntry>::iterator entry) {
    const Z_CERT_STORE_RESULT result = currentResult(search);
    // The provider goes first: if it refuses, the cache entry still describes what is stored.
    const int rc = zi_store_provider_update(entry->provider, entry->entryData, result);
    if (rc != 0) return rc;
    entry->categoryMask = result.categoryMask;
    // Bit 1 stands for a certificate and bit 2 for a CRL, so an entry with both gets 3.
    entry->flags = (result.certificate != nullptr ? 1 : 0) | (result.crl != nullptr ? 2 : 0);
    entry->hasKeyData = search->hasKeyData;
    // Key data is kept with the cache entry because a provider need not store it; the memory
    // provider drops it.
    entry->keyData = search->keyBytes;
    search->currentEntry = entry->id;
    return 0;
}

}  // namespace

int zi_store_search_new_slot(Z_CERT_STORE* store, Z_MEM* mem, Z_CERT_STORE_SEARCH** out) {
    if (store == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    auto* search = new (std::nothrow) Z_CERT_STORE_SEARCH;
    if (search == nullptr) return Z_ERR_ALLOC_FAILURE;
    // The search keeps its store alive with this reference, which zi_store_search_free_slot gives
    // back.
    static_cast<void>(store->method->reference(store));
    search->method = store->method;
    search->store = store;
    // Without a memory object of its own the search uses the store's.
    search->mem = mem != nullptr ? mem : store->mem;
    *out = search;
    return 0;
}

int zi_store_search_reset_slot(Z_CERT_STORE_SEARCH* search) {
    if (search == nullptr) return Z_ERR_NULL_ARG;
    clearCurrent(search);
    endCriterion(search);
    search->criterion = ZiStoreCriterion{};
    search->trustFlags = 0;
    search->categoryMask = kAllCategories;
    search->hasKeyData = false;
    search->keyBytes.clear();
    search->currentEntry = -1;
    // The match function and the provider filter are cleared too, so a caller that reuses a search
    // sets them after the reset, not before.
    search->match = nullptr;
    search->providerFilter = -1;
    return 0;
}

int zi_store_search_free_slot(Z_CERT_STORE_SEARCH* search) {
    if (search == nullptr) return 0;
    static_cast<void>(zi_store_search_reset_slot(search));
    // Read before the search is deleted. The store's reference goes last, as it may be the one
    // that keeps the store alive.
    Z_CERT_STORE* store = search->store;
    delete search;
    static_cast<void>(store->method->free(store));
    return 0;
}

int zi_store_search_end_slot(Z_CERT_STORE_SEARCH* search) {
    if (search == nullptr) return Z_ERR_NULL_ARG;
    endCriterion(search);
    return 0;
}

int zi_store_search_find_slot(void* searchObject, std::int32_t criterion, void* keyObject) {
    auto* search = static_cast<Z_CERT_STORE_SEARCH*>(searchObject);
    const auto* key = static_cast<const Z_CERT_STORE_KEY*>(keyObject);
    // Only Z_STORE_NEXT_CACHED works without a key; its criterion then has an empty key record and
    // so looks for certificate entries.
    if (search == nullptr || (key == nullptr && criterion != Z_STORE_NEXT_CACHED)) return Z_ERR_NULL_ARG;
    Z_CERT_STORE* store = search->store;
    if (criterion != Z_STORE_NEXT_CACHED) endCriterion(search);
    // The key record is copied, but the objects it points at are not. They must outlive the search
    // for this criterion, since find-next calls read them again. The match function is also taken
    // as it is now, so setting another later affects only the next find.
    search->criterion = ZiStoreCriterion{criterion, key != nullptr ? *key : Z_CERT_STORE_KEY{}, search->match,
                                         store->fingerprintDigest};
    search->active = true;
    search->providerPosition = 0;
    // Held through the cache walk and the provider calls alike. The mutex is not recursive, so
    // nothing called from here may start a search on the same store.
    const std::lock_guard<std::mutex> guard(store->mutex);
    if (criterion == Z_STORE_NEXT_CACHED) return nextCached(search);
    // An iterator left from an earlier criterion must not be used, and startWalk sets the flag
    // only when it has found a first entry.
    search->walkStartValid = false;
    // When the cache cannot answer the criterion, its walk counts as finished from the start and
    // the providers are asked at once.
    search->cacheDone = !startWalk(search);
    const int rc = cacheLookup(search);
    if (rc != Z_ERR_NOT_FOUND) return rc;
    // Passing false lets the first answer through even if an equal object is already in the cache,
    // and makes its entry the current one.
    return providerLookup(search, false);
}

int zi_store_search_find_next_slot(Z_CERT_STORE_SEARCH* search) {
    if (search == nullptr) return Z_ERR_NULL_ARG;
    // Before the first find, and after end, reset, save or remove, there is no criterion to
    // continue with.
    if (!search->active) return Z_ERR_NOT_FOUND;
    const std::lock_guard<std::mutex> guard(search->store->mutex);
    if (search->criterion.id == Z_STORE_NEXT_CACHED) return nextCached(search);
    const int rc = cacheLookup(search);
    if (rc != Z_ERR_NOT_FOUND) return rc;
    // The position and resume state left by the previous call take the search on from where it
    // stopped.
    return providerLookup(search, true);
}

int zi_store_search_store_slot(Z_CERT_STORE_SEARCH* search) {
    if (search == nullptr) return Z_ERR_NULL_ARG;
    // A private key alone cannot be stored: entries are filed by a name, and that comes from a
    // certificate or a CRL.
    if (search->certificate == nullptr && search->crl == nullptr) return Z_ERR_BAD_DATA;
    Z_CERT_STORE* store = search->store;
    const std::lock_guard<std::mutex> guard(store->mutex);
    const Z_CERT_STORE_RESULT current = currentResult(search);
    // Certificate entries first, then CRL entries.
    auto existing = cachedEqual(store, current, 0);
    std::int32_t existingKind = 0;
    // CRL entries are looked through only when there is no certificate, since a certificate would
    // settle the comparison by itself.
    if (existing == store->cache.end() && current.certificate == nullptr) {
        existing = cachedEqual(store, current, Z_STORE_KEY_CRL);
        existingKind = Z_STORE_KEY_CRL;
    }
    if (existing != store->cache.end()) {
        // What the search lacks comes from the stored object, so merging never drops a part.
        const ZiStoreCriterion loadAs{0, Z_CERT_STORE_KEY{0, nullptr, nullptr, 0, existingKind}, nullptr, 0};
        Z_CERT_STORE_RESULT stored{};
        int rc = zi_store_provider_load(existing->provider, existing->entryData, &loadAs, &stored);
        if (rc == 0) {
            // Each swap moves the stored reference into the search and leaves a null behind. If
            // the search has only the certificate and the store has certificate and key, the key
            // moves over and the release below frees just the stored certificate.
            if (search->certificate == nullptr) std::swap(search->certificate, stored.certificate);
            if (search->crl == nullptr) std::swap(search->crl, stored.crl);
            if (search->key == nullptr) std::swap(search->key, stored.key);
            zi_store_result_release(&stored);
            rc = updateEntry(search, existing);
        }
        // Success ends here as well. Z_ERR_NOT_FOUND means the provider no longer has the object,
        // so its stale entry is dropped and the object added afresh.
        if (rc != Z_ERR_NOT_FOUND) return rc;
        zi_store_cache_remove(store, existing);
    }
    return addCurrent(search);
}

int zi_store_search_save_slot(Z_CERT_STORE_SEARCH* search) {
    if (search == nullptr) return Z_ERR_NULL_ARG;
    // Ends the running criterion, so a find-next after a save gives Z_ERR_NOT_FOUND.
    // `currentEntry` is not touched and is needed below.
    endCriterion(search);
    Z_CERT_STORE* store = search->store;
    const std::lock_guard<std::mutex> guard(store->mutex);
    auto entry = search->currentEntry == -1 ? store->cache.end() : zi_store_cache_by_id(store, search->currentEntry);
    // Writes over the entry with what the search holds now. Unlike the store slot, save neither
    // looks for an equal object nor merges in missing parts.
    if (entry != store->cache.end()) return updateEntry(search, entry);
    if (search->certificate == nullptr && search->crl == nullptr) return Z_ERR_BAD_DATA;
    return addCurrent(search);
}

int zi_store_search_remove_slot(Z_CERT_STORE_SEARCH* search) {
    if (search == nullptr) return Z_ERR_NULL_ARG;
    endCriterion(search);
    Z_CERT_STORE* store = search->store;
    const std::lock_guard<std::mutex> guard(store->mutex);
    auto entry = search->currentEntry == -1 ? store->cache.end() : zi_store_cache_by_id(store, search->currentEntry);
    if (entry == store->cache.end()) return Z_ERR_NOT_FOUND;
    zi_store_cache_remove(store, entry);
    // The search still holds its objects, but they no longer belong to an entry: a second remove
    // gives Z_ERR_NOT_FOUND, and a save adds them again.
    search->currentEntry = -1;
    return 0;
}

namespace {

// A new reference to the held object into *out (null when none is held).
template <typename Object>
[[nodiscard]] int lend(Object* held, int (*reference)(Object*), void* out) {
    *static_cast<Object**>(out) = nullptr;
    // Holding no such object is not an error: the caller gets success and a null pointer.
    if (held == nullptr) return 0;
    // On failure `*out` is still null, so the caller has nothing to free.
    if (const int rc = reference(held); rc != 0) return rc;
    *static_cast<Object**>(out) = held;
    return 0;
}

[[nodiscard]] int certReference(Z_CERT* certificate) { return Z_CERT_reference(certificate); }

// The whole current result with new references; the key data goes into the record the caller's
// keyData points at, when it points at one.
[[nodiscard]] int getResult(Z_CERT_STORE_SEARCH* search, Z_CERT_STORE_RESULT* out) {
    // Read before `*out` is overwritten. This makes the field an input: the caller must set it to
    // null or to a record that can be written.
    auto* keyOut = const_cast<Z_STORE_BYTES*>(out->keyData);
    Z_CERT_STORE_RESULT copy{};
    const int rc = zi_store_result_reference(currentResult(search), &copy);
    if (rc != 0) return rc;
    *out = copy;
    out->keyData = keyOut;
    // The record gets a pointer into the search's own buffer, not a copy of the bytes. It is up to
    // date because currentResult has just rebuilt `keyPair`.
    if (keyOut != nullptr) *keyOut = search->hasKeyData ? search->keyPair : Z_STORE_BYTES{};
    return 0;
}

[[nodiscard]] int setKeyData(Z_CERT_STORE_SEARCH* search, const Z_STORE_BYTES* bytes) {
    // Null removes the key data, while a record of length 0 sets `hasKeyData` with no bytes. The
    // two differ when entries are compared by key data.
    if (bytes == nullptr) {
        search->hasKeyData = false;
        search->keyBytes.clear();
        return 0;
    }
    if (bytes->length > 0 && bytes->data == nullptr) return Z_ERR_NULL_ARG;
    search->keyBytes.assign(bytes->data, bytes->data + bytes->length);
    search->hasKeyData = true;
    return 0;
}

// Takes over the caller's references in the order certificate, category, trust, key data, key,
// CRL.
[[nodiscard]] int setResult(Z_CERT_STORE_SEARCH* search, const Z_CERT_STORE_RESULT& result) {
    if (search->certificate != nullptr) static_cast<void>(Z_CERT_free(search->certificate));
    search->certificate = result.certificate;
    search->categoryMask = result.categoryMask;
    search->trustFlags = result.trustFlags;
    const int rc = setKeyData(search, result.keyData);
    // On this failure the certificate, category and trust values have already been taken over,
    // while the key and the CRL still belong to the caller.
    if (rc != 0) return rc;
    if (search->key != nullptr) static_cast<void>(Z_PKEY_free(search->key));
    search->key = result.key;
    if (search->crl != nullptr) static_cast<void>(Z_CRL_free(search->crl));
    search->crl = result.crl;
    return 0;
}

}  // namespace

int zi_store_search_get_slot(Z_CERT_STORE_SEARCH* search, std::int32_t id, void* out) {
    if (search == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    switch (id) {
    // Lent without a new reference, unlike the certificate, key and CRL below, which the caller
    // has to free.
    case Z_SEARCH_INFO_STORE: *static_cast<Z_CERT_STORE**>(out) = search->store; return 0;
    case Z_SEARCH_INFO_POSITION: {
        Z_CERT_STORE* store = search->store;
        const std::lock_guard<std::mutex> guard(store->mutex);
        std::int32_t position = 0;
        *static_cast<std::int32_t*>(out) = -1;
        // The position counts entries of both kinds from the front: with ids 3, 9, 7 and 7 as the
        // current entry it is 2. It stays -1 if there is no current entry or it has left the
        // cache.
        for (const ZiStoreEntry& entry : store->cache) {
            if (search->currentEntry != -1 && entry.id == search->currentEntry) {
                *static_cast<std::int32_t*>(out) = position;
                break;
            }
            ++position;
        }
        return 0;
    }
    case Z_SEARCH_INFO_RESULT: return getResult(search, static_cast<Z_CERT_STORE_RESULT*>(out));
    case Z_SEARCH_INFO_CERT: return lend(search->certificate, certReference, out);
    // The bytes still belong to the search and hold only until its key data changes. Without key
    // data the caller gets an empty record.
    case Z_SEARCH_INFO_KEY_DATA:
        *static_cast<Z_STORE_BYTES*>(out) = search->hasKeyData ? currentResult(search).keyData[0] : Z_STORE_BYTES{};
        return 0;
    case Z_SEARCH_INFO_TRUST: *static_cast<std::int32_t*>(out) = search->trustFlags; return 0;
    case Z_SEARCH_INFO_CATEGORY: *static_cast<std::int32_t*>(out) = search->categoryMask; return 0;
    case Z_SEARCH_INFO_MATCH: *static_cast<Z_STORE_MATCH_FN*>(out) = search->match; return 0;
    case Z_SEARCH_INFO_KEY: return lend(search->key, Z_PKEY_reference, out);
    case Z_SEARCH_INFO_CRL: return lend(search->crl, zi_crl_reference, out);
    case Z_SEARCH_INFO_PROVIDER: *static_cast<std::int32_t*>(out) = search->providerFilter; return 0;
    case Z_SEARCH_INFO_MEM: *static_cast<Z_MEM**>(out) = search->mem; return 0;
    default: return Z_ERR_BAD_TYPE;
    }
}

int zi_store_search_set_slot(Z_CERT_STORE_SEARCH* search, std::int32_t id, const void* value) {
    if (search == nullptr) return Z_ERR_NULL_ARG;
    switch (id) {
    case Z_SEARCH_INFO_STORE:
    case Z_SEARCH_INFO_POSITION:
    // These are fixed when the search is made or follow from the cache, so they can be read but
    // not set.
    case Z_SEARCH_INFO_MEM: return Z_ERR_DENIED;
    case Z_SEARCH_INFO_CERT:
        // The caller's reference passes to the search without a new one being taken, and a null
        // value just drops the held object. The key and CRL cases work the same way.
        if (search->certificate != nullptr) static_cast<void>(Z_CERT_free(search->certificate));
        search->certificate = static_cast<Z_CERT*>(const_cast<void*>(value));
        return 0;
    case Z_SEARCH_INFO_KEY:
        if (search->key != nullptr) static_cast<void>(Z_PKEY_free(search->key));
        search->key = static_cast<Z_PKEY*>(const_cast<void*>(value));
        return 0;
    case Z_SEARCH_INFO_CRL:
        if (search->crl != nullptr) static_cast<void>(Z_CRL_free(search->crl));
        search->crl = static_cast<Z_CRL*>(const_cast<void*>(value));
        return 0;
    case Z_SEARCH_INFO_MATCH: search->match = reinterpret_cast<Z_STORE_MATCH_FN>(const_cast<void*>(value)); return 0;
    default: break;
    }
    // Comes after the cases above because null has a meaning there; the ones below read through
    // the pointer.
    if (value == nullptr) return Z_ERR_NULL_ARG;
    switch (id) {
    case Z_SEARCH_INFO_RESULT: return setResult(search, *static_cast<const Z_CERT_STORE_RESULT*>(value));
    // With null turned away above, this case can set key data but not remove it. Setting a whole
    // result without key data, or a reset, does that.
    case Z_SEARCH_INFO_KEY_DATA: return setKeyData(search, static_cast<const Z_STORE_BYTES*>(value));
    case Z_SEARCH_INFO_TRUST: search->trustFlags = *static_cast<const std::int32_t*>(value); return 0;
    case Z_SEARCH_INFO_CATEGORY: search->categoryMask = *static_cast<const std::int32_t*>(value); return 0;
    case Z_SEARCH_INFO_PROVIDER: search->providerFilter = *static_cast<const std::int32_t*>(value); return 0;
    default: return Z_ERR_BAD_TYPE;
    }
}
