#pragma once

// Certificate stores: a store keeps a list of providers (sources of stored certificates) and a
// cache of what its searches have found, sorted by name hash. A search is a cursor over one
// store: it answers from the cache first, then from the providers in their order, one match at
// a time. Providers: the in-memory list (newest first), the hashed directory of PEM files, the
// outside certificate sources a library context registers. Stores and providers are made
// through the library context's resource items (type 2600: subtype 1 the store's table,
// subtype 2 the provider tables), so a context with other items gets other stores.
// Every call returns 0 or a library code (10008 nothing found, 10011 not supported, 10017 null
// argument, 10018 bad value, 10021 unknown id, 10025 read-only).

#include "z_cert.h"

#include <cstdint>

struct Z_LIB_CTX;
struct Z_MEM;
struct Z_CRL;
struct Z_CERT_STORE;
struct Z_CERT_STORE_SEARCH;
struct Z_CERT_STORE_PROVIDER;

// Criteria a search is started with.
enum : std::int32_t {
    Z_STORE_BY_ISSUER_SERIAL = 1,
    Z_STORE_NEXT_CACHED = 2,
    Z_STORE_BY_KEY_ID = 4,
    Z_STORE_BY_SUBJECT = 41217,
    Z_STORE_BY_ISSUER = 41218,
    Z_STORE_BY_PUBLIC_KEY = 41219,
    Z_STORE_BY_FINGERPRINT = 41220,
    Z_STORE_BY_CERTIFICATE = 41265,
    Z_STORE_BY_KEY_DATA = 42001,
    Z_STORE_BY_FUNCTION = 8465,
};

// Provider kinds of store control 3.
enum : std::int32_t {
    Z_STORE_PROVIDER_MEMORY = 1,
    Z_STORE_PROVIDER_HASHED_DIR = 2,
    Z_STORE_PROVIDER_SOURCE = 3,
};

enum : std::int32_t {
    Z_STORE_CONTROL_ADD_PROVIDER = 3,
    Z_STORE_CONTROL_REMOVE_PROVIDER = 4,
    Z_STORE_PARAMS_DEFAULT = 2,  // parameters flag: the new provider becomes the default
    Z_STORE_LOCK_SHARED = 4,
};

// Store info ids.
enum : std::int32_t {
    Z_STORE_INFO_LIB_CTX = 1,
    Z_STORE_INFO_FINGERPRINT_DIGEST = 2,
    Z_STORE_INFO_ENTRY_COUNT = 3,
    Z_STORE_INFO_CERT_CTX = 5,
    Z_STORE_INFO_SOURCES_ENABLED = 7,
    Z_STORE_INFO_TRUSTED_DIR = 8,
    Z_STORE_INFO_UNTRUSTED_DIR = 9,
    Z_STORE_INFO_MEM = 10,
};

// Search info ids.
enum : std::int32_t {
    Z_SEARCH_INFO_STORE = 1,
    Z_SEARCH_INFO_POSITION = 2,
    Z_SEARCH_INFO_RESULT = 3,  // a Z_CERT_STORE_RESULT
    Z_SEARCH_INFO_CERT = 4,
    Z_SEARCH_INFO_KEY_DATA = 5,
    Z_SEARCH_INFO_TRUST = 6,
    Z_SEARCH_INFO_CATEGORY = 7,
    Z_SEARCH_INFO_MATCH = 8,
    Z_SEARCH_INFO_KEY = 9,
    Z_SEARCH_INFO_CRL = 10,
    Z_SEARCH_INFO_PROVIDER = 11,
    Z_SEARCH_INFO_MEM = 12,
};

// Key-record flag: the search asks for revocation lists (only criterion 41218 then matches).
inline constexpr std::int32_t Z_STORE_KEY_CRL = 1;

// Name-hash digests of a hashed directory.
enum : std::int32_t {
    Z_STORE_HASH_MD5 = 4,
    Z_STORE_HASH_SHA1 = 64,
};

struct Z_STORE_BYTES {
    std::uint32_t length;
    const std::uint8_t* data;
};

// What a provider fills and a search holds: a certificate, a revocation list or both (a
// certificate with the list its issuer signed), with a key stored beside them.
struct Z_CERT_STORE_RESULT {
    Z_CERT* certificate;
    const Z_STORE_BYTES* keyData;
    std::int32_t trustFlags;
    std::int32_t categoryMask;
    Z_PKEY* key = nullptr;
    Z_CRL* crl = nullptr;
};

// What a find compares candidates with.
struct Z_CERT_STORE_KEY {
    std::int32_t categoryMask;
    const void* object;        // name, certificate or {length, bytes}
    const void* secondObject;  // the serial (criterion 1) or fingerprint (41220) as Z_STORE_BYTES
    std::int32_t reserved;
    std::int32_t flags;
};

// A caller's matcher (criterion 8465): 0 is a match.
using Z_STORE_MATCH_FN = int (*)(const Z_CERT_STORE_KEY* key, const Z_CERT_STORE_RESULT* candidate);

// Parameters of store control 3. The directory fields are read by the hashed directory only,
// the source fields by the certificate-source provider only.
struct Z_CERT_STORE_PROVIDER_PARAMS {
    std::int32_t version;
    std::int32_t flags;
    std::int32_t kind;
    std::int32_t providerId;  // out
    const char* path;
    std::int32_t nameHashDigest;
    std::int32_t resultTag;
    std::int32_t categoryMask;
    std::int32_t sourceValue1 = 0;
    std::int32_t sourceValue2 = 0;
    const Z_STORE_BYTES* sourceFilter1 = nullptr;  // borrowed: must outlive the provider
    const Z_STORE_BYTES* sourceFilter2 = nullptr;  // copied
};

// Controls and info of the certificate-source provider (store set-info and get-info 7 reach
// 301 of every provider).
enum : std::int32_t {
    Z_STORE_SOURCE_ENABLED = 301,
    Z_STORE_SOURCE_FORGET = 302,
    Z_STORE_SOURCE_CACHING_OFF = 303,
    Z_STORE_PROVIDER_INFO_COUNT = 1,
};

[[nodiscard]] int Z_CERT_STORE_new(Z_LIB_CTX* lib, Z_CERT_STORE** out);
[[nodiscard]] int Z_CERT_STORE_reference(Z_CERT_STORE* store);
int Z_CERT_STORE_free(Z_CERT_STORE* store);
[[nodiscard]] int Z_CERT_STORE_get_info(Z_CERT_STORE* store, std::int32_t id, void* out);
[[nodiscard]] int Z_CERT_STORE_set_info(Z_CERT_STORE* store, std::int32_t id, const void* value);
[[nodiscard]] int Z_CERT_STORE_lock(Z_CERT_STORE* store, std::int32_t mode);
[[nodiscard]] int Z_CERT_STORE_unlock(Z_CERT_STORE* store);
[[nodiscard]] int Z_CERT_STORE_control(Z_CERT_STORE* store, std::int32_t code, void* argument);
// A provider's own control and info (the certificate source's 301 to 303 and its count).
[[nodiscard]] int zi_cert_store_provider_control(Z_CERT_STORE* store, std::int32_t providerId, std::int32_t id,
                                                 const void* value);
[[nodiscard]] int zi_cert_store_provider_info(Z_CERT_STORE* store, std::int32_t providerId, std::int32_t id,
                                              void* out);
// Provider ids in store order (at most `size`), and how many there are.
[[nodiscard]] int zi_cert_store_provider_ids(Z_CERT_STORE* store, std::int32_t size, std::int32_t* ids,
                                             std::int32_t* count);

[[nodiscard]] int zi_cert_store_search_new(Z_CERT_STORE* store, Z_CERT_STORE_SEARCH** out);
int zi_cert_store_search_free(Z_CERT_STORE_SEARCH* search);
[[nodiscard]] int zi_cert_store_search_reset(Z_CERT_STORE_SEARCH* search);
[[nodiscard]] int zi_cert_store_search_find(Z_CERT_STORE_SEARCH* search, std::int32_t criterion,
                                            const Z_CERT_STORE_KEY* key);
[[nodiscard]] int zi_cert_store_search_find_next(Z_CERT_STORE_SEARCH* search);
[[nodiscard]] int zi_cert_store_search_end(Z_CERT_STORE_SEARCH* search);
[[nodiscard]] int zi_cert_store_search_store(Z_CERT_STORE_SEARCH* search);
[[nodiscard]] int zi_cert_store_search_save(Z_CERT_STORE_SEARCH* search);
[[nodiscard]] int zi_cert_store_search_remove(Z_CERT_STORE_SEARCH* search);
// Gets: ids 1 (store), 2 (int32), 3 (Z_CERT_STORE_RESULT with new references; its keyData, when
// the caller points it at a record, receives the key data), 4, 9, 10 (new references to the
// certificate, key, CRL), 5 (Z_STORE_BYTES), 6, 7, 11 (int32), 8 (match function), 12 (memory).
// Sets: 3, 4, 9, 10 take over the caller's references, 5 copies the bytes.
[[nodiscard]] int zi_cert_store_search_get(Z_CERT_STORE_SEARCH* search, std::int32_t id, void* out);
[[nodiscard]] int zi_cert_store_search_set(Z_CERT_STORE_SEARCH* search, std::int32_t id, const void* value);

// Starts a search for the certificates whose subject name equals `name` (criterion 41217); the
// name must outlive the search's find-next calls.
[[nodiscard]] int zi_cert_store_search_by_subject(Z_CERT_STORE_SEARCH* search, Z_CERT_NAME* name,
                                                  std::int32_t categoryMask);
// Finds a revocation list whose issuer name equals the certificate's subject name (criterion 41218
// with the CRL flag) and makes it the current answer (search info 10): the first such list whose
// signature verifies with the certificate's key, else the first list of the name. One list is
// answered: the search ends with the call.
[[nodiscard]] int zi_cert_store_search_crl_by_issuer(Z_CERT_STORE_SEARCH* search, Z_CERT* certificate,
                                                     std::int32_t categoryMask);
// The same search answering only a list whose signature verifies with the certificate's key;
// 10008 when the store holds none.
[[nodiscard]] int zi_cert_store_search_crl_signed_by(Z_CERT_STORE_SEARCH* search, Z_CERT* certificate,
                                                     std::int32_t categoryMask);
// The trust flags of the current answer (search info 6): bit 0 a trust anchor.
[[nodiscard]] int zi_cert_store_search_get_trust(Z_CERT_STORE_SEARCH* search, std::int32_t* out);

// The name hash of a hashed directory: the first four bytes of the SHA-1 (or MD5) digest of the
// name's DER as a little-endian number.
[[nodiscard]] int zi_cert_name_hash(Z_CERT_CTX* ctx, Z_CERT_NAME* name, std::int32_t digest, std::uint32_t* hash);
