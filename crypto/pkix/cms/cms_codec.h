#pragma once

// The template programs of CMS and the wrappers that run them over a node tree with the tree's
// memory object. ContentInfo and Data live under group 112: (112, 16) the contentType OID,
// (112, 17) the content. An Attribute lives under group 114: (114, 4) its type, (114, 64) its
// value with the value's tag, and the marker (115, 64) when the value holds the contents of
// the whole SET of values; an attribute set holds its encoded Attributes as (114, 32 + i) and
// its implicit tag number in the length field of (114, 2). Decoders take (tree, bytes, length,
// consumed or null), encoders (tree, buffer or null, capacity, length out); a null buffer asks
// the length and a short one gives 10016.

#include "asn1/node_tree.h"

#include <cstdint>
#include <vector>

inline constexpr std::int32_t ZI_CMS_NODES = 112;
inline constexpr std::int32_t ZI_CMS_NODE_TYPE = 16;
inline constexpr std::int32_t ZI_CMS_NODE_CONTENT = 17;

inline constexpr std::int32_t ZI_ATTR_NODES = 114;
inline constexpr std::int32_t ZI_ATTR_MARKER_NODES = 115;
inline constexpr std::int32_t ZI_ATTR_NODE_SET_TAG = 2;
inline constexpr std::int32_t ZI_ATTR_NODE_TYPE = 4;
inline constexpr std::int32_t ZI_ATTR_NODE_VALUE = 64;
inline constexpr std::int32_t ZI_ATTR_NODE_FIRST = 32;

// ContentInfo: the content type into (112, 16), the whole element inside [0] into (112, 17).
[[nodiscard]] int zi_cms_content_info_decode(Z_NODE_TREE* tree, const std::uint8_t* bytes, std::int32_t length,
                                             std::int32_t* consumed);
// ContentInfo from (112, 16) and, when present, (112, 17) as the encoding inside [0].
[[nodiscard]] int zi_cms_data_encode_node(Z_NODE_TREE* tree, std::uint8_t* buffer, std::int32_t capacity,
                                          std::int32_t* length);
// (112, 17) as an OCTET STRING.
[[nodiscard]] int zi_cms_data_encode_node_2(Z_NODE_TREE* tree, std::uint8_t* buffer, std::int32_t capacity,
                                            std::int32_t* length);
// A Data content, a primitive or constructed OCTET STRING (BER), into (112, 17): the octets of
// a constructed string are joined into a block of the tree. *joined (may be null) says so.
[[nodiscard]] int zi_cms_data_decode(Z_NODE_TREE* tree, const std::uint8_t* bytes, std::int32_t length,
                                     std::int32_t* consumed, bool* joined = nullptr);
// The octets inside a constructed string element (any tag) whose members are OCTET STRINGs,
// joined in order into `out`; `consumed` (may be null) receives the element's length.
[[nodiscard]] int zi_cms_joined_octets(Z_MEM* mem, const std::uint8_t* bytes, std::int32_t length,
                                       std::vector<std::uint8_t>& out, std::int32_t* consumed);
// The ContentInfo encoding program.
const std::uint32_t* zi_cms_template_11();

// One Attribute, and a SET OF Attribute (any constructed tag on decoding; [0] or [1] on
// encoding, after (114, 2)).
[[nodiscard]] int zi_cms_attr_decode(Z_NODE_TREE* tree, const std::uint8_t* bytes, std::int32_t length,
                                     std::int32_t* consumed);
[[nodiscard]] int zi_cms_attr_encode(Z_NODE_TREE* tree, std::uint8_t* buffer, std::int32_t capacity,
                                     std::int32_t* length);
[[nodiscard]] int zi_cms_attr_set_decode(Z_NODE_TREE* tree, const std::uint8_t* bytes, std::int32_t length,
                                         std::int32_t* consumed);
[[nodiscard]] int zi_cms_attr_set_encode(Z_NODE_TREE* tree, std::uint8_t* buffer, std::int32_t capacity,
                                         std::int32_t* length);
