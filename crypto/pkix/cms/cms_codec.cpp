// The CMS template programs and their wrappers.

#include "cms_codec.h"

#include "asn1/ber.h"
#include "asn1/tmpl_engine.h"
#include "asn1/tmpl_words.h"
#include "cert/codec/cert_program_words.h"
#include "pkix/cms/stream/cms_stream_templates.h"

#include "z_err.h"

#include <cstring>
#include <vector>

namespace {

using namespace zi_tmpl;
using zi_cert_words::siblingMode;

constexpr std::uint8_t kC = ZI_CMS_NODES;
constexpr std::uint8_t kA = ZI_ATTR_NODES;
constexpr std::uint8_t kMarker = ZI_ATTR_MARKER_NODES;
constexpr std::uint8_t kType = ZI_CMS_NODE_TYPE;
constexpr std::uint8_t kContent = ZI_CMS_NODE_CONTENT;
constexpr std::uint8_t kAttrType = ZI_ATTR_NODE_TYPE;
constexpr std::uint8_t kAttrValue = ZI_ATTR_NODE_VALUE;
constexpr std::uint8_t kSetTag = ZI_ATTR_NODE_SET_TAG;
// Label number of the shared failure exit, kept clear of the low label numbers that the programs
// use for their ordinary branches.
constexpr std::uint32_t kFail = 90;
static_assert(ZI_CMS_NODES < 0x80 && ZI_ATTR_MARKER_NODES < 0x80, "parent ids are immediates");

// ContentInfo ::= SEQUENCE { contentType OID, content [0] EXPLICIT ANY OPTIONAL }
constexpr std::uint32_t kContentInfoDecode[] = {
    expect(kSequence), down(),
    expect(kOid), storeContent(kC, kType),
    next(R(1)), jumpIfZero(R(1), 1),
    expectContext(0), down(R(1)), jumpIfZero(R(1), kFail), storeWhole(kC, kContent),
    next(R(1)), jumpIfNotZero(R(1), kFail), up(),
    next(R(1)), jumpIfNotZero(R(1), kFail),
    label(1), endWith(0),
    label(kFail), endWith(Z_ERR_FAILED), 0};

// With (112, 17) absent, the jump to label 1 leaves a SEQUENCE holding just the OID, a form that
// kContentInfoDecode accepts. When present, the node must already hold a complete element, because
// it is placed inside [0] as it stands.
constexpr std::uint32_t kContentInfoEncode[] = {
    buildEmpty(kSequence), childMode(), buildFromItem(kOid, kC, kType),
    itemExists(kC, kContent), jumpIfZero(R(0), 1),
    buildContext(0), childMode(), buildAsIs(kC, kContent),
    label(1), 0};

// Here the node holds bare octets and the program supplies the OCTET STRING header.
// kContentInfoEncode reads the same node as a finished element, so wrapping Data takes two runs,
// with this output stored in (112, 17) between them.
constexpr std::uint32_t kDataEncode[] = {buildFromItem(kOctetString, kC, kContent), 0};

// Attribute ::= SEQUENCE { attrType OID, attrValues SET OF ANY }. The values' SET contents go to
// (114, 64) with the marker; the attribute-list reader narrows a single value down itself.
constexpr std::uint32_t kAttributeDecode[] = {
    expect(kSequence), down(),
    expect(kOid), storeContent(kA, kAttrType), next(),
    expect(kSet), storeContent(kA, kAttrValue), load(R(0), 0), storeRegister0(kMarker, kAttrValue),
    next(R(1)), jumpIfNotZero(R(1), kFail), endWith(0),
    label(kFail), endWith(Z_ERR_FAILED), 0};

// The marker decides how (114, 64) is read. Without it the node is one value and is written with
// its own tag; with it the node already holds the full SET contents and is copied in. An attribute
// read by kAttributeDecode therefore keeps its several values when encoded again.
constexpr std::uint32_t kAttributeEncode[] = {
    buildEmpty(kSequence), childMode(), buildFromItem(kOid, kA, kAttrType),
    buildEmpty(kSet), childMode(),
    itemExists(kMarker, kAttrValue), jumpIfNotZero(R(0), 1),
    buildTakeItem(kA, kAttrValue), jump(2),
    label(1), buildAsIs(kA, kAttrValue),
    label(2), 0};

// Any constructed element whose members are Attributes, each kept whole as (114, 32 + i).
constexpr std::uint32_t kAttributeSetDecode[] = {
    load(R(3), ZI_ATTR_NODE_FIRST), down(R(1)), jumpIfZero(R(1), 2),
    label(1), expect(kSequence), storeWhole(kA, R(3)), addRegisters(R(3), R(3), 1),
    next(R(1)), jumpIfNotZero(R(1), 1),
    label(2), endWith(0), 0};

// A tag value of zero in (114, 2) selects [0] and any other value selects [1]. R(3) walks the
// Attributes from node 32 and stops at the first missing one, so they must be numbered without
// gaps: with 32, 33 and 35 present, two are written. R(6) becomes 1 once an Attribute is written;
// if it is still 0, siblingMode() follows the childMode() that received no child.
constexpr std::uint32_t kAttributeSetEncode[] = {
    itemValue(kA, kSetTag), jumpIfNotZero(R(0), 1),
    buildContext(0), jump(2),
    label(1), buildContext(1),
    label(2), childMode(), load(R(3), ZI_ATTR_NODE_FIRST), load(R(6), 0),
    label(3), itemExists(kA, R(3)), jumpIfZero(R(0), 4),
    buildAsIs(kA, R(3)), load(R(6), 1), addRegisters(R(3), R(3), 1), jump(3),
    label(4), jumpIfNotZero(R(6), 5), siblingMode(),
    label(5), 0};

[[nodiscard]] int decode(const std::uint32_t* program, Z_NODE_TREE* tree, const std::uint8_t* bytes,
                         std::int32_t length, std::int32_t* consumed) {
    // Both pointers are checked before the call because the tree's memory object is read from the
    // tree itself.
    if (tree == nullptr || bytes == nullptr) return Z_ERR_NULL_ARG;
    if (length < 0) return Z_ERR_BAD_LENGTH;
    return zi_asn1_decode(program, tree, bytes, length, consumed, tree->mem);
}

[[nodiscard]] int encode(const std::uint32_t* program, Z_NODE_TREE* tree, std::uint8_t* buffer, std::int32_t capacity,
                         std::int32_t* length) {
    if (tree == nullptr || length == nullptr) return Z_ERR_NULL_ARG;
    // A null buffer forces the capacity to 0 whatever the caller passed, which turns the run into
    // a length query.
    return zi_asn1_encode(program, tree, buffer, length, buffer != nullptr ? capacity : 0, tree->mem);
}

// The octets of a constructed OCTET STRING, in order, appended to `out`.
bool joinOctets(const Z_BER_ENTRY* element, std::vector<std::uint8_t>& out, int depth) {
    // Nesting comes from the input, so this bound keeps the recursion from exhausting the stack.
    // The outer element is depth 0, and a string nested to depth 33 is refused.
    constexpr int kDeepest = 32;
    if (depth > kDeepest) return false;
    for (const Z_BER_ENTRY* child = element->child; child != nullptr; child = child->next) {
        const Z_BER_NODE& node = child->node;
        // End-of-contents markers close indefinite-length strings and carry no octets, so they are
        // passed over before the tag test, which would refuse them.
        if (zi_ber_is_eoc(&node)) continue;
        // Members must be universal OCTET STRINGs at each level. The tag of the outermost element
        // is not looked at, which lets an implicitly tagged string be joined too.
        if ((node.identifier & ZI_BER_CLASS_MASK) != 0 || node.tag != ZI_BER_TAG_OCTET_STRING) return false;
        if (node.identifier & ZI_BER_CONSTRUCTED) {
            if (!joinOctets(child, out, depth + 1)) return false;
        } else if (node.contentLength > 0) {
            out.insert(out.end(), node.content, node.content + node.contentLength);
        }
    }
    return true;
}

[[nodiscard]] int decodeConstructedOctets(Z_NODE_TREE* tree, const std::uint8_t* bytes, std::int32_t length,
                                          std::int32_t* consumed) {
    std::vector<std::uint8_t> octets;
    std::int32_t used = 0;
    int rc = zi_cms_joined_octets(tree->mem, bytes, length, octets, &used);
    if (rc != 0) return rc;
    // The tree takes a signed 32-bit length, so the size is checked before the cast below can
    // change its value.
    if (octets.size() > 0x7FFFFFFF) return Z_ERR_BAD_LENGTH;
    // The vector ends with this function, so the tree has to take a copy. Replacing lets the
    // joined octets take the place of content already stored at (112, 17).
    rc = zi_node_tree_add(tree, ZI_CMS_NODES, ZI_CMS_NODE_CONTENT, ZI_BER_TAG_OCTET_STRING, octets.data(),
                          static_cast<std::int32_t>(octets.size()), ZI_ITEM_COPY | ZI_ITEM_REPLACE);
    if (rc == 0 && consumed != nullptr) *consumed = used;
    return rc;
}

}  // namespace

int zi_cms_joined_octets(Z_MEM* mem, const std::uint8_t* bytes, std::int32_t length, std::vector<std::uint8_t>& out,
                         std::int32_t* consumed) {
    if (bytes == nullptr) return Z_ERR_NULL_ARG;
    Z_BER_NODES list;
    zi_ber_nodes_init(mem, &list, nullptr, 0, 0);
    std::int32_t used = 0;
    out.clear();
    // The count is tested along with the parse result because the next step reads the first entry.
    int rc = zi_ber_parse(&list, bytes, length, &used) == ZI_BER_OK && list.count > 0 ? 0 : Z_ERR_FAILED;
    // Joining can stop partway through, so after a failure `out` may hold some of the octets and
    // must not be used.
    if (rc == 0 && !joinOctets(&list.items[0], out, 0)) rc = Z_ERR_FAILED;
    // The entries are needed until the octets have been copied to `out`; the list is then freed on
    // success and failure alike.
    zi_ber_nodes_free(&list);
    if (rc == 0 && consumed != nullptr) *consumed = used;
    return rc;
}

int zi_cms_content_info_decode(Z_NODE_TREE* tree, const std::uint8_t* bytes, std::int32_t length,
                               std::int32_t* consumed) {
    return decode(kContentInfoDecode, tree, bytes, length, consumed);
}
int zi_cms_data_encode_node(Z_NODE_TREE* tree, std::uint8_t* buffer, std::int32_t capacity, std::int32_t* length) {
    return encode(kContentInfoEncode, tree, buffer, capacity, length);
}
int zi_cms_data_encode_node_2(Z_NODE_TREE* tree, std::uint8_t* buffer, std::int32_t capacity,
                              std::int32_t* length) {
    return encode(kDataEncode, tree, buffer, capacity, length);
}
const std::uint32_t* zi_cms_template_11() { return kContentInfoEncode; }

int zi_cms_data_decode(Z_NODE_TREE* tree, const std::uint8_t* bytes, std::int32_t length, std::int32_t* consumed,
                       bool* joined) {
    if (tree == nullptr || bytes == nullptr) return Z_ERR_NULL_ARG;
    // The form of the string is read from the first byte, so there has to be one.
    if (length < 1) return Z_ERR_FAILED;
    const bool constructed = (bytes[0] & ZI_BER_CONSTRUCTED) != 0;
    if (joined != nullptr) *joined = constructed;
    // Universal tag 4 with the constructed bit gives 0x24, the one identifier handled by joining.
    // A plain 0x04, like any other first byte, goes to the template below, which accepts or
    // refuses it.
    if (constructed && bytes[0] == (ZI_BER_CONSTRUCTED | ZI_BER_TAG_OCTET_STRING)) {
        return decodeConstructedOctets(tree, bytes, length, consumed);
    }
    // A primitive string in one piece: the stream reader's program puts its octets into the tree.
    return decode(zi_cms_data_dec_template(), tree, bytes, length, consumed);
}

int zi_cms_attr_decode(Z_NODE_TREE* tree, const std::uint8_t* bytes, std::int32_t length, std::int32_t* consumed) {
    return decode(kAttributeDecode, tree, bytes, length, consumed);
}
int zi_cms_attr_encode(Z_NODE_TREE* tree, std::uint8_t* buffer, std::int32_t capacity, std::int32_t* length) {
    return encode(kAttributeEncode, tree, buffer, capacity, length);
}
int zi_cms_attr_set_decode(Z_NODE_TREE* tree, const std::uint8_t* bytes, std::int32_t length,
                           std::int32_t* consumed) {
    return decode(kAttributeSetDecode, tree, bytes, length, consumed);
}
int zi_cms_attr_set_encode(Z_NODE_TREE* tree, std::uint8_t* buffer, std::int32_t capacity, std::int32_t* length) {
    return encode(kAttributeSetEncode, tree, buffer, capacity, length);
}
