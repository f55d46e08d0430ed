#pragma once

// The insides of stores, searches and providers, shared by the store, its cache, its searches
// and the provider kinds.

#include "store.h"
#include "z_err.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

// A provider's state kept by a search between one answer and the next.
struct ZiStoreResume {
    virtual ~ZiStoreResume() = default;
    std::int32_t kind = 0;
};

enum : std::int32_t {
    ZI_RESUME_MEMORY = 1,
    ZI_RESUME_HASHED_DIR = 2,
};

// The criterion a search holds while it is active.
struct ZiStoreCriterion {
    std::int32_t id = 0;
    Z_CERT_STORE_KEY key{};
    Z_STORE_MATCH_FN userMatch = nullptr;
    std::int32_t fingerprintDigest = Z_STORE_HASH_SHA1;
};

// 0 when the candidate matches the criterion; 10008 when it does not or the criterion has no
// match function (42001, 2 and unknown ids, and everything but 41218 in a CRL search).
[[nodiscard]] int zi_store_match(const ZiStoreCriterion& criterion, const Z_CERT_STORE_RESULT& candidate);
[[nodiscard]] bool zi_store_has_match(const ZiStoreCriterion& criterion);

// Every provider kind answers what it can; the rest is 10011.
struct Z_CERT_STORE_PROVIDER {
    virtual ~Z_CERT_STORE_PROVIDER() = default;
    // The stored object the entry data names, with new references.
    [[nodiscard]] virtual int load(void* entryData, Z_CERT_STORE_RESULT* result) = 0;
    [[nodiscard]] virtual int find(const ZiStoreCriterion& criterion, Z_CERT_STORE_RESULT* result, void** entryData,
                                   std::unique_ptr<ZiStoreResume>& resume) = 0;
    [[nodiscard]] virtual int add(const Z_CERT_STORE_RESULT&, void**) { return Z_ERR_NOT_SUPPORTED; }
    [[nodiscard]] virtual int update(void*, const Z_CERT_STORE_RESULT&) { return Z_ERR_NOT_SUPPORTED; }
    [[nodiscard]] virtual int remove(void*) { return Z_ERR_NOT_SUPPORTED; }
    virtual void release(void*) {}
    [[nodiscard]] virtual int getInfo(std::int32_t, void*) { return Z_ERR_NOT_SUPPORTED; }
    // Whether the kind has a control slot (only certificate sources do).
    [[nodiscard]] virtual bool hasControl() const { return false; }
    [[nodiscard]] virtual int control(std::int32_t, const void*) { return Z_ERR_NOT_SUPPORTED; }

    std::int32_t id = 0;
};

[[nodiscard]] int zi_store_memory_provider_new(Z_CERT_CTX* ctx, Z_CERT_STORE_PROVIDER** out);
[[nodiscard]] int zi_store_hashed_dir_provider_new(Z_CERT_CTX* ctx, const Z_CERT_STORE_PROVIDER_PARAMS& params,
                                                   Z_CERT_STORE_PROVIDER** out);

// One cached object: its name and hash, the provider holding it and the provider's handle.
struct ZiStoreEntry {
    std::int32_t id = 0;
    std::uint32_t sortKey = 0;
    bool hasKeyData = false;
    std::vector<std::uint8_t> keyData;  // a copy: the caller's bytes need not outlive the entry
    std::int32_t categoryMask = 0;
    Z_CERT_NAME* name = nullptr;
    std::int32_t flags = 0;  // bit 0: a certificate
    Z_CERT_STORE_PROVIDER* provider = nullptr;
    void* entryData = nullptr;
};

struct Z_CERT_STORE {
    Z_LIB_CTX* lib = nullptr;
    Z_CERT_CTX* ctx = nullptr;
    std::atomic<std::int32_t> references{1};
    std::int32_t lastEntryId = 0;
    std::list<ZiStoreEntry> cache;  // ascending sort key; equal keys in insertion order
    std::vector<Z_CERT_STORE_PROVIDER*> providers;
    Z_CERT_STORE_PROVIDER* defaultProvider = nullptr;
    std::int32_t fingerprintDigest = Z_STORE_HASH_SHA1;
    std::mutex mutex;  // cache and provider work of searches
    std::shared_mutex rwLock;
    bool exclusiveHeld = false;
};

struct Z_CERT_STORE_SEARCH {
    Z_CERT_STORE* store = nullptr;
    Z_CERT* certificate = nullptr;
    bool hasKeyData = false;
    std::vector<std::uint8_t> keyBytes;
    Z_STORE_BYTES keyPair{};
    std::int32_t trustFlags = 0;
    std::int32_t categoryMask = 0xFFFF;
    std::int32_t currentEntry = -1;
    Z_STORE_MATCH_FN match = nullptr;
    std::int32_t providerFilter = -1;
    bool active = false;
    ZiStoreCriterion criterion;
    // Cache walk: the id of the entry to resume at (-1 at the end); whether the cache phase is over.
    std::int32_t walkResume = -1;
    bool cacheDone = false;
    bool answeredFromCache = false;
    std::size_t providerPosition = 0;
    std::unique_ptr<ZiStoreResume> resume;
    Z_CERT_NAME* walkName = nullptr;
    std::uint32_t walkHash = 0;
};

// ---- the cache (under the store mutex) ----
// The entry name of a result: the certificate's subject, as a new name.
[[nodiscard]] int zi_store_entry_name(const Z_CERT_STORE_RESULT& result, Z_CERT_NAME** out);
[[nodiscard]] int zi_store_cache_add(Z_CERT_STORE* store, const Z_CERT_STORE_RESULT& result,
                                     Z_CERT_STORE_PROVIDER* provider, void* entryData, std::int32_t* id);
void zi_store_cache_remove(Z_CERT_STORE* store, std::list<ZiStoreEntry>::iterator entry);
void zi_store_cache_drop_provider(Z_CERT_STORE* store, Z_CERT_STORE_PROVIDER* provider);
std::list<ZiStoreEntry>::iterator zi_store_cache_by_id(Z_CERT_STORE* store, std::int32_t id);
