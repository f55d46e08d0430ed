/*
 * Keeps data pointers in linked bucket chains and splits or merges one bucket at a time as the
 * load moves. Insert, delete and lookup share findLink, which hands back the link itself, so a
 * caller can append, replace or unlink without a second search. Insert runs expand before that
 * search and delete runs contract after unlinking, because both move nodes and may move the array
 * the link points into. Buckets in use number levelBuckets + split, and bucketsAlloc is twice
 * levelBuckets. Nothing here locks, and even a lookup writes statistics, so threads sharing a
 * table must take turns.
 */
#include "base/hash_table.h"

#include <cstring>

namespace {

constexpr std::int32_t kMinBuckets = 16;
constexpr std::uint64_t kLoadUnit = 256;

std::uint32_t rotateLeft(std::uint32_t value, unsigned count) {
    // A count of 0 is answered apart because shifting a 32-bit value by 32 is undefined.
    count &= 31;
    return count == 0 ? value : (value << count) | (value >> (32 - count));
}

int compareText(const void* a, const void* b) {
    return std::strcmp(static_cast<const char*>(a), static_cast<const char*>(b));
}

// Rounded down: 17 items in 8 buckets give 544. The 64-bit product cannot overflow, and
// bucketsInUse never falls below its initial 8, so the divisor is not zero.
std::uint64_t load(const ZI_HASH_TABLE* table) {
    return static_cast<std::uint64_t>(table->items) * kLoadUnit /
           static_cast<std::uint64_t>(table->bucketsInUse);
}

// Buckets below split are already divided, so they need the remainder by the doubled size. With
// levelBuckets 8, bucketsAlloc 16 and split 1, hash 24 first gives 0, then 24 % 16 = 8; hash 25
// gives 1 and stays there.
std::uint32_t bucketOf(const ZI_HASH_TABLE* table, std::uint32_t hash) {
    std::uint32_t index = hash % static_cast<std::uint32_t>(table->levelBuckets);
    if (index < static_cast<std::uint32_t>(table->split)) {
        index = hash % static_cast<std::uint32_t>(table->bucketsAlloc);
    }
    return index;
}

// Splits the bucket at the split pointer into itself and its partner one level up.
void expand(ZI_HASH_TABLE* table) {
    std::int32_t split = table->split;
    std::int32_t level = table->levelBuckets;
    std::int32_t alloc = table->bucketsAlloc;
    bool levelEnds = split + 1 >= level;
    if (levelEnds) {
        // This split uses the last bucket of the level: the array doubles first.
        void* block = table->buckets;
        auto oldBytes = static_cast<std::uint32_t>(alloc * sizeof(ZI_HASH_NODE*));
        // Growing before any field changes means a failure leaves the table as it was, and a later
        // insert tries again. The new half must be zeroed because its buckets are taken as empty
        // chains.
        if (zi_mem_realloc_zero(table->mem, oldBytes, oldBytes * 2, &block) != 0) {
            ++table->stats.errors;
            return;
        }
        table->buckets = static_cast<ZI_HASH_NODE**>(block);
        ++table->stats.expandReallocs;
    }
    ++table->bucketsInUse;
    ++table->stats.expands;

    ZI_HASH_NODE** from = &table->buckets[split];
    ZI_HASH_NODE** to = &table->buckets[split + level];
    while (*from != nullptr) {
        ZI_HASH_NODE* node = *from;
        // alloc is still the size before doubling, so the remainder is either split or split +
        // level. Splitting bucket 0 at level 8, hash 32 stays (32 % 16 = 0) and hash 24 moves to
        // bucket 8.
        if (node->hash % static_cast<std::uint32_t>(alloc) != static_cast<std::uint32_t>(split)) {
            *from = node->next;
            node->next = nullptr;
            *to = node;
            to = &node->next;
        } else {
            from = &node->next;
        }
    }
    table->split = split + 1;
    if (levelEnds) {
        table->levelBuckets = alloc;
        table->bucketsAlloc = alloc * 2;
        table->split = 0;
    }
}

// The mirror of expand: merges the last bucket in use back into its partner.
void contract(ZI_HASH_TABLE* table) {
    // Undoes the latest split: with level 16 and split 1 this is bucket 16, whose chain goes back
    // to bucket 0.
    std::int32_t last = table->split + table->levelBuckets - 1;
    ZI_HASH_NODE* moved = table->buckets[last];
    if (table->split == 0) {
        // The level is used up: halve the array (the merged bucket lies below the cut).
        void* block = table->buckets;
        auto oldBytes = static_cast<std::uint32_t>(table->bucketsAlloc * sizeof(ZI_HASH_NODE*));
        // With 32 buckets in use, the array shrinks from 64 entries to 32, the level becomes 16
        // and split 15, so bucket 31 merges into bucket 15. A failure leaves the table unmerged
        // but whole.
        if (zi_mem_realloc(table->mem, oldBytes, oldBytes / 2, &block) != 0) {
            ++table->stats.errors;
            return;
        }
        table->buckets = static_cast<ZI_HASH_NODE**>(block);
        ++table->stats.contractReallocs;
        table->bucketsAlloc /= 2;
        table->levelBuckets /= 2;
        table->split = table->levelBuckets - 1;
    } else {
        --table->split;
    }
    // The emptied bucket must read null: a later expand writes it only when a node moves, and
    // clear and walk visit the whole array.
    table->buckets[last] = nullptr;
    --table->bucketsInUse;
    ++table->stats.contracts;

    ZI_HASH_NODE** tail = &table->buckets[table->split];
    while (*tail != nullptr) tail = &(*tail)->next;
    *tail = moved;
}

// The link that holds the node with this key, or the empty link at the bucket's end.
ZI_HASH_NODE** findLink(ZI_HASH_TABLE* table, const void* key, std::uint32_t* hashOut) {
    std::uint32_t hash = table->hash(key);
    ++table->stats.hashCalls;
    *hashOut = hash;
    ZI_HASH_NODE** link = &table->buckets[bucketOf(table, hash)];
    while (*link != nullptr) {
        ++table->stats.hashComparisons;
        // Compare runs only on equal hashes, so two items that compare equal must also hash equal.
        if ((*link)->hash == hash) {
            ++table->stats.compareCalls;
            if (table->compare((*link)->data, key) == 0) break;
        }
        link = &(*link)->next;
    }
    return link;
}

}  // namespace

std::uint32_t zi_hash_text(const void* text) {
    const auto* bytes = static_cast<const unsigned char*>(text);
    if (bytes == nullptr || *bytes == 0) return 0;
    std::uint32_t hash = 0;
    std::uint32_t n = 0x100;
    for (; *bytes != 0; ++bytes) {
        // The low byte of n is zero, so v joins the byte with its position and reordered bytes
        // hash differently. For "a", v is 0x161, the square is 0x1E6C1 and the folded result is
        // 0x1E6C0.
        std::uint32_t v = n | *bytes;
        n += 0x100;
        unsigned r = static_cast<unsigned>((v ^ (v >> 2)) & 15);
        hash = rotateLeft(hash, r) ^ (v * v);
    }
    return (hash >> 16) ^ hash;
}

ZI_HASH_TABLE* zi_hash_table_new(Z_MEM* mem, ZI_HASH_FN hash, ZI_HASH_COMPARE_FN compare) {
    if (mem == nullptr) return nullptr;
    void* block = nullptr;
    if (zi_mem_alloc_zero(mem, sizeof(ZI_HASH_TABLE), &block) != 0) return nullptr;
    auto* table = static_cast<ZI_HASH_TABLE*>(block);
    void* buckets = nullptr;
    if (zi_mem_alloc_zero(mem, kMinBuckets * sizeof(ZI_HASH_NODE*), &buckets) != 0) {
        zi_mem_free(mem, block);
        return nullptr;
    }
    table->buckets = static_cast<ZI_HASH_NODE**>(buckets);
    table->compare = compare != nullptr ? compare : compareText;
    table->hash = hash != nullptr ? hash : zi_hash_text;
    table->bucketsInUse = kMinBuckets / 2;
    table->bucketsAlloc = kMinBuckets;
    table->split = 0;
    table->levelBuckets = kMinBuckets / 2;
    table->expandLoad = 2 * kLoadUnit;
    table->contractLoad = kLoadUnit;
    table->mem = mem;
    return table;
}

void* zi_hash_table_insert(ZI_HASH_TABLE* table, void* data) {
    if (table == nullptr) return nullptr;
    // Runs before the search, so even an insert that only replaces data can split a bucket.
    if (load(table) >= static_cast<std::uint64_t>(table->expandLoad)) expand(table);
    std::uint32_t hash = 0;
    ZI_HASH_NODE** link = findLink(table, data, &hash);
    if (*link != nullptr) {
        void* old = (*link)->data;
        (*link)->data = data;
        ++table->stats.replaces;
        return old;
    }
    void* block = nullptr;
    // A failed allocation also answers null, as a newly added key does.
    if (zi_mem_alloc(table->mem, sizeof(ZI_HASH_NODE), &block) != 0) {
        ++table->stats.errors;
        return nullptr;
    }
    auto* node = static_cast<ZI_HASH_NODE*>(block);
    node->data = data;
    node->next = nullptr;
    node->hash = hash;
    *link = node;
    ++table->items;
    ++table->stats.inserts;
    return nullptr;
}

void* zi_hash_table_delete(ZI_HASH_TABLE* table, const void* key) {
    if (table == nullptr) return nullptr;
    std::uint32_t hash = 0;
    ZI_HASH_NODE** link = findLink(table, key, &hash);
    if (*link == nullptr) {
        ++table->stats.missedDeletes;
        return nullptr;
    }
    ZI_HASH_NODE* node = *link;
    void* data = node->data;
    *link = node->next;
    zi_mem_free(table->mem, node);
    --table->items;
    ++table->stats.deletes;
    // Deleting down to 17 items in 17 buckets gives load 256 and merges one; at 16 buckets merging
    // stops.
    if (table->bucketsInUse > kMinBuckets &&
        static_cast<std::uint64_t>(table->contractLoad) >= load(table)) {
        contract(table);
    }
    return data;
}

void* zi_hash_table_lookup(ZI_HASH_TABLE* table, const void* key) {
    if (table == nullptr) return nullptr;
    std::uint32_t hash = 0;
    ZI_HASH_NODE** link = findLink(table, key, &hash);
    if (*link == nullptr) {
        ++table->stats.missedRetrieves;
        return nullptr;
    }
    ++table->stats.retrieves;
    return (*link)->data;
}

void zi_hash_table_clear(ZI_HASH_TABLE* table) {
    if (table == nullptr) return;
    for (std::int32_t i = 0; i < table->bucketsAlloc; ++i) {
        ZI_HASH_NODE* node = table->buckets[i];
        while (node != nullptr) {
            // Read before the free, which ends the node's life.
            ZI_HASH_NODE* next = node->next;
            zi_mem_free(table->mem, node);
            node = next;
        }
    }
    zi_mem_free(table->mem, table->buckets);
    zi_mem_free(table->mem, table);
}

void zi_hash_table_walk(ZI_HASH_TABLE* table, void (*fn)(void* data, void* argument), void* argument) {
    if (table == nullptr || fn == nullptr) return;
    for (std::int32_t i = 0; i < table->bucketsAlloc; ++i) {
        for (ZI_HASH_NODE* node = table->buckets[i]; node != nullptr; node = node->next) {
            fn(node->data, argument);
        }
    }
}
