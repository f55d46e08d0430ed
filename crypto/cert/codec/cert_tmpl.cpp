// The certificate module's driver of the template engine. The engine's own node accessor
// copies what it stores; here the fields refer to the decoded bytes, which the object keeps
// (field 127, or the caller's buffer when it shares it), so nothing is copied twice.

#include "cert_tmpl.h"

#include "asn1/tmpl_engine.h"
#include "z_err.h"

#include <climits>

namespace {

constexpr std::int32_t kStoreContent = 66;
constexpr std::int32_t kStoreWhole = 70;

// Stores the current element's content (66) or whole encoding (70) as a reference; every
// other operation is the engine's node accessor.
[[nodiscard]] int referenceAccessor(Z_TMPL_ENGINE* engine, std::int32_t operation, std::int32_t parentId,
                                    std::int32_t id, void* user) {
    if (operation != kStoreContent && operation != kStoreWhole) {
        return zi_tmpl_node_accessor(engine, operation, parentId, id, user);
    }
    auto* tree = static_cast<Z_NODE_TREE*>(user);
    const Z_BER_ENTRY* at = zi_tmpl_current(engine);
    if (at == nullptr) return Z_ERR_FAILED;
    const Z_BER_NODE& node = at->node;
    const std::uint8_t* data = node.content;
    std::int64_t length = node.contentLength;
    if (operation == kStoreWhole) {
        data -= node.headerLength;  // a parsed element's header lies right before its content
        length += node.headerLength;
    }
    if (length > INT32_MAX) return Z_ERR_BAD_LENGTH;
    // A tree that started empty only grows: no search for an item to replace.
    const std::int32_t flags = (engine->flags & ZI_TMPL_TREE_EMPTY) ? 0 : ZI_ITEM_REPLACE;
    return zi_node_tree_add(tree, parentId, id, static_cast<std::int32_t>(node.tag), data,
                            static_cast<std::int32_t>(length), flags);
}

// Every parsed header in its shortest definite form: BER that is not DER could not be
// written back as it was read.
bool isDer(Z_TMPL_ENGINE* engine) {
    const std::int32_t count = engine->ops->count(engine);
    for (std::int32_t i = 0; i < count; ++i) {
        const Z_BER_NODE& node = engine->ops->element(engine, i)->node;
        if (node.identifier & ZI_BER_INDEFINITE) return false;
        if (node.headerLength != zi_ber_header_size(&node)) return false;
    }
    return true;
}

// How many elements the parser will make of the first element of [data, data + length): one
// pass over the headers, stepping into constructed elements and over primitive ones. Counting
// stops at the first header it cannot read (the parser then reports it).
std::int32_t countElements(const std::uint8_t* data, std::int32_t length) {
    Z_BER_NODE node{};
    if (zi_ber_read_header(&node, data, length) != ZI_BER_OK) return 0;
    const std::int64_t end = std::int64_t{node.headerLength} + node.contentLength;
    if (end > length) return 0;
    std::int32_t count = 0;
    std::int64_t pos = 0;
    while (pos < end) {
        if (zi_ber_read_header(&node, data + pos, static_cast<std::int32_t>(end - pos)) != ZI_BER_OK) break;
        ++count;
        const bool descend = (node.identifier & ZI_BER_CONSTRUCTED) && !(node.identifier & ZI_BER_INDEFINITE);
        pos += node.headerLength + (descend ? 0 : std::int64_t{node.contentLength});
    }
    return count;
}

// Gives the element list room for every element up front: grown step by step, a list of a
// few hundred thousand elements (a long revocation list) would be copied and relinked over
// and over.
void reserveElements(Z_TMPL_ENGINE* engine, const std::uint8_t* data, std::int32_t length) {
    Z_BER_NODES* list = engine->elements;
    if (list == nullptr || list->items != nullptr || !(list->flags & ZI_BER_LIST_GROWS)) return;
    const std::int32_t count = countElements(data, length);
    if (count <= 0) return;
    void* block = nullptr;
    const std::uint64_t bytes = std::uint64_t{static_cast<std::uint32_t>(count)} * sizeof(Z_BER_ENTRY);
    if (bytes > UINT32_MAX || zi_mem_alloc_zero(list->mem, static_cast<std::uint32_t>(bytes), &block) != 0) return;
    // The list owns the block (it frees the array of a growing list) and still grows past it.
    list->items = static_cast<Z_BER_ENTRY*>(block);
    list->capacity = count;
}

// The engine made in place, cleaned up on every path.
class ScopedEngine {
public:
    ScopedEngine() = default;
    ScopedEngine(const ScopedEngine&) = delete;
    ScopedEngine& operator=(const ScopedEngine&) = delete;
    ~ScopedEngine() {
        if (made_) zi_tmpl_engine_cleanup(&engine_);
    }
    [[nodiscard]] int init(Z_MEM* mem, bool encoder) {
        const int rc = encoder ? zi_tmpl_engine_init(&engine_, mem, zi_tmpl_encoder_ops(), zi_tmpl_encoder_handlers())
                               : zi_tmpl_engine_init(&engine_, mem, zi_tmpl_decoder_ops(), zi_tmpl_decoder_handlers());
        made_ = rc == Z_OK;
        return made_ ? Z_OK : Z_ERR_ALLOC_FAILURE;
    }
    Z_TMPL_ENGINE* get() { return &engine_; }

private:
    Z_TMPL_ENGINE engine_{};
    bool made_ = false;
};

}  // namespace

int zi_cert_run_decode(const std::uint32_t* program, Z_NODE_TREE* tree, const std::uint8_t* data,
                        std::uint32_t length, std::uint32_t* consumed) {
    return zi_cert_run_decode_with(program, referenceAccessor, tree, data, length, consumed);
}

int zi_cert_run_encode(const std::uint32_t* program, Z_NODE_TREE* tree, std::uint8_t* buffer,
                        std::uint32_t* length, std::uint32_t capacity) {
    if (program == nullptr || tree == nullptr || length == nullptr) return Z_ERR_NULL_ARG;
    // One run: the engine reports the length before it writes, so a short buffer is told
    // apart from a failed encoding.
    std::int32_t total = 0;
    const std::int32_t room = capacity > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(capacity);
    const int rc = zi_asn1_encode(program, tree, buffer, &total, buffer == nullptr ? 0 : room, tree->mem);
    if (rc == Z_ERR_FAILED && buffer != nullptr && total > room) return Z_ERR_BUFFER_TOO_SMALL;
    if (rc != Z_OK) return rc;
    *length = static_cast<std::uint32_t>(total);
    return Z_OK;
}

int zi_cert_run_encode_alloc(const std::uint32_t* program, Z_NODE_TREE* tree, Z_MEM* mem, std::uint8_t** out,
                              std::uint32_t* length) {
    if (out == nullptr || length == nullptr) return Z_ERR_NULL_ARG;
    *out = nullptr;
    std::uint32_t needed = 0;
    int rc = zi_cert_run_encode(program, tree, nullptr, &needed, 0);
    if (rc != Z_OK) return rc;
    void* block = nullptr;
    if (zi_mem_alloc(mem, needed == 0 ? 1 : needed, &block) != 0) return Z_ERR_ALLOC_FAILURE;
    rc = zi_cert_run_encode(program, tree, static_cast<std::uint8_t*>(block), length, needed);
    if (rc != Z_OK) {
        zi_mem_free(mem, block);
        return rc;
    }
    *out = static_cast<std::uint8_t*>(block);
    return Z_OK;
}

int zi_cert_run_decode_with(const std::uint32_t* program, ZiTmplAccessor accessor, Z_NODE_TREE* tree,
                            const std::uint8_t* data, std::uint32_t length, std::uint32_t* consumed) {
    if (program == nullptr || accessor == nullptr || tree == nullptr || data == nullptr) return Z_ERR_NULL_ARG;
    if (length > INT32_MAX) return Z_ERR_BAD_LENGTH;
    ScopedEngine scoped;
    int rc = scoped.init(tree->mem, false);
    if (rc != Z_OK) return rc;
    Z_TMPL_ENGINE* engine = scoped.get();
    engine->accessor = accessor;
    engine->user = tree;
    engine->flags |= ZI_TMPL_ALL_INPUT;
    if (tree->count == 0) engine->flags |= ZI_TMPL_TREE_EMPTY;
    rc = zi_tmpl_load(engine, program);
    if (rc != Z_OK) return rc;
    reserveElements(engine, data, static_cast<std::int32_t>(length));
    std::int32_t used = 0;
    if (engine->ops->parse(engine, data, static_cast<std::int32_t>(length), &used) != Z_OK) return Z_ERR_FAILED;
    if (!isDer(engine)) return Z_ERR_BAD_DATA;
    engine->current = 0;
    rc = zi_tmpl_run(engine, tree);
    if (rc == Z_OK && consumed != nullptr) *consumed = static_cast<std::uint32_t>(used);
    return rc;
}

int zi_cert_run_encode_with(const std::uint32_t* program, ZiTmplAccessor accessor, Z_NODE_TREE* tree,
                            std::uint8_t* buffer, std::uint32_t* length, std::uint32_t capacity) {
    if (program == nullptr || accessor == nullptr || tree == nullptr || length == nullptr) return Z_ERR_NULL_ARG;
    ScopedEngine scoped;
    int rc = scoped.init(tree->mem, true);
    if (rc != Z_OK) return rc;
    Z_TMPL_ENGINE* engine = scoped.get();
    engine->accessor = accessor;
    engine->user = tree;
    rc = zi_tmpl_load(engine, program);
    if (rc == Z_OK) rc = zi_tmpl_run(engine, tree);
    if (rc != Z_OK) return rc;
    std::int32_t total = 0;
    if (engine->ops->encodedLength(engine, 0, &total) != Z_OK || total < 0) return Z_ERR_FAILED;
    *length = static_cast<std::uint32_t>(total);
    if (buffer == nullptr) return Z_OK;
    if (capacity < *length) return Z_ERR_BUFFER_TOO_SMALL;
    std::int32_t written = static_cast<std::int32_t>(*length);
    if (engine->ops->write(engine, buffer, &written, written) != Z_OK) return Z_ERR_FAILED;
    *length = static_cast<std::uint32_t>(written);
    return Z_OK;
}
