#pragma once

// BER elements and node lists: parsed identifier-and-length headers pointing at their
// content, linked into a tree held in one flat array, and written back as BER or DER.
// These functions return the small BER engine codes below; the template codec maps them
// to library codes.

#include "base/mem.h"

#include <cstdint>

// Engine codes: a type of their own, so that one cannot be returned where a library code is
// expected; callers above the engine translate them, and none may drop one.
enum class [[nodiscard]] ZiBerStatus : int {
    Ok = 0,
    TagTooLarge = 1,
    TooShort = 2,        // data too short or buffer too small
    BadLength = 3,       // length field over 4 bytes, element unterminated
    NoMemory = 5,
    ListFull = 6,
    UnexpectedTag = 7,
    IntegerTooLong = 9,
    StrayEoc = 11,       // end-of-contents where none may stand
    NotWritable = 12,    // indefinite primitive, or lengths not computed
};
inline constexpr ZiBerStatus ZI_BER_OK = ZiBerStatus::Ok;
inline constexpr ZiBerStatus ZI_BER_TAG_TOO_LARGE = ZiBerStatus::TagTooLarge;
inline constexpr ZiBerStatus ZI_BER_TOO_SHORT = ZiBerStatus::TooShort;
inline constexpr ZiBerStatus ZI_BER_BAD_LENGTH = ZiBerStatus::BadLength;
inline constexpr ZiBerStatus ZI_BER_NO_MEMORY = ZiBerStatus::NoMemory;
inline constexpr ZiBerStatus ZI_BER_LIST_FULL = ZiBerStatus::ListFull;
inline constexpr ZiBerStatus ZI_BER_UNEXPECTED_TAG = ZiBerStatus::UnexpectedTag;
inline constexpr ZiBerStatus ZI_BER_INTEGER_TOO_LONG = ZiBerStatus::IntegerTooLong;
inline constexpr ZiBerStatus ZI_BER_STRAY_EOC = ZiBerStatus::StrayEoc;
inline constexpr ZiBerStatus ZI_BER_NOT_WRITABLE = ZiBerStatus::NotWritable;

// Identifier bits: class and form as in the identifier octet, plus markers of our own.
inline constexpr std::uint8_t ZI_BER_CLASS_MASK = 0xC0;
inline constexpr std::uint8_t ZI_BER_CONTEXT = 0x80;
inline constexpr std::uint8_t ZI_BER_CONSTRUCTED = 0x20;
inline constexpr std::uint8_t ZI_BER_INDEFINITE = 0x02;
inline constexpr std::uint8_t ZI_BER_FROM_CHILDREN = 0x04;  // content is written from the children
inline constexpr std::uint8_t ZI_BER_CONTENT_ONLY = 0x08;   // written without identifier and length

// State bits.
inline constexpr std::uint8_t ZI_BER_OWNED = 0x01;         // the content block is freed with the list
inline constexpr std::uint8_t ZI_BER_LEADING_BYTE = 0x04;  // first content byte held in leadingByte
inline constexpr std::uint8_t ZI_BER_RECOMPUTE = 0x08;     // lengths must be computed before writing
// Streaming state bits of the template engine.
inline constexpr std::uint8_t ZI_BER_PARTIAL = 0x10;   // parsed: the content has not all arrived
inline constexpr std::uint8_t ZI_BER_SEGMENT = 0x20;   // built: content arrives chunk by chunk
inline constexpr std::uint8_t ZI_BER_FRESH = 0x40;     // built: a chunk not yet written out

// Universal tag numbers the engine itself looks at.
inline constexpr std::uint32_t ZI_BER_TAG_EOC = 0;
inline constexpr std::uint32_t ZI_BER_TAG_INTEGER = 2;
inline constexpr std::uint32_t ZI_BER_TAG_OCTET_STRING = 4;
inline constexpr std::uint32_t ZI_BER_TAG_SEQUENCE = 16;
inline constexpr std::uint32_t ZI_BER_TAG_SET = 17;

// The longest header: an identifier with five subsequent octets and a 4-byte long-form length.
inline constexpr int ZI_BER_MAX_HEADER = 11;

struct Z_BER_NODE {
    std::uint32_t contentLength;  // 0 for an indefinite length until its end is found
    const std::uint8_t* content;  // inside the parsed buffer, or an owned block
    std::uint8_t header[ZI_BER_MAX_HEADER];  // identifier and length octets as read
    std::uint32_t workLength[2];  // copies of the content length for the template decoder
    std::uint32_t tag;            // tag number without class and form
    std::uint8_t identifier;
    std::uint8_t headerLength;
    std::uint8_t state;
    std::uint8_t leadingByte;
    Z_MEM* mem;  // where an owned content block comes from
};

// An element of a node list with its links into the same array.
struct Z_BER_ENTRY {
    Z_BER_NODE node;
    Z_BER_ENTRY* parent;
    Z_BER_ENTRY* next;   // next sibling
    Z_BER_ENTRY* child;  // first child
};

inline constexpr std::int32_t ZI_BER_LIST_HEAP = 0x1;   // the record is freed with the list
inline constexpr std::int32_t ZI_BER_LIST_GROWS = 0x2;  // the list owns and may grow its array

struct Z_BER_NODES {
    std::int32_t count;     // elements in use
    std::int32_t capacity;
    Z_BER_ENTRY* items;
    std::int32_t flags;
    Z_MEM* mem;
    // Working state of the template decoder.
    std::int32_t tmplState0;      // 1 after init
    std::int32_t tmplState1[3];   // 0 after init
    std::int32_t tmplState4;      // 1 after init
    std::int32_t currentIndex;    // -1 after init
    std::int32_t tmplState6;      // 0 after init
    Z_BER_ENTRY* current;         // null after init; relocated when the array moves
};

// Elements.
ZiBerStatus zi_ber_item_init(Z_BER_NODE* element);
ZiBerStatus zi_ber_read_header(Z_BER_NODE* element, const std::uint8_t* data, std::int32_t length);
[[nodiscard]] int zi_ber_write_header(const Z_BER_NODE* element, std::uint8_t* out);
[[nodiscard]] int zi_ber_header_size(const Z_BER_NODE* element);
ZiBerStatus zi_ber_check_tag(const Z_BER_NODE* element, std::int32_t tag);
void zi_ber_item_set(Z_BER_NODE* element, std::int32_t classBits, std::int32_t tag,
                     const std::uint8_t* data, std::int32_t length, std::int32_t identifierBits,
                     std::int32_t stateBits, Z_MEM* mem);
void zi_ber_item_set_data(Z_BER_NODE* element, const std::uint8_t* data, std::int32_t length);
ZiBerStatus zi_ber_count_elements(const std::uint8_t* data, std::int32_t length, std::int32_t* total);
ZiBerStatus zi_node_get_uint32(const Z_BER_NODE* element, std::int32_t* value);

// True for the end-of-contents element 00 00.
bool zi_ber_is_eoc(const Z_BER_NODE* element);

// Node lists.
void zi_ber_nodes_init(Z_MEM* mem, Z_BER_NODES* list, Z_BER_ENTRY* items, std::int32_t count,
                       std::int32_t capacity);
ZiBerStatus zi_ber_nodes_next(Z_BER_NODES* list, std::int32_t* index);
ZiBerStatus zi_ber_parse(Z_BER_NODES* list, const std::uint8_t* data, std::int32_t length,
                 std::int32_t* consumed);
// Rewrites a parsed tree in DER form. The parsed buffer must be writable: the content of
// constructed OCTET STRINGs is joined in place.
ZiBerStatus zi_ber_nodes_to_der(Z_BER_NODES* list, std::int32_t* total);
std::uint32_t zi_ber_compute_lengths(Z_BER_ENTRY* first);
ZiBerStatus zi_ber_encode_tree(const Z_BER_ENTRY* first, std::uint8_t* buffer, std::int32_t* written,
                       std::int32_t size);
void zi_ber_nodes_free(Z_BER_NODES* list);
