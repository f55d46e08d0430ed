// The node-tree accessor of the template engine: programs reach items (parent id, id)
// through it, on the current element. Register 0 receives query results.

#include "asn1/tmpl_engine.h"

#include "z_err.h"

namespace {

enum : std::int32_t {
    kTrace = -1,
    kLastUniversal = 31,   // 0-31: the element becomes universal primitive with that tag
    kExists = 64,
    kTakeItem = 65,        // the element takes the item's tag and content
    kStoreContent = 66,
    kStoreInteger = 67,
    kItemLength = 68,
    kWriteAsIs = 69,       // the item holds a complete encoding
    kStoreWhole = 70,
    kStreamOut = 71,
    kExistsOrChunk = 72,
    kStreamInCounted = 73,
    kStreamIn = 74,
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
