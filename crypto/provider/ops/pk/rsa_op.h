#pragma once

// The RSA operation objects of the software provider: the asymmetric cipher (kind 1), the
// signature (kind 6) and the key generation (kind 8). Each RSA algorithm is an algorithm
// descriptor (pk_handlers.h) naming the node chains of its two modes, and the provider's items
// carry one descriptor each; the objects themselves are the same code for every algorithm.

#include "dispatch/res_item.h"

#include <cstddef>
#include <cstdint>

// The provider's RSA items of type 601, in list order, ended by a null entry.
const Z_RES_ITEM* const* zi_prov_rsa_items();
inline constexpr std::size_t ZI_PROV_RSA_ITEM_COUNT = 53;
// The four key-generation items (80001 to 80004), by index; null past the last.
const Z_RES_ITEM* zi_prov_rsa_keygen_item(int index);

// Chain information the RSA objects keep beside the key numbers.
enum : std::int32_t {
    ZI_RSA_OP_OUTPUT_LENGTH = 30002,
    ZI_RSA_OP_RANDOM_OBJECT = 30011,
    ZI_RSA_OP_NAME = 30012,
    ZI_RSA_OP_DIGEST_OBJECT = 30021,
    ZI_RSA_OP_BLINDING = 40103,
    ZI_RSA_OP_PSS_SALT_LENGTH = 40104,
    ZI_RSA_OP_RANDOM_BY_SEED = 49006,
    ZI_RSA_KEYGEN_PRIMES_SETTING = 40101,
    ZI_RSA_KEYGEN_BITS_SETTING = 40001,
    ZI_RSA_KEYGEN_EXPONENT_SETTING = 40102,
    ZI_RSA_KEYGEN_SELF_TEST = 40006,
};
