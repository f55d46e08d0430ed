#pragma once

// The streaming template programs of the CMS stream filters, run by the DER coding filters
// ("OP encode", "OP decode") under them. Each program raises the engine's part bit where a
// stage of its structure ends, so the filter above moves on when its coder reports a stage
// complete: the header, then the content, then the trailer.
//
// ContentInfo: the contentType OID is item (112, 23) when writing; decoding leaves it at
// (112, 16). Data: the content passes as the coder's chunk (item (1, 16)), one OCTET STRING piece
// per write; read, it comes out of the coder as it arrives.

#include "asn1/node_tree.h"

#include <cstdint>

inline constexpr std::int32_t ZI_CMS_NODE_TYPE_OUT = 23;  // (112, 23): the contentType OID, tag 6

// ContentInfo {contentType, content [0] EXPLICIT}, both of indefinite length: the header up to
// the [0] tag, a stage for the content (which the content's own filter writes), the trailer.
const std::uint32_t* zi_cms_content_enc_template();
// Data: a constructed OCTET STRING of indefinite length, one piece per write.
const std::uint32_t* zi_cms_data_enc_template();

// ContentInfo decoding: the contentType OID to (112, 16) and the header stage ends; the content
// of [0] (the inner content's own encoding, as it stands) is then the coder's streamed content,
// and the trailer checks the rest of the ContentInfo.
const std::uint32_t* zi_cms_content_dec_template();
// Data decoding: an OCTET STRING, primitive or constructed, of any length form. Under "OP decode"
// its octets are the streamed content as they arrive; run in one piece (zi_asn1_decode) a
// primitive string's octets go to (112, 17).
const std::uint32_t* zi_cms_data_dec_template();
