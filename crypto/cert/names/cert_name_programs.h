#pragma once

// The template programs of the distinguished name and the wrappers that run them over a
// name's entries tree (parent 104, cert_name.h). The decoder takes (tree, data, length,
// consumed or null); the encoder (tree, buffer or null, length out, capacity), a null buffer
// asking the length.

#include "asn1/node_tree.h"

#include <cstdint>

// Name ::= SEQUENCE OF SET OF SEQUENCE { type OID, value }: for entry i in encoding order the
// type's content as (104, 16 + 3i), the value's content as (104, 17 + 3i) with its identifier
// octet as the item's tag, the number of the SET that holds it as the integer (104, 18 + 3i);
// the count as the integer (104, 15). Every stored item refers into `data`. An empty SET, a
// pair with more or fewer than two members, a type that is not an OID or a value whose tag
// needs more than one identifier octet is refused.
[[nodiscard]] int zi_cert_tmpl_decode_name(Z_NODE_TREE* tree, const std::uint8_t* data, std::uint32_t length,
                                           std::uint32_t* consumed);

// SEQUENCE { SET { SEQUENCE { OID, value with its stored identifier octet } } ... }, one SET per
// entry in entry order, from the count (104, 15; none is no entry) and the entries' items; the
// RDN numbers are not read. Z_ERR_FAILED when an entry's type or value is missing.
[[nodiscard]] int zi_cert_tmpl_encode_name(Z_NODE_TREE* tree, std::uint8_t* buffer, std::uint32_t* length,
                                           std::uint32_t capacity);
