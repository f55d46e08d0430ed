// The node-tree accessor of the template engine: programs reach items (parent id, id)
// through it, on the current element. Register 0 receives query results.

#include "asn1/tmpl_stream.h"

#include "base/secure_mem.h"

#include "z_err.h"

#include <cstring>

namespace {

enum : std::int32_t {
    kTrace = -1,
    kLastUniversal = 31,  // 0-31: the element becomes universal primitive with that tag
    kExists = 64,
    kTakeItem = 65,  // the element takes the item's tag and content
    kStoreContent = 66,
    kStoreInteger = 67,
    kItemLength = 68,
    kWriteAsIs = 69,  // the item holds a complete encoding
    kStoreWhole = 70,
    kStreamOut = 71,
    kExistsOrChunk = 72,
    kStreamInCounted = 73,
    kStreamIn = 74,
    kStreamMode = 75,
};

// The chunk item streaming uses when the requested item is absent.
constexpr std::int32_t kChunkParent = 1;
constexpr std::int32_t kChunkId = 16;

Z_ITEM* findItem(Z_NODE_TREE* tree, std::int32_t parentId, std::int32_t id) {
    Z_ITEM* item = nullptr;
    return zi_node_tree_find(tree, parentId, id, nullptr, &item, 0) == Z_OK ? item : nullptr;
}

// Stores replace an item of the same ids, unless the tree started empty.
std::int32_t storeFlags(const Z_TMPL_ENGINE* engine) {
    return (engine->flags & ZI_TMPL_TREE_EMPTY) ? 0 : ZI_ITEM_REPLACE;
}

// Item bytes as element content; an integer item has no bytes.
void itemContent(const Z_ITEM* item, const std::uint8_t** data, std::int32_t* length) {
    *data = item->data;
    *length = item->data != nullptr && item->length > 0 ? item->length : 0;
}

// Room left in the caller's chunk, item (1, 16) with its capacity in (1, 17); 0 without one.
std::uint32_t chunkRoom(Z_ITEM* chunk, const Z_ITEM* room) {
    if (chunk == nullptr || room == nullptr || chunk->data == nullptr || chunk->length < 0) return 0;
    return room->length > chunk->length ? static_cast<std::uint32_t>(room->length - chunk->length) : 0;
}

// 71 on a primitive element: its content, once all of it has arrived, handed out over as
// many chunks as it takes (workLength[0] counts what is still to go).
[[nodiscard]] int primitiveOut(Z_BER_ENTRY* at, Z_ITEM* chunk, std::uint32_t room) {
    Z_BER_NODE& node = at->node;
    if (node.state & ZI_BER_PARTIAL) return Z_ERR_IO;
    std::uint32_t& left = node.workLength[0];
    if (left > node.contentLength) return Z_ERR_FAILED;
    const std::uint32_t n = left < room ? left : room;
    if (n > 0) {
        std::memcpy(chunk->data + chunk->length, node.content + (node.contentLength - left), n);
        chunk->length += static_cast<std::int32_t>(n);
        left -= n;
    }
    return left > 0 ? Z_ERR_BUFFER_TOO_SMALL : Z_OK;
}

// 71: streamed content into the caller's chunk.
[[nodiscard]] int streamOut(Z_TMPL_ENGINE* engine, Z_NODE_TREE* tree, Z_BER_ENTRY* at) {
    ZiTmplStream* s = engine->stream;
    if (at == nullptr || s == nullptr) return Z_ERR_FAILED;
    Z_ITEM* chunk = findItem(tree, kChunkParent, kChunkId);
    const std::uint32_t room = chunkRoom(chunk, findItem(tree, kChunkParent, kChunkId + 1));
    if (engine->current != s->streamElement) {
        if (at->node.identifier & ZI_BER_CONSTRUCTED) return Z_ERR_FAILED;
        return primitiveOut(at, chunk, room);
    }
    if (room > 0) {
        const std::uint32_t n = zi_tmpl_stream_take(engine, chunk->data + chunk->length, room);
        chunk->length += static_cast<std::int32_t>(n);
    }
    if (s->pendingCount > 0) return Z_ERR_BUFFER_TOO_SMALL;  // the rest waits for the next chunk
    if (!s->streamEnded) return Z_ERR_IO;
    s->streamElement = -1;
    s->streamEnded = false;
    return Z_OK;
}

// 75: register 0 takes the mode the current element's content streams in; the run waits while
// a holder's member (whose tag chooses it) has not arrived.
[[nodiscard]] int streamMode(Z_TMPL_ENGINE* engine) {
    const ZiTmplStream* s = engine->stream;
    if (s == nullptr || engine->current < 0 || engine->current != s->streamElement) return Z_ERR_FAILED;
    if (s->streamMode < 0) return Z_ERR_IO;
    engine->reg[0] = s->streamMode;
    return Z_OK;
}

// 73 and 74: the next chunk, item (1, 16), becomes the current element's content (a copy the
// element owns). 73 keeps the element taking chunks, answering 10002 after each, until a
// step comes without one; 74 takes one chunk.
[[nodiscard]] int streamIn(Z_TMPL_ENGINE* engine, Z_NODE_TREE* tree, Z_BER_ENTRY* at, bool counted) {
    if (at == nullptr) return Z_ERR_FAILED;
    Z_BER_NODE& node = at->node;
    if (node.state & ZI_BER_FRESH) return Z_ERR_BUFFER_TOO_SMALL;  // the last chunk is not out yet
    if (node.state & ZI_BER_OWNED) {
        zi_mem_free_wipe(engine->mem, const_cast<std::uint8_t*>(node.content), node.workLength[1]);
        node.state &= static_cast<std::uint8_t>(~ZI_BER_OWNED);
    }
    node.content = nullptr;
    node.contentLength = 0;
    const Z_ITEM* chunk = findItem(tree, kChunkParent, kChunkId);
    if (chunk == nullptr || chunk->data == nullptr || chunk->length <= 0) {
        if (!counted) return Z_ERR_NOT_FOUND;
        // No more content: the element ends and writes nothing of its own.
        node.identifier |= ZI_BER_CONTENT_ONLY;
        node.state &= static_cast<std::uint8_t>(~(ZI_BER_SEGMENT | ZI_BER_FRESH));
        return Z_OK;
    }
    void* copy = nullptr;
    if (zi_mem_dup(engine->mem, chunk->data, static_cast<std::uint32_t>(chunk->length), &copy) != 0) {
        return Z_ERR_ALLOC_FAILURE;
    }
    node.content = static_cast<std::uint8_t*>(copy);
    node.contentLength = static_cast<std::uint32_t>(chunk->length);
    node.workLength[1] = node.contentLength;  // the owned block's size, for its wipe
    node.mem = engine->mem;
    node.state |= ZI_BER_OWNED | ZI_BER_FRESH;
    if (!counted) return Z_OK;
    node.state |= ZI_BER_SEGMENT;
    node.workLength[0] += node.contentLength;  // the streamed total
    return Z_ERR_IO;
}

// 70 in a stream: the header octets as read and the content the element owns.
[[nodiscard]] int storeWholeStreamed(Z_TMPL_ENGINE* engine, Z_NODE_TREE* tree, const Z_BER_NODE& node,
                                     std::int32_t parentId, std::int32_t id) {
    const std::uint64_t total = std::uint64_t{node.headerLength} + node.contentLength;
    if (total > 0x7FFFFFFF) return Z_ERR_BAD_LENGTH;
    void* block = nullptr;
    if (zi_mem_alloc(engine->mem, static_cast<std::uint32_t>(total), &block) != 0) return Z_ERR_ALLOC_FAILURE;
    auto* bytes = static_cast<std::uint8_t*>(block);
    std::memcpy(bytes, node.header, node.headerLength);
    if (node.contentLength != 0) std::memcpy(bytes + node.headerLength, node.content, node.contentLength);
    const int rc = zi_node_tree_add(tree, parentId, id, static_cast<std::int32_t>(node.tag), bytes,
                                    static_cast<std::int32_t>(total), ZI_ITEM_COPY | storeFlags(engine));
    zi_mem_free_wipe(engine->mem, bytes, static_cast<std::size_t>(total));
    return rc;
}

// 66 and 70 on a complete constructed element in a stream: its members as they were read.
[[nodiscard]] int storeConstructedStreamed(Z_TMPL_ENGINE* engine, Z_NODE_TREE* tree, const Z_BER_ENTRY* at,
                                           std::int32_t operation, std::int32_t parentId, std::int32_t id) {
    std::uint8_t* bytes = nullptr;
    std::uint32_t length = 0;
    const int rc = zi_tmpl_stream_encoding(engine, at, operation == kStoreWhole, &bytes, &length);
    if (rc != Z_OK) return rc;
    const int added = zi_node_tree_add(tree, parentId, id, static_cast<std::int32_t>(at->node.tag), bytes,
                                       static_cast<std::int32_t>(length), ZI_ITEM_COPY | storeFlags(engine));
    zi_mem_free_wipe(engine->mem, bytes, length == 0 ? 1 : length);
    return added;
}

}  // namespace

int zi_tmpl_node_accessor(Z_TMPL_ENGINE* engine, std::int32_t operation, std::int32_t parentId, std::int32_t id,
                          void* user) {
    if (operation == kTrace) return Z_OK;
    auto* tree = static_cast<Z_NODE_TREE*>(user);
    if (engine == nullptr || tree == nullptr) return Z_ERR_NULL_ARG;
    const bool encoder = engine->handlers == zi_tmpl_encoder_handlers();
    Z_BER_ENTRY* at = zi_tmpl_current(engine);

    switch (operation) {
    case kExists:
        engine->reg[0] = findItem(tree, parentId, id) != nullptr ? 1 : 0;
        return Z_OK;
    case kExistsOrChunk:
        engine->reg[0] =
            (findItem(tree, parentId, id) != nullptr || findItem(tree, kChunkParent, kChunkId) != nullptr) ? 1 : 0;
        return Z_OK;
    case kStoreInteger:
        return zi_node_tree_add(tree, parentId, id, ZI_BER_TAG_INTEGER, nullptr, engine->reg[0], storeFlags(engine));
    case kItemLength: {
        const Z_ITEM* item = findItem(tree, parentId, id);
        if (item == nullptr) return Z_ERR_NOT_FOUND;
        engine->reg[0] = item->length;
        return Z_OK;
    }
    default:
        break;
    }

    if (encoder && (operation == kStreamInCounted || operation == kStreamIn)) {
        return streamIn(engine, tree, at, operation == kStreamInCounted);
    }
    if (!encoder && operation == kStreamOut) return streamOut(engine, tree, at);
    if (!encoder && operation == kStreamMode) return streamMode(engine);

    if (encoder) {
        const bool readsItem = (operation >= 0 && operation <= kLastUniversal) || operation == kTakeItem ||
                               operation == kWriteAsIs;
        if (!readsItem) return Z_ERR_NOT_SUPPORTED;
        const Z_ITEM* item = findItem(tree, parentId, id);
        if (item == nullptr) return Z_ERR_NOT_FOUND;
        if (at == nullptr) return Z_ERR_FAILED;
        const std::uint8_t* data = nullptr;
        std::int32_t length = 0;
        itemContent(item, &data, &length);
        Z_BER_NODE* node = &at->node;
        if (operation == kWriteAsIs) {
            zi_ber_item_set(node, 0, 0, data, length, ZI_BER_CONTENT_ONLY, 0, engine->mem);
        } else {
            const std::int32_t tag = operation == kTakeItem ? item->tag : operation;
            zi_ber_item_set(node, 0, tag, data, length, 0, 0, engine->mem);
        }
        return Z_OK;
    }

    if (operation != kStoreContent && operation != kStoreWhole) return Z_ERR_NOT_SUPPORTED;
    if (at == nullptr) return Z_ERR_FAILED;
    const Z_BER_NODE& node = at->node;
    if (engine->stream != nullptr) {
        // In a stream an element is kept once all of it has arrived; until then the run waits.
        if (node.state & ZI_BER_PARTIAL) return Z_ERR_IO;
        if (node.identifier & ZI_BER_CONSTRUCTED) return storeConstructedStreamed(engine, tree, at, operation, parentId, id);
        if (node.content == nullptr && node.contentLength != 0) return Z_ERR_FAILED;
        if (operation == kStoreWhole) return storeWholeStreamed(engine, tree, node, parentId, id);
    }
    const std::uint8_t* data = node.content;
    std::int64_t length = node.contentLength;
    if (operation == kStoreWhole) {
        data -= node.headerLength;  // a parsed element's header lies right before its content
        length += node.headerLength;
    }
    if (length > 0x7FFFFFFF) return Z_ERR_BAD_LENGTH;
    return zi_node_tree_add(tree, parentId, id, static_cast<std::int32_t>(node.tag), data,
                            static_cast<std::int32_t>(length), ZI_ITEM_COPY | storeFlags(engine));
}
