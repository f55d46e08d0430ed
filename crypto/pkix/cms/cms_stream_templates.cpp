// The streaming template programs of the CMS stream filters.

#include "cms_stream_templates.h"

#include "asn1/tmpl_words.h"
#include "cms_codec.h"

namespace {

using namespace zi_tmpl;

constexpr std::uint8_t kNodes = ZI_CMS_NODES;
constexpr std::uint8_t kTypeOut = ZI_CMS_NODE_TYPE_OUT;
static_assert(ZI_CMS_NODES < 0x80, "the parent id is an immediate");

constexpr std::uint32_t kIndefinite = kConstructed | 0x02;  // constructed, indefinite length

constexpr std::uint32_t kContentEncode[] = {
    word(0x32, 0, kSequence, kIndefinite),
    childMode(),
    buildFromItem(kOid, kNodes, kTypeOut),
    word(0x36, 0, kIndefinite),
    childMode(),
    partDoneStop(),  // the header is out: the content's filter writes the content
    partDoneStop(),  // the content is complete: the trailer closes [0] and the SEQUENCE
    0,
};

constexpr std::uint32_t kDataEncode[] = {
    word(0x32, 0, kOctetString, kIndefinite),
    partDoneStop(),  // header
    childMode(),
    word(0x32, 0, kOctetString, 0),
    word(0x3A),  // one piece per written chunk
    up(),
    partDoneStop(),  // content; the end-of-contents follows
    0,
};

}  // namespace

const std::uint32_t* zi_cms_content_enc_template() { return kContentEncode; }
const std::uint32_t* zi_cms_data_enc_template() { return kDataEncode; }
