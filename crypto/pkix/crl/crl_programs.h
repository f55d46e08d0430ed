#pragma once

// The template programs of revocation lists over the field items (parent 97): decoders take
// (tree, data, length, consumed or null), encoders (tree, buffer or null, length out,
// capacity), a null buffer asking the length.

#include "asn1/node_tree.h"

#include <cstdint>

// CertificateList: the tbsCertList whole (24) and its fields: version 1, signature algorithm
// OID 3 and parameters 19, issuer 4, thisUpdate 5, nextUpdate 6, the revoked list (31 and the
// entries' 3i+32 to 3i+34), crlExtensions 16; then the outer OID 13 and parameters 29 and the
// signature bits 14.
[[nodiscard]] int zi_crl_tmpl_decode(Z_NODE_TREE* tree, const std::uint8_t* data, std::uint32_t length,
                                     std::uint32_t* consumed);
// revokedCertificates alone: the count (31) and the entries' serials, dates and extensions.
[[nodiscard]] int zi_crl_tmpl_decode_revoked(Z_NODE_TREE* tree, const std::uint8_t* data, std::uint32_t length,
                                             std::uint32_t* consumed);
// CertificateList: item 24 as it stands when there is one, else the TBSCertList from the
// fields; then the outer algorithm and the signature.
[[nodiscard]] int zi_crl_tmpl_encode(Z_NODE_TREE* tree, std::uint8_t* buffer, std::uint32_t* length,
                                     std::uint32_t capacity);

// TBSCertList from the fields, run by zi_cert_run_encode_alloc.
const std::uint32_t* zi_crl_program_tbs();
