#pragma once

// The padding and signature-encoding nodes of the RSA chains. Each node does its layer and
// sends the block as a number to the nodes below it (blinding and the RSA core); information
// it does not own goes down the chain.
//
// What each node takes by information (also passed down):
// - PKCS #1 v1.5 (type 1 and type 2): the random (class 1 id 2), the modulus (33, 16).
// - DigestInfo: the digest method (3, 1).
// - X9.31: the digest method (3 or 5, 1), which must be SHA-1, -256, -384 or -512; the
//   modulus (33, 16) of at least 1024 bits and a multiple of 256; the public exponent
//   (33, 17), which must be odd.
// - PSS: the random, the digest method (3, 1 or 17, when none is set yet; 35, 17), the
//   modulus, the salt (35, 16: bytes, or no bytes with a length for a random salt of that
//   length; no value clears it).
// - OAEP: the random, both digests (3, 1 or 34, 18), the MGF1 digest (34, 19), the hash
//   (34, 20), the modulus, the label (34, 16), a fixed seed (34, 21).
// Digest methods travel as `const Z_DIGEST_METHOD*`, byte strings as `Z_DATA*`.

#include "kernel/pk/pk_node.h"

// Class 34 (OAEP) and the PSS ids of class 35.
enum : std::int32_t {
    ZI_RSA_OAEP_LABEL = 16,
    ZI_RSA_OAEP_BOTH = 18,
    ZI_RSA_OAEP_MGF = 19,
    ZI_RSA_OAEP_HASH = 20,
    ZI_RSA_OAEP_SEED = 21,
    ZI_RSA_PSS_SALT = 16,
    ZI_RSA_PSS_DIGEST = 17,
};

const Z_PK_METHOD* zi_rsa_node_pkcs1_type1();
const Z_PK_METHOD* zi_rsa_node_pkcs1_type2();
const Z_PK_METHOD* zi_rsa_node_raw();
const Z_PK_METHOD* zi_rsa_node_raw_verify();
const Z_PK_METHOD* zi_rsa_node_digest_info();
const Z_PK_METHOD* zi_rsa_node_x931();
const Z_PK_METHOD* zi_rsa_node_pss();
const Z_PK_METHOD* zi_rsa_node_oaep();
