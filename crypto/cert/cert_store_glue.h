#pragma once

// The key record a certificate-store search is started with, the search for the revocation
// lists issued under a name, and the release of a search's cached-name resume record.

#include "base/mem.h"

#include <cstdint>

// Criterion of a store search: the issuer name (with ZI_STORE_KEY_CRL, the CRL issuer).
inline constexpr std::int32_t ZI_STORE_CRITERION_ISSUER = 41218;
// Key-record flag: the search asks for revocation lists.
inline constexpr std::int32_t ZI_STORE_KEY_CRL = 1;
// Resume-record kind of the cache's walk over the entries with one name.
inline constexpr std::int32_t ZI_STORE_RESUME_NAME_WALK = 5;

// What a search compares its candidates with.
struct ZI_STORE_KEY {
    std::int32_t categoryMask;
    void* object;        // the name (or certificate) compared
    void* secondObject;  // null unless the criterion compares two objects
    std::int32_t reserved;
    std::int32_t flags;  // ZI_STORE_KEY_CRL
};

// The first fields of every resume record a search keeps between answers, then, for the
// cache's name walk, the object it holds (a copy of the searched name).
struct ZI_STORE_RESUME {
    std::int32_t kind;
    Z_MEM* mem;
    void (*release)(void* held);
    std::int32_t criterion;
    std::int32_t flags;
    std::int32_t categoryMask;
    void* held;
};

// Starts a search for the revocation lists issued under `name` (criterion 41218 with the CRL
// flag) with the category mask given; 10017 for a null search.
[[nodiscard]] int zi_cert_store_find_issuer_serial(void* search, void* name, std::int32_t categoryMask);
// Frees a name-walk resume record (kind 5) after releasing the object it holds; other kinds and
// null are left alone.
void zi_store_criterion_free(void* record);
