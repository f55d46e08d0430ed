// The streaming template programs of the CMS stream filters.

#include "cms_stream_templates.h"

#include "asn1/tmpl_stream.h"
#include "asn1/tmpl_words.h"
#include "pkix/cms/cms_codec.h"

namespace {

using namespace zi_tmpl;

constexpr std::uint8_t kNodes = ZI_CMS_NODES;
constexpr std::uint8_t kTypeOut = ZI_CMS_NODE_TYPE_OUT;
constexpr std::uint8_t kTypeIn = ZI_CMS_NODE_TYPE;
constexpr std::uint8_t kContent = ZI_CMS_NODE_CONTENT;
// The coder's chunk room, item (1, 17): there only while "OP decode" reads into a buffer.
constexpr std::uint8_t kChunkParent = 1;
constexpr std::uint8_t kChunkRoom = 17;
constexpr std::uint32_t streamOut() { return word(0x40, 71, 0, 0); }
constexpr std::uint32_t existsOrChunk(std::uint8_t parent, std::uint8_t id) { return word(0x40, 72, parent, id); }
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

constexpr std::uint32_t kContentDecode[] = {
    streamContent(1, kContextClass, 0, ZI_TMPL_STREAM_RAW),
    expect(kSequence),
    down(),
    expect(kOid),
    storeContent(kNodes, kTypeIn),
    next(),
    expectContext(0),
    partDoneStop(),  // the header is in: the content's own filter reads what [0] holds
    streamOut(),
    partDoneStop(),  // the content has ended; the trailer closes [0] and the SEQUENCE
    up(),
    0,
};

constexpr std::uint32_t kDataDecode[] = {
    streamContent(0, 0, kOctetString, ZI_TMPL_STREAM_OCTETS),
    word(0x60, kOctetString, 0, 0),  // an OCTET STRING of either form
    partDoneStop(),                  // header
    existsOrChunk(kChunkParent, kChunkRoom),
    jumpIfNotZero(R(0), 1),
    storeContent(kNodes, kContent),  // in one piece: the octets into the tree
    jump(2),
    label(1),
    streamOut(),
    partDoneStop(),  // content
    label(2),
    0,
};

}  // namespace

const std::uint32_t* zi_cms_content_dec_template() { return kContentDecode; }
const std::uint32_t* zi_cms_data_dec_template() { return kDataDecode; }
const std::uint32_t* zi_cms_content_enc_template() { return kContentEncode; }
const std::uint32_t* zi_cms_data_enc_template() { return kDataEncode; }
