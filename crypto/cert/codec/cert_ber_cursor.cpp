/*
 * Parses BER bytes into linked records and walks them with a cursor that points at one current
 * record. Moves, counts and copies fail until a decode has succeeded, and a reset or a new decode
 * drops the earlier records. The node object is a separate holder: it takes over the current
 * record's description but borrows its content, and its readers then work without the cursor.
 * Cursor and node each remember the memory context they were made from and are freed through it.
 */
#include "cert_ber_cursor.h"

#include "z_err.h"

#include <cstring>

namespace {

constexpr std::uint32_t kIntegerTag = 2;
constexpr std::uint32_t kMaxIntegerOctets = 4;

[[nodiscard]] int memoryOrDefault(Z_MEM* mem, Z_MEM** out) {
    if (mem != nullptr) {
        *out = mem;
        return 0;
    }
    return zi_mem_get_default(out) == 0 && *out != nullptr ? 0 : Z_ERR_NO_MEMORY_ALLOCATOR;
}

// Zeroing clears the current pointer, which is how the other calls recognise a cursor with nothing
// decoded. It wipes the memory context too, so that comes in as an argument and is put back before
// the record list is set up.
void startEmpty(Zi_BER_CURSOR* cursor, Z_MEM* mem) {
    std::memset(cursor, 0, sizeof *cursor);
    cursor->mem = mem;
    zi_ber_nodes_init(mem, &cursor->nodes, nullptr, 0, 0);
}

// Moves n times along `step`; the cursor moves only when every step finds its target.
template <typename Step>
[[nodiscard]] int move(Zi_BER_CURSOR* cursor, std::int32_t n, Step step) {
    if (cursor == nullptr) return Z_ERR_NULL_ARG;
    if (cursor->current == nullptr) return Z_ERR_BAD_DATA;
    // The walk uses a local pointer. From the first of three siblings, two steps reach the third,
    // while three steps fail and leave the cursor on the first. A count of zero or less succeeds
    // without moving.
    Z_BER_ENTRY* at = cursor->current;
    for (std::int32_t i = 0; i < n; ++i) {
        at = step(at);
        if (at == nullptr) return Z_ERR_BAD_VALUE;
    }
    cursor->current = at;
    return 0;
}

// The current element's encoding starts its header length before its content.
bool hasHeader(const Zi_BER_CURSOR* cursor) {
    return cursor->current != nullptr && cursor->current->node.headerLength > 0;
}

}  // namespace

int zi_ber_cursor_new(Z_MEM* mem, Zi_BER_CURSOR** out) {
    if (out == nullptr) return Z_ERR_NULL_ARG;
    int rc = memoryOrDefault(mem, &mem);
    if (rc != 0) return rc;
    void* block = nullptr;
    if (zi_mem_alloc(mem, sizeof(Zi_BER_CURSOR), &block) != 0) return Z_ERR_ALLOC_FAILURE;
    auto* cursor = static_cast<Zi_BER_CURSOR*>(block);
    startEmpty(cursor, mem);
    *out = cursor;
    return 0;
}

int zi_ber_cursor_free(Zi_BER_CURSOR* cursor) {
    if (cursor == nullptr) return 0;
    // The record list lies inside the cursor, so its contents are freed before the cursor's own
    // block.
    zi_ber_nodes_free(&cursor->nodes);
    zi_mem_free(cursor->mem, cursor);
    return 0;
}

int zi_ber_cursor_reset(Zi_BER_CURSOR* cursor) {
    if (cursor == nullptr) return Z_ERR_NULL_ARG;
    zi_ber_nodes_free(&cursor->nodes);
    startEmpty(cursor, cursor->mem);
    return 0;
}

int zi_ber_cursor_decode(Zi_BER_CURSOR* cursor, std::uint32_t length, const std::uint8_t* bytes,
                         std::uint32_t* consumed) {
    if (cursor == nullptr || bytes == nullptr || consumed == nullptr) return Z_ERR_NULL_ARG;
    // The earlier records go before the new input is looked at, so a failed decode leaves an empty
    // cursor and not the former tree.
    int rc = zi_ber_cursor_reset(cursor);
    if (rc != 0) return rc;
    // The parser takes a signed length, so a larger value must not reach the cast below.
    if (length > INT32_MAX) return Z_ERR_FAILED;
    std::int32_t used = 0;
    // Input that parses to no record at all counts as a failure, since there would be no element
    // to stand on.
    if (zi_ber_parse(&cursor->nodes, bytes, static_cast<std::int32_t>(length), &used) != ZI_BER_OK ||
        cursor->nodes.count == 0) {
        // A parse that stops halfway may have added records already; they are dropped here.
        static_cast<void>(zi_ber_cursor_reset(cursor));
        return Z_ERR_FAILED;
    }
    // This points into the record array, so it holds only until the next reset, decode or free.
    cursor->current = &cursor->nodes.items[0];
    *consumed = static_cast<std::uint32_t>(used);
    return 0;
}

int zi_ber_cursor_child_count(Zi_BER_CURSOR* cursor, std::int32_t* count) {
    if (cursor == nullptr || count == nullptr) return Z_ERR_NULL_ARG;
    if (cursor->current == nullptr) return Z_ERR_BAD_DATA;
    // Counts direct children only, by following the sibling links from the first child; an element
    // without children gives 0.
    std::int32_t children = 0;
    for (const Z_BER_ENTRY* child = cursor->current->child; child != nullptr; child = child->next) {
        // More links than records: the links run in a circle.
        if (++children > cursor->nodes.count) return Z_ERR_BAD_DATA;
    }
    *count = children;
    return 0;
}

int zi_ber_cursor_down(Zi_BER_CURSOR* cursor, std::int32_t n) {
    // Each step takes the first child, so n is a depth and not a position: the third child is
    // reached by going down 1 and then next 2.
    return move(cursor, n, [](Z_BER_ENTRY* at) { return at->child; });
}

int zi_ber_cursor_next(Zi_BER_CURSOR* cursor, std::int32_t n) {
    return move(cursor, n, [](Z_BER_ENTRY* at) { return at->next; });
}

int zi_ber_cursor_up(Zi_BER_CURSOR* cursor, std::int32_t n) {
    // Going above the outermost element meets a null parent and gives Z_ERR_BAD_VALUE, with the
    // cursor left in place.
    return move(cursor, n, [](Z_BER_ENTRY* at) { return at->parent; });
}

int zi_ber_cursor_get_node(Zi_BER_CURSOR* cursor, Zi_BER_NODE* node) {
    if (cursor == nullptr || node == nullptr) return Z_ERR_NULL_ARG;
    if (!hasHeader(cursor)) return Z_ERR_BAD_DATA;
    // Frees content the node may still own from earlier use; overwriting the record first would
    // lose the pointer to it.
    int rc = zi_ber_node_clear(node);
    if (rc != 0) return rc;
    // The parsed record as it stands (an indefinite length already measured), borrowing the
    // cursor's bytes: the node never frees them.
    node->node = cursor->current->node;
    node->node.state &= static_cast<std::uint8_t>(~ZI_BER_OWNED);
    node->node.mem = nullptr;
    return 0;
}

int zi_ber_cursor_copy_tlv(Zi_BER_CURSOR* cursor, std::uint32_t capacity, std::uint8_t* buffer,
                           std::uint32_t* length) {
    if (cursor == nullptr || length == nullptr) return Z_ERR_NULL_ARG;
    if (!hasHeader(cursor)) return Z_ERR_BAD_DATA;
    const Z_BER_NODE& node = cursor->current->node;
    // Added in 64 bits, because two 32-bit lengths could wrap and pass the capacity check with too
    // small a total.
    const std::uint64_t total = std::uint64_t{node.headerLength} + node.contentLength;
    if (total > UINT32_MAX) return Z_ERR_BAD_LENGTH;
    *length = static_cast<std::uint32_t>(total);
    // With a null buffer the call only reports the size. The length is also set when the buffer
    // proves too small, so the caller can allocate and call again.
    if (buffer == nullptr) return 0;
    if (capacity < total) return Z_ERR_BUFFER_TOO_SMALL;
    // A parsed element's header lies right before its content in the parsed bytes.
    std::memcpy(buffer, node.content - node.headerLength, *length);
    return 0;
}

int zi_ber_node_new(Z_MEM* mem, Zi_BER_NODE** out) {
    if (out == nullptr) return Z_ERR_NULL_ARG;
    int rc = memoryOrDefault(mem, &mem);
    if (rc != 0) return rc;
    void* block = nullptr;
    if (zi_mem_alloc_zero(mem, sizeof(Zi_BER_NODE), &block) != 0) return Z_ERR_ALLOC_FAILURE;
    auto* node = static_cast<Zi_BER_NODE*>(block);
    // Kept in the holder, outside the inner record, so that clearing the record does not lose it.
    node->mem = mem;
    *out = node;
    return 0;
}

int zi_ber_node_clear(Zi_BER_NODE* node) {
    if (node == nullptr) return Z_ERR_NULL_ARG;
    if ((node->node.state & ZI_BER_OWNED) && node->node.content != nullptr) {
        // Owned content goes back to the context recorded with it, or to the holder's when none is
        // recorded. Borrowed content is skipped by the test above.
        zi_mem_free(node->node.mem != nullptr ? node->node.mem : node->mem, const_cast<std::uint8_t*>(node->node.content));
    }
    std::memset(&node->node, 0, sizeof node->node);
    return 0;
}

int zi_ber_node_free(Zi_BER_NODE* node) {
    if (node == nullptr) return 0;
    static_cast<void>(zi_ber_node_clear(node));
    zi_mem_free(node->mem, node);
    return 0;
}

int zi_ber_node_get_tag(const Zi_BER_NODE* node, std::uint8_t* tagClass, std::uint32_t* number) {
    if (node == nullptr || tagClass == nullptr || number == nullptr) return Z_ERR_NULL_ARG;
    *tagClass = node->node.identifier & ZI_BER_CLASS_MASK;
    *number = node->node.tag;
    return 0;
}

int zi_ber_node_get_content(const Zi_BER_NODE* node, std::uint32_t* length, const std::uint8_t** bytes) {
    // The pointer given out is the node's own and not a copy, so it must not be used after the
    // node is cleared or freed.
    if (node == nullptr || length == nullptr || bytes == nullptr) return Z_ERR_NULL_ARG;
    *length = node->node.contentLength;
    *bytes = node->node.content;
    return 0;
}

int zi_ber_node_get_int(const Zi_BER_NODE* node, std::uint32_t* value) {
    if (node == nullptr || value == nullptr) return Z_ERR_NULL_ARG;
    const Z_BER_NODE& element = node->node;
    // The mask covers the class bits and the constructed bit, so only a universal, primitive
    // INTEGER passes.
    if ((element.identifier & (ZI_BER_CLASS_MASK | ZI_BER_CONSTRUCTED)) != 0 || element.tag != kIntegerTag) {
        return Z_ERR_BAD_DATA;
    }
    if (element.contentLength > kMaxIntegerOctets) return Z_ERR_BAD_RANGE;
    if (element.contentLength > 0 && element.content == nullptr) return Z_ERR_FAILED;
    // The octets are read as an unsigned big-endian number: 01 00 gives 256 and a single FF gives
    // 255. Empty content gives 0.
    std::uint32_t result = 0;
    for (std::uint32_t i = 0; i < element.contentLength; ++i) result = (result << 8) | element.content[i];
    *value = result;
    return 0;
}
