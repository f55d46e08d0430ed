#pragma once

// The template programs of an extension list (the Extensions SEQUENCE), an authority key
// identifier's value and a signature AlgorithmIdentifier, and the wrappers that run them.
// Decoders take (tree, data, length, consumed or null) and start on the outermost element; a
// mismatch answers Z_ERR_FAILED and a missing element Z_ERR_NOT_FOUND, the engine's own
// statuses; a header that is not DER answers Z_ERR_BAD_DATA.

#include "asn1/node_tree.h"

#include <cstdint>

// Extensions into the list items of group 108: (108, 1) the count in its length field,
// (108, 3i+2) the OID content, (108, 3i+3) the byte 0xFF when the extension is critical (a
// BOOLEAN present but false leaves it out), (108, 3i+4) the extnValue content. Every item
// holds its own copy of its bytes (tag 0), so the list outlives the bytes decoded and can be
// packed.
[[nodiscard]] int zi_cert_ext_decode_list(Z_NODE_TREE* tree, const std::uint8_t* data, std::uint32_t length,
                                          std::uint32_t* consumed);
// The Extensions SEQUENCE of the list items; a BOOLEAN TRUE only where (108, 3i+3) exists. A
// null buffer asks the length; Z_ERR_BUFFER_TOO_SMALL when `capacity` is below it;
// Z_ERR_NOT_FOUND without the count or an extension's OID or value.
[[nodiscard]] int zi_cert_ext_encode_list(Z_NODE_TREE* tree, std::uint8_t* buffer, std::uint32_t* length,
                                          std::uint32_t capacity);

// AuthorityKeyIdentifier into (98, 1) keyIdentifier [0], (98, 2) authorityCertIssuer [1] and
// (98, 3) authorityCertSerialNumber [2], each the content of its element, referring to `data`.
[[nodiscard]] int zi_cert_ext_decode_authority_key(Z_NODE_TREE* tree, const std::uint8_t* data, std::uint32_t length,
                                                   std::uint32_t* consumed);

// AlgorithmIdentifier: its OID content into (105, 1), referring to `data`; the parameters,
// when present, are one element (NULL for the RSA ids) that is not kept.
[[nodiscard]] int zi_cert_alg_decode_identifier(Z_NODE_TREE* tree, const std::uint8_t* data, std::uint32_t length,
                                                std::uint32_t* consumed);
// AlgorithmIdentifier { (105, 1), NULL } when `withNull`, else { (105, 1) }, into a new block
// of `mem` (freed by the caller with zi_mem_free).
[[nodiscard]] int zi_cert_alg_encode_identifier(Z_NODE_TREE* tree, bool withNull, Z_MEM* mem, std::uint8_t** out,
                                                std::uint32_t* length);

// The OID content of the AlgorithmIdentifier DER in [data, data + length): its bytes within
// `data`. Z_ERR_NOT_FOUND when it cannot be read.
[[nodiscard]] int zi_cert_alg_identifier_oid(Z_MEM* mem, const std::uint8_t* data, std::uint32_t length,
                                             const std::uint8_t** oid, std::uint32_t* oidLength);
