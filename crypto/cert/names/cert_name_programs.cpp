// The distinguished name's template programs and the accessor they run with. The tree keeps a
// value's whole identifier octet (class, form and tag number) as the item's tag, which the
// text forms print from and the encoder writes back; the engine's own accessor keeps the tag
// number only, so the name runs store and build values through the accessor below.
// Registers: R1 counts the moves a walk made (0 at the end of a run of elements), R3 holds
// entry i's first id (16 + 3i), R4 the entries counted or still to write, R5 the RDN number,
// R6 the id of the value or the RDN number being stored.

#include "cert_name_programs.h"

#include "asn1/tmpl_engine.h"
#include "cert_name.h"
#include "cert/codec/cert_program_words.h"
#include "cert/codec/cert_tmpl.h"
#include "z_err.h"

#include <climits>
#include <cstdint>

namespace {

using namespace zi_tmpl;
using namespace zi_cert_words;

constexpr std::uint8_t kNames = ZI_NAME_NODES;
constexpr std::uint8_t kCount = ZI_NAME_COUNT;
constexpr std::uint32_t kFirstType = ZI_NAME_FIRST_TYPE;
constexpr std::uint8_t kValueOffset = 1;  // entry i's value id is its type id + 1
constexpr std::uint8_t kRdnOffset = 2;    // and its RDN number's id is its type id + 2
constexpr std::uint8_t kIdsPerEntry = 3;
constexpr std::uint32_t kFail = 90;

static_assert(ZI_NAME_NODES < 0x80 && ZI_NAME_COUNT < 0x80 && ZI_NAME_FIRST_TYPE < 0x80, "ids are immediates");
static_assert((Z_ERR_FAILED & 0xFF) < 0x80 && (Z_ERR_FAILED >> 8) < 0x80, "the failure code is two immediates");

constexpr std::int32_t kTakeItem = 65;      // build: the element takes the item's tag and content
constexpr std::int32_t kStoreContent = 66;  // decode: the element's content into the item
constexpr std::uint32_t kHighTagNumber = 0x1F;
constexpr std::uint8_t kClassAndForm = ZI_BER_CLASS_MASK | ZI_BER_CONSTRUCTED;

// Ends a run of elements: anything after the current one is a mismatch.
#define ZI_NOTHING_AFTER next(R(1)), jumpIfNotZero(R(1), kFail)

constexpr std::uint32_t kNameDecode[] = {
    expect(kSequence), load(R(3), kFirstType), load(R(4), 0), load(R(5), 0),
    down(R(1)), jumpIfZero(R(1), 3),
    // One RelativeDistinguishedName: a SET of at least one AttributeTypeAndValue.
    label(1), expect(kSet), down(R(1)), jumpIfZero(R(1), kFail),
    // One AttributeTypeAndValue: exactly a type OID and a value.
    label(2), expect(kSequence), down(R(1)), jumpIfZero(R(1), kFail),
    expect(kOid), storeContent(kNames, R(3)),
    next(R(1)), jumpIfZero(R(1), kFail),
    addRegisters(R(6), R(3), kValueOffset), storeContent(kNames, R(6)), ZI_NOTHING_AFTER,
    addRegisters(R(6), R(3), kRdnOffset), toRegister0(R(5)), storeRegister0(kNames, R(6)),
    addRegisters(R(3), R(3), kIdsPerEntry), addRegisters(R(4), R(4), 1),
    up(), next(R(1)), jumpIfNotZero(R(1), 2),
    up(), addRegisters(R(5), R(5), 1), next(R(1)), jumpIfNotZero(R(1), 1),
    label(3), toRegister0(R(4)), storeRegister0(kNames, kCount), endWith(0),
    label(kFail), endWith(Z_ERR_FAILED), 0};

constexpr std::uint32_t kNameEncode[] = {
    buildEmpty(kSequence), childMode(), load(R(3), kFirstType), load(R(4), 0),
    itemExists(kNames, kCount), jumpIfZero(R(0), 1),
    itemValue(kNames, kCount), addRegisters(R(4), R(0), 0),
    label(1), jumpIfNotPositive(R(4), 2),
    itemExists(kNames, R(3)), jumpIfZero(R(0), kFail),
    addRegisters(R(6), R(3), kValueOffset), itemExists(kNames, R(6)), jumpIfZero(R(0), kFail),
    buildEmpty(kSet), childMode(), buildEmpty(kSequence), childMode(),
    buildFromItem(kOid, kNames, R(3)), buildTakeItem(kNames, R(6)), up(), up(),
    addRegisters(R(3), R(3), kIdsPerEntry), subtract(R(4), R(4), 1), jump(1),
    label(2), endWith(0),
    label(kFail), endWith(Z_ERR_FAILED), 0};

#undef ZI_NOTHING_AFTER

// True when [data, data + length) is a run of whole elements with DER headers, as the decoder
// reads the content of a constructed value. Content the text parser or an entry took in
// unchecked may not be: written, it would make a name that nothing reads back.
bool isDerRun(const std::uint8_t* data, std::uint32_t length, Z_MEM* mem) {
    if (length > INT32_MAX) return false;
    std::uint32_t pos = 0;
    while (pos < length) {
        Z_BER_NODES list;
        zi_ber_nodes_init(mem, &list, nullptr, 0, 0);
        std::int32_t used = 0;
        bool good = zi_ber_parse(&list, data + pos, static_cast<std::int32_t>(length - pos), &used) == ZI_BER_OK &&
                    used > 0;
        for (std::int32_t i = 0; good && i < list.count; ++i) {
            const Z_BER_NODE& node = list.items[i].node;
            good = !(node.identifier & ZI_BER_INDEFINITE) && node.headerLength == zi_ber_header_size(&node);
        }
        zi_ber_nodes_free(&list);
        if (!good) return false;
        pos += static_cast<std::uint32_t>(used);
    }
    return true;
}

// Decoding keeps a content as a reference with the element's identifier octet as its tag;
// building from an item (65) splits that octet back into class, form and tag number. Every
// other operation is the engine's node accessor.
[[nodiscard]] int nameAccessor(Z_TMPL_ENGINE* engine, std::int32_t operation, std::int32_t parentId, std::int32_t id,
                               void* user) {
    if (engine == nullptr) return Z_ERR_NULL_ARG;
    const bool encoder = engine->handlers == zi_tmpl_encoder_handlers();
    const bool ours = encoder ? operation == kTakeItem : operation == kStoreContent;
    if (!ours) return zi_tmpl_node_accessor(engine, operation, parentId, id, user);
    auto* tree = static_cast<Z_NODE_TREE*>(user);
    Z_BER_ENTRY* at = zi_tmpl_current(engine);
    if (tree == nullptr || at == nullptr) return Z_ERR_FAILED;
    Z_BER_NODE& node = at->node;
    if (encoder) {
        Z_ITEM* item = nullptr;
        if (zi_node_tree_find(tree, parentId, id, nullptr, &item, 0) != Z_OK || item == nullptr) {
            return Z_ERR_NOT_FOUND;
        }
        const auto octet = static_cast<std::uint32_t>(item->tag);
        if (octet > UINT8_MAX || (octet & kHighTagNumber) == kHighTagNumber) return Z_ERR_BAD_DATA;
        const std::int32_t length = item->data != nullptr && item->length > 0 ? item->length : 0;
        // Neither an end-of-contents octet pair nor a constructed value that is not elements
        // would be read back.
        if (octet == 0 && length == 0) return Z_ERR_BAD_DATA;
        if ((octet & ZI_BER_CONSTRUCTED) && !isDerRun(item->data, static_cast<std::uint32_t>(length), engine->mem)) {
            return Z_ERR_BAD_DATA;
        }
        zi_ber_item_set(&node, 0, static_cast<std::int32_t>(octet & kHighTagNumber), item->data, length, 0, 0,
                        engine->mem);
        // Class and form exactly as stored (the setter would make a universal SET or SEQUENCE
        // tag constructed even when the value was read primitive).
        node.identifier = static_cast<std::uint8_t>(octet & kClassAndForm);
        return Z_OK;
    }
    // The tag is kept in one octet: a tag number that needs more cannot be.
    if (node.tag >= kHighTagNumber) return Z_ERR_BAD_DATA;
    if (node.contentLength > INT32_MAX) return Z_ERR_BAD_LENGTH;
    const std::int32_t octet = static_cast<std::int32_t>((node.identifier & kClassAndForm) | node.tag);
    // A tree that started empty only grows: no search for an item to replace.
    const std::int32_t flags = (engine->flags & ZI_TMPL_TREE_EMPTY) ? 0 : ZI_ITEM_REPLACE;
    return zi_node_tree_add(tree, parentId, id, octet, node.content, static_cast<std::int32_t>(node.contentLength),
                            flags);
}

}  // namespace

int zi_cert_tmpl_decode_name(Z_NODE_TREE* tree, const std::uint8_t* data, std::uint32_t length,
                             std::uint32_t* consumed) {
    return zi_cert_run_decode_with(kNameDecode, nameAccessor, tree, data, length, consumed);
}

int zi_cert_tmpl_encode_name(Z_NODE_TREE* tree, std::uint8_t* buffer, std::uint32_t* length, std::uint32_t capacity) {
    return zi_cert_run_encode_with(kNameEncode, nameAccessor, tree, buffer, length, capacity);
}
