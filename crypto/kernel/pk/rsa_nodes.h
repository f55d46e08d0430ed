#pragma once

// The RSA nodes below the encodings: the core that raises a number to the public or the
// private exponent (Chinese-remainder form for any number of primes), the blinding node that
// wraps private operations, and the three key-generation nodes. Each accessor returns one
// constant method record of the node protocol (pk_node.h).
//
// A public-key chain ends in the public core; a private-key chain in the blinding node
// followed by the private core. Both cores take the key numbers as class-33 items (Z_DATA,
// big-endian); an empty value removes a number.

#include "kernel/pk/pk_node.h"

const Z_PK_METHOD* zi_pk_rsa_core_public_method();
const Z_PK_METHOD* zi_pk_rsa_core_private_method();
const Z_PK_METHOD* zi_pk_rsa_blinding_method();

// Multi-prime generation (80001, 80004): class 35 ids 1 (prime count, no default), 2 (modulus
// bits), 3 (public exponent bytes, default 65537).
const Z_PK_METHOD* zi_pk_rsa_keygen_method();
// X9.31 (80002) and FIPS 186-3 (80003) generation: class 35 ids 2 and 3.
const Z_PK_METHOD* zi_pk_rsa_keygen_x931_method();
const Z_PK_METHOD* zi_pk_rsa_keygen_fips186_3_method();

// The auxiliary-prime length of FIPS 186-3 generation for a modulus size.
int zi_rsa_fips186_3_aux_bits(int modulusBits);
inline constexpr int ZI_RSA_X931_AUX_BITS = 101;

// Usage bits of a prepared core.
enum : std::uint32_t {
    ZI_RSA_USAGE_PUBLIC = 0x1,
    ZI_RSA_USAGE_PRIVATE = 0x2,
    ZI_RSA_USAGE_CRT = 0x4,
    ZI_RSA_USAGE_PRIMES_ONLY = 0x8,
};
