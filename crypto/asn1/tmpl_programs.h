#pragma once

// The fixed template programs, one per ASN.1 structure, and the wrappers that run them over
// a node tree with the tree's own memory object. The item ids below are the contract
// between the codec and its callers. Decoders take (tree, data, length, consumed out or
// null); encoders (tree, buffer or null, length in/out, capacity): with a null buffer only
// the length is reported.

#include "asn1/node_tree.h"

#include <cstdint>

// Parent ids of the node-tree items.
enum : std::int32_t {
    ZI_NODES_RSA = 16,
    ZI_NODES_DH = 18,
    ZI_NODES_CERT_SPKI = 19,
    ZI_NODES_DSA = 20,
    ZI_NODES_PKCS8 = 32,
    ZI_NODES_SPKI = 48,
    ZI_NODES_RC5 = 57,
    ZI_NODES_ATTRIBUTE = 114,
    ZI_NODES_KEKRI = 121,
};

// Item ids under those parents.
enum : std::int32_t {
    // RSA keys (16, n)
    ZI_RSA_PRIME_COUNT = 1,
    ZI_RSA_N = 16, ZI_RSA_E = 17, ZI_RSA_D = 18, ZI_RSA_Q = 19, ZI_RSA_DQ = 20,
    ZI_RSA_P = 22, ZI_RSA_DP = 23, ZI_RSA_QINV = 24, ZI_RSA_OTHER_PRIMES = 25,
    // DH (18, n)
    ZI_DH_P = 1, ZI_DH_G = 2, ZI_DH_VALUE = 3, ZI_DH_EXTRA = 4, ZI_DH_PRIVATE_LENGTH = 5,
    ZI_DH_Q = 6, ZI_DH_J = 7, ZI_DH_SEED = 8, ZI_DH_PGEN_COUNTER = 10,
    // certificate public-key info (19, n)
    ZI_CERT_SPKI_KEY = 16, ZI_CERT_SPKI_ALGORITHM = 21, ZI_CERT_SPKI_PARAMETERS = 24,
    // DSA (20, n)
    ZI_DSA_P = 32, ZI_DSA_Q = 33, ZI_DSA_G = 34, ZI_DSA_Y = 35, ZI_DSA_X = 36,
    // PKCS #8 (32, n)
    ZI_PKCS8_ALGORITHM = 1, ZI_PKCS8_PARAMETERS = 2, ZI_PKCS8_KEY = 3, ZI_PKCS8_ATTRIBUTES = 16,
    ZI_EPKI_ALGORITHM = 49, ZI_EPKI_PARAMETERS = 50, ZI_PBE_SALT = 51, ZI_PBE_ITERATIONS = 52,
    ZI_EPKI_DATA = 53,
    // public-key info (48, n)
    ZI_SPKI_ALGORITHM = 1, ZI_SPKI_PARAMETERS = 2, ZI_SPKI_KEY = 3,
    // RC5 parameters (57, n)
    ZI_RC5_VERSION = 1, ZI_RC5_IV = 2, ZI_RC5_ROUNDS = 3, ZI_RC5_BLOCK_BITS = 4,
    // Attribute (114, n)
    ZI_ATTRIBUTE_TYPE = 2, ZI_ATTRIBUTE_COUNT = 3, ZI_ATTRIBUTE_FIRST_VALUE = 512,
    // CMS KEK recipient info (121, n)
    ZI_KEKRI_VERSION = 1, ZI_KEKRI_KEY_ID = 2, ZI_KEKRI_ALGORITHM = 3, ZI_KEKRI_ENCRYPTED_KEY = 4,
    ZI_KEKRI_DATE = 5, ZI_KEKRI_KEY_ATTR_ID = 6, ZI_KEKRI_KEY_ATTR = 7,
};

// Results of programs that end early on purpose.
enum : std::int32_t {
    ZI_TMPL_DSA_NO_Y = 1,             // DSA private key: (20, 35) missing
    ZI_TMPL_DSA_NO_X = 2,             // DSA private key: (20, 36) missing
    ZI_TMPL_RSA_V0_EXTRA = 3,         // RSA private key: version 0 followed by more elements
    ZI_TMPL_RSA_PRIME_INFO_LONG = 4,  // RSA private key: an OtherPrimeInfo of more than three members
};

// Programs the keys subsystem runs with its own driver.
const std::uint32_t* zi_tmpl_program_dh_private_key();
const std::uint32_t* zi_tmpl_program_dh_private_key2();
const std::uint32_t* zi_tmpl_program_dsa_public_key();
const std::uint32_t* zi_tmpl_program_dsa_private_key();
const std::uint32_t* zi_tmpl_program_rsa_private_key();
const std::uint32_t* zi_tmpl_program_rsa_public_key();
// Programs the structure filters run as well as their wrappers.
const std::uint32_t* zi_tmpl_program_pkcs8_decode();
const std::uint32_t* zi_tmpl_program_pkcs8_encode();
const std::uint32_t* zi_tmpl_program_spki_decode();

// Decoders.
[[nodiscard]] int zi_tmpl_decode_dss_params(Z_NODE_TREE* tree, const std::uint8_t* data, std::int32_t length, std::int32_t* consumed);
[[nodiscard]] int zi_ec_tmpl_decode(Z_NODE_TREE* tree, const std::uint8_t* data, std::int32_t length, std::int32_t* consumed);
[[nodiscard]] int zi_tmpl_decode_pkcs8(Z_NODE_TREE* tree, const std::uint8_t* data, std::int32_t length, std::int32_t* consumed);
[[nodiscard]] int zi_pkcs8_private_key_info_decode(Z_NODE_TREE* tree, const std::uint8_t* data, std::int32_t length, std::int32_t* consumed);
[[nodiscard]] int zi_tmpl_probe_pkcs8(Z_NODE_TREE* tree, const std::uint8_t* data, std::int32_t length, std::int32_t* consumed);
[[nodiscard]] int zi_tmpl_decode_epki(Z_NODE_TREE* tree, const std::uint8_t* data, std::int32_t length, std::int32_t* consumed);
[[nodiscard]] int zi_tmpl_decode_pbe_params(Z_NODE_TREE* tree, const std::uint8_t* data, std::int32_t length, std::int32_t* consumed);
[[nodiscard]] int zi_asn1_decode_attribute(Z_NODE_TREE* tree, const std::uint8_t* data, std::int32_t length, std::int32_t* consumed);
[[nodiscard]] int zi_asn1_decode_cert_spki(Z_NODE_TREE* tree, const std::uint8_t* data, std::int32_t length, std::int32_t* consumed);
[[nodiscard]] int zi_asn1_decode_dh_domain_params(Z_NODE_TREE* tree, const std::uint8_t* data, std::int32_t length, std::int32_t* consumed);
[[nodiscard]] int zi_dh_tmpl_decode(Z_NODE_TREE* tree, const std::uint8_t* data, std::int32_t length, std::int32_t* consumed);
[[nodiscard]] int zi_tmpl_decode_dh_value(Z_NODE_TREE* tree, const std::uint8_t* data, std::int32_t length, std::int32_t* consumed);
[[nodiscard]] int zi_node_tree_from_der(Z_NODE_TREE* tree, const std::uint8_t* data, std::int32_t length, std::int32_t* consumed);
[[nodiscard]] int zi_tmpl_decode_rc5_params(Z_NODE_TREE* tree, const std::uint8_t* data, std::int32_t length, std::int32_t* consumed);
[[nodiscard]] int zi_cms_kekri_decode(Z_NODE_TREE* tree, const std::uint8_t* data, std::int32_t length, std::int32_t* consumed);

// Encoders.
[[nodiscard]] int zi_asn1_encode_attribute(Z_NODE_TREE* tree, std::uint8_t* buffer, std::int32_t* length, std::int32_t capacity);
[[nodiscard]] int zi_asn1_encode_attr_values(Z_NODE_TREE* tree, std::uint8_t* buffer, std::int32_t* length, std::int32_t capacity);
[[nodiscard]] int zi_cert_tmpl_encode(Z_NODE_TREE* tree, std::uint8_t* buffer, std::int32_t* length, std::int32_t capacity);
[[nodiscard]] int zi_ec_tmpl_encode(Z_NODE_TREE* tree, std::uint8_t* buffer, std::int32_t* length, std::int32_t capacity);
[[nodiscard]] int zi_tmpl_encode_pkcs8(Z_NODE_TREE* tree, std::uint8_t* buffer, std::int32_t* length, std::int32_t capacity);
[[nodiscard]] int zi_tmpl_encode_epki(Z_NODE_TREE* tree, std::uint8_t* buffer, std::int32_t* length, std::int32_t capacity);
[[nodiscard]] int zi_tmpl_encode_pbe_params(Z_NODE_TREE* tree, std::uint8_t* buffer, std::int32_t* length, std::int32_t capacity);
[[nodiscard]] int zi_tmpl_encode_dss_params(Z_NODE_TREE* tree, std::uint8_t* buffer, std::int32_t* length, std::int32_t capacity);
[[nodiscard]] int zi_tmpl_encode_dsa_key(Z_NODE_TREE* tree, std::uint8_t* buffer, std::int32_t* length, std::int32_t capacity);
[[nodiscard]] int zi_tmpl_encode_dsa_x(Z_NODE_TREE* tree, std::uint8_t* buffer, std::int32_t* length, std::int32_t capacity);
[[nodiscard]] int zi_tmpl_encode_rc5_params(Z_NODE_TREE* tree, std::uint8_t* buffer, std::int32_t* length, std::int32_t capacity);
[[nodiscard]] int zi_cms_kekri_encode(Z_NODE_TREE* tree, std::uint8_t* buffer, std::int32_t* length, std::int32_t capacity);
