#pragma once

// The template programs of certificates, requests and attribute certificates, and the
// wrappers that run them over an object's field tree (parent 96 and the nodes beside it,
// cert_internal.h). Decoders take (tree, data, length, consumed or null); encoders (tree,
// buffer or null, length out, capacity), a null buffer asking the length.

#include "asn1/node_tree.h"

#include <cstdint>

// Certificate: the TBSCertificate whole (64) and its fields 1 to 12 with the public-key
// algorithm (48, 1); the signatureAlgorithm whole (13) with its OID (19, 21); the signature
// bits (14, and (19, 16)).
[[nodiscard]] int zi_cert_tmpl_decode_certificate(Z_NODE_TREE* tree, const std::uint8_t* data, std::uint32_t length,
                                                  std::uint32_t* consumed);
// CertificationRequest: 64, version 1, subject 7, public key info 9 with (48, 1), the
// attributes' content 16, then 13, (19, 21), 14 and (19, 16).
[[nodiscard]] int zi_cert_tmpl_decode_request(Z_NODE_TREE* tree, const std::uint8_t* data, std::uint32_t length,
                                              std::uint32_t* consumed);
// AttributeCertificate: 64, version 1, the holder (17 to 24), the v2Form issuer's
// directoryName 4, 3, 2, validity 5 and 6, attributes 16, issuerUniqueID 10, extensions 12,
// then 13, (19, 21), 14 and (19, 16). Each GeneralNames must hold exactly one directoryName:
// the fields keep one Name, and a second would be lost when the object is written again.
[[nodiscard]] int zi_cert_tmpl_decode_attribute_cert(Z_NODE_TREE* tree, const std::uint8_t* data,
                                                     std::uint32_t length, std::uint32_t* consumed);
// The attribute certificate's SEQUENCE OF Attribute into (114, 1) the count and
// (114, 256 + n) attribute n.
[[nodiscard]] int zi_cert_tmpl_decode_attribute_list(Z_NODE_TREE* tree, const std::uint8_t* data,
                                                     std::uint32_t length, std::uint32_t* consumed);

// SEQUENCE { 64, 65 }, the three kinds' encoding.
[[nodiscard]] int zi_cert_tmpl_encode_signed(Z_NODE_TREE* tree, std::uint8_t* buffer, std::uint32_t* length,
                                             std::uint32_t capacity);
// The encoding programs of the to-be-signed parts and the attribute list, run by
// zi_cert_run_encode_alloc.
const std::uint32_t* zi_cert_program_tbs_certificate();
const std::uint32_t* zi_cert_program_request_info();
const std::uint32_t* zi_cert_program_attribute_cert_info();
const std::uint32_t* zi_cert_program_attribute_list();
// The signature part (65): field 13's DER followed by the BIT STRING of (19, 16).
const std::uint32_t* zi_cert_program_signature_part();
