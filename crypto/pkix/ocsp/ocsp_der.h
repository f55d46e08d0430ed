#pragma once

// The DER forms of OCSP messages (RFC 6960) over the message trees: decoders fill a tree
// with items that refer into the bytes decoded (strict DER only, so that what decodes goes
// back out byte for byte); encoders build an element from the tree's items. Decoders answer
// Z_ERR_BAD_DATA for anything that is not the structure, encoders Z_ERR_FAILED when a
// required item is missing.

#include "asn1/node_tree.h"

#include <cstdint>
#include <vector>

// OCSPRequest into group 120 and the entries of group 122.
[[nodiscard]] int zi_ocsp_der_decode_request(Z_NODE_TREE* tree, const std::uint8_t* data, std::uint32_t length,
                                             std::uint32_t* consumed);
// OCSPResponse: the status (121, 1) and, when present, the response type (121, 2) and the
// response octets (121, 3).
[[nodiscard]] int zi_ocsp_der_decode_response(Z_NODE_TREE* tree, const std::uint8_t* data, std::uint32_t length,
                                              std::uint32_t* consumed);
// BasicOCSPResponse (the whole of the bytes) into group 121 and the entries of group 122.
[[nodiscard]] int zi_ocsp_der_decode_basic(Z_NODE_TREE* tree, const std::uint8_t* data, std::uint32_t length);

[[nodiscard]] int zi_ocsp_der_tbs_request(Z_NODE_TREE* tree, std::vector<std::uint8_t>* out);
[[nodiscard]] int zi_ocsp_der_request(Z_NODE_TREE* tree, std::vector<std::uint8_t>* out);
[[nodiscard]] int zi_ocsp_der_response_data(Z_NODE_TREE* tree, std::vector<std::uint8_t>* out);
[[nodiscard]] int zi_ocsp_der_basic(Z_NODE_TREE* tree, std::vector<std::uint8_t>* out);
[[nodiscard]] int zi_ocsp_der_response(Z_NODE_TREE* tree, std::vector<std::uint8_t>* out);

// The content octets of id-pkix-ocsp-basic (1.3.6.1.5.5.7.48.1.1).
inline constexpr std::uint8_t ZI_OCSP_BASIC_OID[] = {0x2B, 0x06, 0x01, 0x05, 0x05, 0x07, 0x30, 0x01, 0x01};
