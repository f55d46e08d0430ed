#pragma once

// The BER header glue other modules reach through the certificate layer: an element's whole
// length from its header, and a node's tag checks.

#include "asn1/ber.h"

#include <cstdint>

// Status codes of the tag checks.
inline constexpr int ZI_ERR_TAG_CLASS = 10032;
inline constexpr int ZI_ERR_TAG_NUMBER = 10033;

// Reads one header into `header` and gives header size plus content length: 10017 for a null
// record or data, 10001 when the header cannot be read.
[[nodiscard]] int zi_ber_element_length(Z_BER_NODE* header, std::uint32_t length, const std::uint8_t* data,
                                        std::uint32_t* total);
// 0 when the node's class (0x00, 0x40, 0x80 or 0xC0) and tag number match, 10032 for another
// class, 10033 for another number.
[[nodiscard]] int zi_ber_node_check_tag(const Z_BER_NODE* node, std::uint8_t tagClass, std::uint32_t number);
[[nodiscard]] int zi_ber_node_check_universal(const Z_BER_NODE* node, std::uint32_t number);
