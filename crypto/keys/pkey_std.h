#pragma once

// The standard key-type module: key objects of the types RSA, DH, DSA, DSA parameters and of no
// type yet, whose values are items of a node tree addressed by (class, id). The encoders and
// decoders of each type reach the object through the helpers below.

#include "keys/key_internal.h"

#include <cstdint>

// Item classes of the types' values, and the RSA items.
enum : std::int32_t {
    ZI_PKEY_CLASS_RSA = 16,
    ZI_PKEY_CLASS_DH = 18,
    ZI_PKEY_CLASS_DSA = 20,
    ZI_PKEY_RSA_PRIME_COUNT = 1,  // an integer item
    ZI_PKEY_RSA_MODULUS = 16,
    ZI_PKEY_RSA_PUBLIC_EXPONENT = 17,
    ZI_PKEY_RSA_PRIVATE_EXPONENT = 18,
};

struct ZI_STD_PKEY {
    const Z_PKEY_METHOD* method;
    Z_PKEY_CTX* ctx;  // one reference
    Z_MEM* mem;
    Z_NODE_TREE* items;
    std::int32_t references;  // under lock 1 of the lock set
    Z_LOCKSET* locks;
    std::int32_t type;
    std::uint32_t flags;
    void* extra;
    void* attached;  // reference-counted object
    const void* filter;
    const void* filterArgument;
};

const Z_PKEY_METHOD* zi_pkey_std_key_methods();
const Z_RES_ITEM* zi_pkey_std_module_item();
[[nodiscard]] bool zi_pkey_is_std(const Z_PKEY* key);
Z_NODE_TREE* zi_pkey_std_items(Z_PKEY* key);
// Throws the key's items away for a new empty tree (a failed decode).
[[nodiscard]] int zi_pkey_std_reset_items(Z_PKEY* key);
// After a decode: the key takes the context (one reference) and the type.
[[nodiscard]] int zi_pkey_std_bind(Z_PKEY* key, Z_PKEY_CTX* ctx, std::int32_t type);

// Two unsigned big-endian numbers: leading zero bytes do not count; 0 when equal, else the
// sign of the first difference.
[[nodiscard]] int zi_pkey_number_compare(const Z_DATA& a, const Z_DATA& b);
