#pragma once

// The template programs of a CRL distribution-points value: SEQUENCE OF DistributionPoint
// into the items of group 99, (99, 1) the number of points in its length field and, for point i,
// (99, 3i+2) the content of distributionPoint [0] (the DistributionPointName element),
// (99, 3i+3) the content of reasons [1] (unused-bits octet and bits) and (99, 3i+4) the content
// of cRLIssuer [2] (its GeneralName elements); and back.

#include "asn1/node_tree.h"

#include <cstdint>

inline constexpr std::int32_t ZI_CRL_DP_NODES = 99;
inline constexpr std::int32_t ZI_CRL_DP_COUNT = 1;
constexpr std::int32_t zi_crl_dp_name_id(std::int32_t i) { return 3 * i + 2; }
constexpr std::int32_t zi_crl_dp_reasons_id(std::int32_t i) { return 3 * i + 3; }
constexpr std::int32_t zi_crl_dp_issuer_id(std::int32_t i) { return 3 * i + 4; }

// Decodes the value (in DER) into the tree; the items refer to `data`. Z_ERR_FAILED for a
// mismatch, Z_ERR_BAD_DATA for a header that is not DER.
[[nodiscard]] int zi_crl_dp_decode(Z_NODE_TREE* tree, const std::uint8_t* data, std::uint32_t length,
                                   std::uint32_t* consumed);
// The value from the tree into a new block of `mem` (freed by the caller with zi_mem_free).
[[nodiscard]] int zi_crl_dp_encode(Z_NODE_TREE* tree, Z_MEM* mem, std::uint8_t** out, std::uint32_t* length);
