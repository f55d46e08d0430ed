#pragma once

// The discrete-logarithm nodes of library B: DSA signing and verification (raw and with the
// DER encoding), discrete-logarithm key generation, the Diffie-Hellman node, and the three
// domain-parameter generators (DSA by FIPS 186-2, DSA by FIPS 186-3 with the canonical
// generator, DH with a prime subgroup). Each accessor returns one constant method record of
// the node protocol (pk_node.h).

#include "kernel/pk/pk_node.h"

// Raw DSA: sign (0x4010) and verify (0x6020). Class 40 ids 1 to 5 carry p, q, g, y, x.
const Z_PK_METHOD* zi_pk_dsa_sign_method();
const Z_PK_METHOD* zi_pk_dsa_verify_method();
// The DER encoding of (r, s) in front of the raw nodes.
const Z_PK_METHOD* zi_pk_dsa_der_sign_method();
const Z_PK_METHOD* zi_pk_dsa_der_verify_method();
// Key pair (x, y = g^x mod p) from class-41 domain numbers (0x7040).
const Z_PK_METHOD* zi_pk_dl_keygen_method();
// Diffie-Hellman key pair (0x8040) and shared value (0x4080), class 50.
const Z_PK_METHOD* zi_pk_dh_method();
// The DH node's dispatch.
[[nodiscard]] ZiStatus zi_dh_compute(Z_PK_CHAIN* node, void* argument, std::uint32_t operation);
// Parameter generation (0x8100) and, for DSA, validation (0x6100).
const Z_PK_METHOD* zi_pk_dsa_paramgen_186_2_method();
const Z_PK_METHOD* zi_pk_dsa_paramgen_186_3_method();
const Z_PK_METHOD* zi_pk_dh_paramgen_method();

// Operation codes of these nodes.
enum : std::uint32_t {
    ZI_PK_OP_DH_GENERATE = 0x8040,
    ZI_PK_OP_DH_DERIVE = 0x4080,
    ZI_PK_OP_PARAM_BIT = 0x100,
    ZI_PK_OP_PARAM_GENERATE = 0x8100,
    ZI_PK_OP_PARAM_VALIDATE = 0x6100,
};

// Validation's argument record: the first field points to the int result (1 valid, 0 not).
struct ZI_PK_PARAM_VALIDATE_ARGS {
    std::int32_t* result;
};

// Class 40 (DSA numbers and parameters) and class 41 (key generation) ids.
enum : std::int32_t {
    ZI_DSA_ITEM_P = 1,
    ZI_DSA_ITEM_Q = 2,
    ZI_DSA_ITEM_G = 3,
    ZI_DSA_ITEM_Y = 4,
    ZI_DSA_ITEM_X = 5,
    ZI_DL_KEYGEN_BITS = 6,    // class 41: an explicit bit length for x
    ZI_DSA_ITEM_SEED = 8,     // Z_DATA
    ZI_DSA_ITEM_COUNTER = 9,  // int32_t
    ZI_DSA_ITEM_H = 10,       // Z_DATA (get only)
};

// Class 42: DSA parameter-generation settings.
enum : std::int32_t {
    ZI_DSA_PARAM_L = 7,        // int32_t
    ZI_DSA_PARAM_DIGEST = 11,  // const Z_DIGEST_METHOD*
    ZI_DSA_PARAM_N = 12,       // int32_t
    ZI_DSA_PARAM_INDEX = 13,   // int32_t: the canonical generator's index byte
};

// Class 50 (DH numbers) and class 51 (DH parameter generation).
enum : std::int32_t {
    ZI_DH_ITEM_P = 1,
    ZI_DH_ITEM_G = 2,
    ZI_DH_ITEM_Y = 3,
    ZI_DH_ITEM_X = 4,
    ZI_DH_ITEM_X_BITS = 5,   // int32_t: the private value's bit length
    ZI_DH_ITEM_COFACTOR = 6, // (p - 1) / q, from the parameter generator
    ZI_DH_ITEM_Q = 7,        // the subgroup order: from the generator, or given to the DH node
    ZI_DH_PARAM_L = 1,       // class 51
    ZI_DH_PARAM_SUBPRIME_BITS = 2,
};
