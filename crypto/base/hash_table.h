#pragma once

// A linear-hashing table: the bucket array grows and shrinks one bucket per insert or
// delete, keeping the load between 1 and 2 items per bucket without ever rehashing the
// whole table. The table stores data pointers; the hash and compare functions see them.

#include "base/mem.h"

#include <cstdint>

using ZI_HASH_FN = std::uint32_t (*)(const void* data);
using ZI_HASH_COMPARE_FN = int (*)(const void* a, const void* b);  // 0 = equal

struct ZI_HASH_NODE {
    void* data;
    ZI_HASH_NODE* next;
    std::uint32_t hash;
};

struct ZI_HASH_STATS {
    std::uint32_t expands;
    std::uint32_t expandReallocs;
    std::uint32_t contracts;
    std::uint32_t contractReallocs;
    std::uint32_t hashCalls;
    std::uint32_t compareCalls;
    std::uint32_t inserts;
    std::uint32_t replaces;
    std::uint32_t deletes;
    std::uint32_t missedDeletes;
    std::uint32_t retrieves;
    std::uint32_t missedRetrieves;
    std::uint32_t hashComparisons;
    std::uint32_t errors;
};

struct ZI_HASH_TABLE {
    ZI_HASH_NODE** buckets;
    ZI_HASH_COMPARE_FN compare;
    ZI_HASH_FN hash;
    std::int32_t bucketsInUse;    // 8 at creation
    std::int32_t bucketsAlloc;    // 16 at creation
    std::int32_t split;           // next bucket to split
    std::int32_t levelBuckets;    // bucket count of the current level, 8 at creation
    std::int32_t expandLoad;      // 512: load 2.0 in units of 1/256
    std::int32_t contractLoad;    // 256: load 1.0
    std::uint32_t items;
    ZI_HASH_STATS stats;
    Z_MEM* mem;
};

// The default hash function over zero-terminated texts (null or empty → 0).
std::uint32_t zi_hash_text(const void* text);

// Null hash or compare select the text functions. Null when memory fails.
ZI_HASH_TABLE* zi_hash_table_new(Z_MEM* mem, ZI_HASH_FN hash, ZI_HASH_COMPARE_FN compare);
// Returns the data replaced under the same key, or null.
void* zi_hash_table_insert(ZI_HASH_TABLE* table, void* data);
// Returns the removed data, or null.
void* zi_hash_table_delete(ZI_HASH_TABLE* table, const void* key);
void* zi_hash_table_lookup(ZI_HASH_TABLE* table, const void* key);
// Frees the nodes, the bucket array and the table; the data stays with the caller.
void zi_hash_table_clear(ZI_HASH_TABLE* table);
// Calls fn on every stored data pointer (in bucket order); fn must not change the table.
void zi_hash_table_walk(ZI_HASH_TABLE* table, void (*fn)(void* data, void* argument), void* argument);
