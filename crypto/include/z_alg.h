#pragma once

// Algorithm identifiers: the numbers that name an algorithm in object creation, lookups,
// the name table, algorithm pairs and cipher parameters.

#include <cstdint>

// Algorithm identifiers the core itself names.
enum : std::int32_t {
    Z_ALG_CIPHER_NULL = 41001,
    Z_ALG_DIGEST_NULL = 50001,
    Z_ALG_PBES2 = 227,
    Z_ALG_RANDOM = 100001,
    Z_ALG_RANDOM_ENTROPY = 100004,
};
