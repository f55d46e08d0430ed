#pragma once

// The DSA and Diffie-Hellman parameter-generation objects of the software provider (kind 9):
// DSA domain parameters by FIPS 186-2 (DSA_PARAMETER_GENERATION) and by FIPS 186-3 with the
// canonical generator (DSA_FIPS186_3_PARAMETER_GENERATION), both with their validation, and
// DH parameters with a prime-order subgroup (DH_PARAMETER_GENERATION). Each drives one
// parameter node of library B (kernel/pk/dl_nodes.h) through the shared public-key machinery
// of pk_handlers.h.
//
// The crypto-object layer has no public entry for the kind's operations, so the entry points
// below stand in for them inside the toolkit: they check the object as the public entry
// points of the other kinds do, then call the bound implementation's slot.

#include "dispatch/cr_impl.h"
#include "dispatch/res_item.h"

#include <cstdint>

// Settings of the objects (crypto-object info ids).
enum : std::int32_t {
    ZI_PARAMGEN_OP_SELF_TEST = 40005,       // int: after generation, use the parameters once
    ZI_DSA_PARAMGEN_OP_L = 40001,           // int: prime length in bits
    ZI_DSA_PARAMGEN_OP_N = 40407,           // int: subprime length in bits (FIPS 186-3 only)
    ZI_DSA_PARAMGEN_OP_SEED = 40404,        // Z_DATA: the domain-parameter seed
    ZI_DSA_PARAMGEN_OP_INDEX = 40405,       // int: the canonical generator's index byte
    ZI_DSA_PARAMGEN_OP_DIGEST_OBJECT = 30022,  // Z_CR*: a digest object naming the hash
    ZI_DH_PARAMGEN_OP_PRIME_BITS = 40301,   // int: bits of p
    ZI_DH_PARAMGEN_OP_SUBPRIME_BITS = 40302,  // int: bits of q (also the private-value length)
    ZI_DH_PARAMGEN_OP_PRIME = 40306,        // Z_DATA out: p after generation
    ZI_DH_PARAMGEN_OP_BASE = 40307,         // Z_DATA out: g after generation
};

// DSA key items beyond p, q, g (key info ids): what FIPS 186 lets a verifier recompute.
enum : std::int32_t {
    ZI_DSA_KEY_SEED = 37,     // bytes
    ZI_DSA_KEY_COUNTER = 38,  // integer
    ZI_DSA_KEY_H = 39,        // bytes: FIPS 186-2's generator base
    ZI_DSA_KEY_INDEX = 40,    // integer: FIPS 186-3's canonical generator index
};

extern const ZI_CR_PARAMGEN_IMPL zi_dsa_paramgen_impl;
extern const ZI_CR_PARAMGEN_IMPL zi_dh_paramgen_impl;

// The items: DSA by FIPS 186-2, then by FIPS 186-3 (null past the last); DH.
const Z_RES_ITEM* zi_prov_dsa_paramgen_item(int index);
const Z_RES_ITEM* zi_prov_dh_paramgen_item();

// Kind 9 entry points. Init binds the object to its implementation (null object 10017, another
// kind 10021). Generate writes p, q, g and what lets them be checked into `parameters` (a DSA,
// DSA-parameters or DH key object); verify checks the parameters of a key, *result 0 when
// they pass and 10001 when not. Both: null arguments 10017, unbound 10013, another kind 10021,
// a slot the implementation lacks 10009.
[[nodiscard]] int zi_paramgen_init(Z_CR* object);
[[nodiscard]] int zi_paramgen_generate(Z_CR* object, Z_PKEY* parameters);
[[nodiscard]] int zi_paramgen_verify(Z_CR* object, Z_PKEY* parameters, std::int32_t* result);

// Makes a key of `keyType` in the context of `key`, creates a key-generation object of
// `algorithm`, initialises it, gives it `key` through setting `setting` and generates into the
// new key; both are freed. The first failure is returned.
[[nodiscard]] int zi_pkey_keygen_check(Z_CR_CTX* ctx, std::int32_t algorithm, std::int32_t keyType, std::int32_t setting,
                                       Z_PKEY* key);
