#pragma once

// The streaming template programs of the CMS stream filters, run by the DER coding filters
// ("OP encode", "OP decode") under them. Each program raises the engine's part bit where a
// stage of its structure ends, so the filter above moves on when its coder reports a stage
// complete: the header, then the content, then the trailer.
//
// ContentInfo: the contentType OID is item (112, 23). Data: the content passes as the coder's
// chunk (item (1, 16)), one OCTET STRING piece per write.

#include "asn1/node_tree.h"

#include <cstdint>

inline constexpr std::int32_t ZI_CMS_NODE_TYPE_OUT = 23;  // (112, 23): the contentType OID, tag 6

// ContentInfo {contentType, content [0] EXPLICIT}, both of indefinite length: the header up to
// the [0] tag, a stage for the content (which the content's own filter writes), the trailer.
const std::uint32_t* zi_cms_content_enc_template();
// Data: a constructed OCTET STRING of indefinite length, one piece per write.
const std::uint32_t* zi_cms_data_enc_template();
