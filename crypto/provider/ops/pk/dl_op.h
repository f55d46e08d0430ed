#pragma once

// The DSA and Diffie-Hellman operation objects of the software provider, over the
// discrete-logarithm nodes of library B (kernel/pk/dl_nodes.h): DSA signatures (kind 6) with
// the digest-with-signature pairs over them, DSA key generation (kind 8), DH key generation
// (kind 8) and DH key agreement (kind 5). Like the RSA objects, each is the shared public-key
// machinery of pk_handlers.h driven by a few descriptor arrays.

#include "dispatch/cr_impl.h"
#include "dispatch/res_item.h"

#include <cstddef>
#include <cstdint>

// The provider's DSA and DH items of type 601, in list order, ended by a null entry.
const Z_RES_ITEM* const* zi_prov_dl_items();
inline constexpr std::size_t ZI_PROV_DL_ITEM_COUNT = 13;

// Settings of the objects (crypto-object info ids).
enum : std::int32_t {
    ZI_DL_OP_RANDOM_OBJECT = 30011,
    ZI_DL_OP_NAME = 30012,
    ZI_DL_OP_DIGEST_OBJECT = 30021,
    ZI_DL_OP_RANDOM_BY_SEED = 49006,

    ZI_DSA_OP_PUBLIC = 40002,
    ZI_DSA_OP_PRIVATE = 40003,
    ZI_DSA_OP_SELF_TEST = 40006,
    ZI_DSA_OP_P = 40401,
    ZI_DSA_OP_Q = 40402,
    ZI_DSA_OP_G = 40403,
    ZI_DSA_OP_PARAMETERS_KEY = 40406,  // set: p, q, g from a key; get: into a key
    ZI_DSA_OP_RAW = 50001,             // 1: r || s as two halves instead of the DER SEQUENCE
    ZI_DSA_OP_SIGNATURE_LENGTH = 50002,

    ZI_DH_OP_SELF_TEST = 40005,
    ZI_DH_OP_SELF_TEST_ALT = 40006,
    ZI_DH_OP_PRIVATE = 40303,
    ZI_DH_OP_PRIVATE_BITS = 40304,
    ZI_DH_OP_PUBLIC = 40305,
    ZI_DH_OP_PRIME = 40306,
    ZI_DH_OP_BASE = 40307,
    ZI_DH_OP_PARAMETERS_KEY = 40308,  // set: the domain from a key; get: into a key
};

// Key items of the two key types (key info ids).
enum : std::int32_t {
    ZI_DSA_KEY_P = 32,
    ZI_DSA_KEY_Q = 33,
    ZI_DSA_KEY_G = 34,
    ZI_DSA_KEY_Y = 35,
    ZI_DSA_KEY_X = 36,
    ZI_DH_KEY_P = 1,
    ZI_DH_KEY_G = 2,
    ZI_DH_KEY_Y = 3,  // the public value, as the key codec writes it
    ZI_DH_KEY_X = 4,  // the private value
    ZI_DH_KEY_Q = 6,
    ZI_DH_KEY_J = 7,
};

// The implementation records behind the items.
extern const ZI_CR_SIGNATURE_IMPL zi_dsa_signature_impl;
extern const ZI_CR_KEYGEN_IMPL zi_dsa_keygen_impl;
extern const ZI_CR_KEYGEN_IMPL zi_dh_keygen_impl;
extern const ZI_CR_KAGREE_IMPL zi_dh_kagree_impl;

// The items of each file: DSA signatures with their pairs, DSA key generation, the two DH
// items. Null past the last.
const Z_RES_ITEM* zi_prov_dsa_signature_item(int index);
const Z_RES_ITEM* zi_prov_dsa_keygen_item();
const Z_RES_ITEM* zi_prov_dh_item(int index);
