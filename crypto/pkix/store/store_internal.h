#pragma once

// The insides of stores, searches and providers, shared by the store, its cache, its searches
// and the provider kinds.

#include "base/object_model.h"
#include "store.h"
#include "z_err.h"
#include "z_lib_ctx.h"
#include "ZEL/Scoped.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

// A provider's state kept by a search between one answer and the next.
struct ZiStoreResume {
    virtual ~ZiStoreResume() = default;
    std::int32_t kind = 0;
};

enum : std::int32_t {
    ZI_RESUME_MEMORY = 1,
    ZI_RESUME_HASHED_DIR = 2,
    ZI_RESUME_SOURCE = 3,
};

// The resource items of stores: type 2600, subtype 1 the store's table, subtype 2 the provider
// tables with the kind's item flags.
inline constexpr std::int32_t ZI_RES_CERT_STORE = 2600;
inline constexpr std::int32_t ZI_CERT_STORE_M_STORE = 1;
inline constexpr std::int32_t ZI_CERT_STORE_M_PROVIDER = 2;
inline constexpr std::uint32_t ZI_STORE_ITEM_MEMORY = 2;
inline constexpr std::uint32_t ZI_STORE_ITEM_HASHED_DIR = 4;
inline constexpr std::uint32_t ZI_STORE_ITEM_SOURCE = 16;

// The certificate-source iterator's table (ZI_CERT_SOURCE_METHOD).
const void* zi_store_cert_source_method();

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

// A provider's method table (version 2). Empty slots are null; the dispatchers below answer for
// them as the store expects (10008 for loads, 10011 for the rest).
struct ZI_STORE_PROVIDER_METHOD {
    Z_METHOD_HEADER header;
    int (*create)(Z_MEM* mem, const ZI_STORE_PROVIDER_METHOD* table, Z_CERT_CTX* ctx,
                  Z_CERT_STORE_PROVIDER_PARAMS* params, Z_CERT_STORE_PROVIDER** out);
    int (*free)(Z_CERT_STORE_PROVIDER* provider);
    int (*load)(Z_CERT_STORE_PROVIDER* provider, void* entryData, const ZiStoreCriterion* criterion,
                Z_CERT_STORE_RESULT* result);
    int (*loadCrlFirst)(Z_CERT_STORE_PROVIDER* provider, void* entryData, const ZiStoreCriterion* criterion,
                        Z_CERT_STORE_RESULT* result);
    int (*update)(Z_CERT_STORE_PROVIDER* provider, void* entryData, const Z_CERT_STORE_RESULT* result);
    int (*find)(Z_CERT_STORE_PROVIDER* provider, const ZiStoreCriterion* criterion, Z_CERT_STORE_RESULT* result,
                void** entryData, std::unique_ptr<ZiStoreResume>* resume);
    int (*add)(Z_CERT_STORE_PROVIDER* provider, const Z_CERT_STORE_RESULT* result, void** entryData);
    int (*remove)(Z_CERT_STORE_PROVIDER* provider, void* entryData);
    void (*release)(Z_CERT_STORE_PROVIDER* provider, void* entryData);
    int (*control)(Z_CERT_STORE_PROVIDER* provider, std::int32_t id, const void* value);
    int (*getInfo)(Z_CERT_STORE_PROVIDER* provider, std::int32_t id, void* out);
};
ZI_SLOT_AT(ZI_STORE_PROVIDER_METHOD, create, 1);
ZI_SLOT_AT(ZI_STORE_PROVIDER_METHOD, control, 10);
ZI_SLOT_AT(ZI_STORE_PROVIDER_METHOD, getInfo, 11);

inline constexpr Z_METHOD_HEADER ZI_STORE_PROVIDER_HEADER = {2, 0};

// Every provider begins with its table and the id the store gave it; the rest is the kind's.
struct Z_CERT_STORE_PROVIDER {
    const ZI_STORE_PROVIDER_METHOD* method = nullptr;
    std::int32_t id = 0;
};

// The provider calls of the store: load (slot 4 when the criterion asks for CRLs, else 3; 10008
// without a slot), find (10011), add (10022 null result, 10011), update (10011), delete (an
// empty slot deletes nothing), release (nothing for null), control and get info (10011 below
// version 2 or without the slot), free.
[[nodiscard]] int zi_store_provider_load(Z_CERT_STORE_PROVIDER* provider, void* entryData,
                                         const ZiStoreCriterion* criterion, Z_CERT_STORE_RESULT* result);
[[nodiscard]] int zi_store_provider_find(Z_CERT_STORE_PROVIDER* provider, const ZiStoreCriterion& criterion,
                                         Z_CERT_STORE_RESULT* result, void** entryData,
                                         std::unique_ptr<ZiStoreResume>& resume);
[[nodiscard]] int zi_store_provider_add(Z_CERT_STORE_PROVIDER* provider, const Z_CERT_STORE_RESULT* result,
                                        void** entryData);
[[nodiscard]] int zi_store_provider_update(Z_CERT_STORE_PROVIDER* provider, void* entryData,
                                           const Z_CERT_STORE_RESULT& result);
void zi_store_provider_delete(Z_CERT_STORE_PROVIDER* provider, void* entryData);
void zi_store_provider_release(Z_CERT_STORE_PROVIDER* provider, void* entryData);
[[nodiscard]] bool zi_store_provider_has_control(const Z_CERT_STORE_PROVIDER* provider);
[[nodiscard]] bool zi_store_provider_has_info(const Z_CERT_STORE_PROVIDER* provider);
[[nodiscard]] int zi_store_provider_control(Z_CERT_STORE_PROVIDER* provider, std::int32_t id, const void* value);
[[nodiscard]] int zi_store_provider_info(Z_CERT_STORE_PROVIDER* provider, std::int32_t id, void* out);
void zi_store_provider_free(Z_CERT_STORE_PROVIDER* provider);
ZEL_DELETER(Z_CERT_STORE_PROVIDER, zi_store_provider_free);

// The provider tables of the three kinds (the data of the 2600/2 items).
const ZI_STORE_PROVIDER_METHOD* zi_store_memory_provider_method();
const ZI_STORE_PROVIDER_METHOD* zi_store_hashed_dir_provider_method();
const ZI_STORE_PROVIDER_METHOD* zi_store_source_provider_method();

// Result records own their references: release drops them and clears the record.
void zi_store_result_release(Z_CERT_STORE_RESULT* result);
// New references to every object of `from` into `to` (on failure `to` holds none).
[[nodiscard]] int zi_store_result_reference(const Z_CERT_STORE_RESULT& from, Z_CERT_STORE_RESULT* to);
// Whether two results hold the same objects: equal certificates (by DER), or, without
// certificates, equal revocation lists (by DER).
[[nodiscard]] bool zi_store_same_object(const Z_CERT_STORE_RESULT& a, const Z_CERT_STORE_RESULT& b);
// DER encodings through the toolkit's length-query-then-write calls; empty when they fail.
[[nodiscard]] std::vector<std::uint8_t> zi_store_name_der(Z_CERT_NAME* name);
[[nodiscard]] std::vector<std::uint8_t> zi_store_public_der(Z_PKEY* key);
[[nodiscard]] std::vector<std::uint8_t> zi_store_crl_der(Z_CRL* crl);
[[nodiscard]] std::vector<std::uint8_t> zi_store_crl_issuer_der(Z_CRL* crl);
// Adds a reference to a certificate context (released with Z_CERT_CTX_free).
[[nodiscard]] int zi_store_ctx_reference(Z_CERT_CTX* ctx);
// The issuer name of a revocation list, as a new name of the context.
[[nodiscard]] int zi_store_crl_issuer(Z_CERT_CTX* ctx, Z_CRL* crl, Z_CERT_NAME** out);

// One cached object: its name and hash, the provider holding it and the provider's handle.
struct ZiStoreEntry {
    std::int32_t id = 0;
    std::uint32_t sortKey = 0;
    bool hasKeyData = false;
    std::vector<std::uint8_t> keyData;  // a copy: the caller's bytes need not outlive the entry
    std::int32_t categoryMask = 0;
    Z_CERT_NAME* name = nullptr;
    std::string nameDer;     // the name's DER, so that searches compare bytes, not name objects
    std::int32_t flags = 0;  // bit 0: a certificate; bit 1: a revocation list
    Z_CERT_STORE_PROVIDER* provider = nullptr;
    void* entryData = nullptr;
};

// The store's method table (the data of the 2600/1 item); searches share it. Slots 9 to 19
// act on searches.
struct ZI_CERT_STORE_METHOD {
    Z_METHOD_HEADER header;
    int (*create)(Z_LIB_CTX* lib, const Z_RES_ITEM* item, Z_MEM* mem, Z_CERT_STORE** out);
    int (*reference)(Z_CERT_STORE* store);
    int (*free)(Z_CERT_STORE* store);
    int (*getInfo)(Z_CERT_STORE* store, std::int32_t id, void* out);
    int (*setInfo)(Z_CERT_STORE* store, std::int32_t id, const void* value);
    int (*lock)(Z_CERT_STORE* store, std::int32_t mode);
    int (*unlock)(Z_CERT_STORE* store);
    int (*control)(Z_CERT_STORE* store, std::int32_t code, void* argument);
    int (*searchNew)(Z_CERT_STORE* store, Z_MEM* mem, Z_CERT_STORE_SEARCH** out);
    int (*searchFree)(Z_CERT_STORE_SEARCH* search);
    int (*searchReset)(Z_CERT_STORE_SEARCH* search);
    int (*searchStore)(Z_CERT_STORE_SEARCH* search);
    int (*searchSave)(Z_CERT_STORE_SEARCH* search);
    int (*searchRemove)(Z_CERT_STORE_SEARCH* search);
    int (*searchGet)(Z_CERT_STORE_SEARCH* search, std::int32_t id, void* out);
    int (*searchSet)(Z_CERT_STORE_SEARCH* search, std::int32_t id, const void* value);
    // Typed as the certificate layer's generic dispatcher calls it: (search, criterion, key).
    int (*searchFind)(void* search, std::int32_t criterion, void* key);
    int (*searchFindNext)(Z_CERT_STORE_SEARCH* search);
    int (*searchEnd)(Z_CERT_STORE_SEARCH* search);
};
ZI_SLOT_AT(ZI_CERT_STORE_METHOD, create, 1);
ZI_SLOT_AT(ZI_CERT_STORE_METHOD, searchNew, 9);
ZI_SLOT_AT(ZI_CERT_STORE_METHOD, searchFind, 17);
ZI_SLOT_AT(ZI_CERT_STORE_METHOD, searchEnd, 19);

// The toolkit's own store table.
const ZI_CERT_STORE_METHOD* zi_cert_store_method();
// The search slots of the table (store_search.cpp).
int zi_store_search_new_slot(Z_CERT_STORE* store, Z_MEM* mem, Z_CERT_STORE_SEARCH** out);
int zi_store_search_free_slot(Z_CERT_STORE_SEARCH* search);
int zi_store_search_reset_slot(Z_CERT_STORE_SEARCH* search);
int zi_store_search_store_slot(Z_CERT_STORE_SEARCH* search);
int zi_store_search_save_slot(Z_CERT_STORE_SEARCH* search);
int zi_store_search_remove_slot(Z_CERT_STORE_SEARCH* search);
int zi_store_search_get_slot(Z_CERT_STORE_SEARCH* search, std::int32_t id, void* out);
int zi_store_search_set_slot(Z_CERT_STORE_SEARCH* search, std::int32_t id, const void* value);
int zi_store_search_find_slot(void* search, std::int32_t criterion, void* key);
int zi_store_search_find_next_slot(Z_CERT_STORE_SEARCH* search);
int zi_store_search_end_slot(Z_CERT_STORE_SEARCH* search);

struct Z_CERT_STORE {
    const ZI_CERT_STORE_METHOD* method = nullptr;  // first word: the object model's table
    Z_LIB_CTX* lib = nullptr;
    Z_MEM* mem = nullptr;
    Z_CERT_CTX* ctx = nullptr;
    std::atomic<std::int32_t> references{1};
    std::int32_t lastEntryId = 0;
    std::list<ZiStoreEntry> cache;  // ascending sort key; equal keys in insertion order
    // The first cache entry of each name (by DER): a search by name starts there instead of
    // walking the entries of lower keys. Kept by the cache's add and remove calls.
    std::unordered_map<std::string, std::list<ZiStoreEntry>::iterator> firstOfName;
    std::vector<Z_CERT_STORE_PROVIDER*> providers;
    Z_CERT_STORE_PROVIDER* defaultProvider = nullptr;
    std::int32_t fingerprintDigest = Z_STORE_HASH_SHA1;
    std::mutex mutex;  // cache and provider work of searches
    std::shared_mutex rwLock;
    bool exclusiveHeld = false;
};

struct Z_CERT_STORE_SEARCH {
    const ZI_CERT_STORE_METHOD* method = nullptr;  // the store's
    Z_CERT_STORE* store = nullptr;
    Z_MEM* mem = nullptr;
    Z_CERT* certificate = nullptr;
    Z_PKEY* key = nullptr;
    Z_CRL* crl = nullptr;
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
    std::string walkDer;  // the DER of the name the walk looks for
    std::uint32_t walkHash = 0;
    // The walk's first entry, valid from the find that starts the walk to its first step.
    std::list<ZiStoreEntry>::iterator walkStart;
    bool walkStartValid = false;
};

// ---- the cache (under the store mutex) ----
// The entry name of a result: the certificate's subject, else the CRL's issuer, as a new name.
[[nodiscard]] int zi_store_entry_name(Z_CERT_CTX* ctx, const Z_CERT_STORE_RESULT& result, Z_CERT_NAME** out);
// Whether an entry suits a search's kind (bit 0: CRLs).
[[nodiscard]] bool zi_store_entry_suits(const ZiStoreEntry& entry, std::int32_t kind);
[[nodiscard]] int zi_store_cache_add(Z_CERT_STORE* store, const Z_CERT_STORE_RESULT& result,
                                     Z_CERT_STORE_PROVIDER* provider, void* entryData, std::int32_t* id);
void zi_store_cache_remove(Z_CERT_STORE* store, std::list<ZiStoreEntry>::iterator entry);
void zi_store_cache_drop_provider(Z_CERT_STORE* store, Z_CERT_STORE_PROVIDER* provider);
std::list<ZiStoreEntry>::iterator zi_store_cache_by_id(Z_CERT_STORE* store, std::int32_t id);
// The first entry whose name has this DER; the cache's end when there is none.
std::list<ZiStoreEntry>::iterator zi_store_cache_first_of_name(Z_CERT_STORE* store, const std::string& der);
