#pragma once

// Rows of the algorithm-pair table (request 2 of resource 600/100003).

#include <cstdint>

struct Z_RES_ITEM;

struct ZI_ALG_PAIR {
    std::int32_t combined;
    std::int32_t first;   // digest
    std::int32_t second;  // base scheme
};

// The pair item's get-data: request 2 gives the table, any other request 10011.
[[nodiscard]] int zi_alg_pair_table_get(const Z_RES_ITEM* item, std::int32_t request, void* out);

// With a non-zero *combined: the first row of that id fills *first and *second. With
// *combined 0: the first row with both *first and *second fills *combined. Z_ERR_NOT_SUPPORTED when the
// zero row is reached.
[[nodiscard]] int zi_alg_pair_lookup(const ZI_ALG_PAIR* table, std::int32_t* combined, std::int32_t* first, std::int32_t* second);
