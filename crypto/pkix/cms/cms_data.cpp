/*
 * Implements content objects that hold one byte string and move it between raw octets and an
 * encoded ContentInfo. Two method tables carry the same functions and differ in kind; an object
 * takes its table and type OID from the resource item it is made from, so no function branches on
 * which one it serves. Set-info and both decoding inputs replace the bytes through keep, which
 * records in the flags whether the object owns them. Objects are counted by reference, and the
 * last release frees owned bytes, then the object, then its hold on the context.
 */
#include "cms_data.h"

#include "asn1/ber.h"
#include "cms_codec.h"
#include "cms_ctx.h"

#include "z_err.h"

#include <cstring>
#include <new>

namespace {

// A DER length below 2 GiB takes at most five bytes, so with the identifier the header needs six
// and fits in this room.
constexpr std::int32_t kOctetStringRoom = 8;  // identifier and the longest length we write

Z_CMS_DATA* asData(void* object) { return static_cast<Z_CMS_DATA*>(object); }

// Frees only bytes the object copied for itself; shared bytes belong to the caller. The null
// pointer left behind is what get-info and encoding read as "no content".
void dropContent(Z_CMS_DATA* data) {
    if (data->flags & ZI_CMS_DATA_OWNED) zi_mem_free(data->mem, data->content.bytes);
    data->flags &= ~ZI_CMS_DATA_OWNED;
    data->content = {};
}

// Keeps `bytes` (copied unless shared) in place of the content held so far.
[[nodiscard]] int keep(Z_CMS_DATA* data, const std::uint8_t* bytes, std::uint32_t length, bool share, std::int32_t first) {
    std::uint8_t* held = const_cast<std::uint8_t*>(bytes);
    if (!share) {
        void* copy = nullptr;
        // Empty content still gets a one-byte block, so its pointer is not null: get-info then
        // answers with length 0 instead of Z_ERR_NOT_FOUND.
        const int rc = length > 0 ? zi_mem_dup(data->mem, bytes, length, &copy) : zi_mem_alloc(data->mem, 1, &copy);
        if (rc != 0) return rc;
        held = static_cast<std::uint8_t*>(copy);
    }
    // The old content goes only after the copy has succeeded, so a failed allocation leaves the
    // object as it was.
    dropContent(data);
    data->content = {first, length, held};
    if (!share) data->flags |= ZI_CMS_DATA_OWNED;
    return 0;
}

// The OID comes from the resource item, which is how one encoder can write either content type.
[[nodiscard]] int moduleOid(const Z_CMS_DATA* data, ZI_CMS_OID* oid) {
    if (data->item == nullptr || data->item->getData == nullptr) return Z_ERR_NOT_SUPPORTED;
    return data->item->getData(data->item, ZI_RES_REQ_HELD_BYTES, oid);
}

// Encodes in two steps over one tree: the content node first holds the plain octets, is replaced
// by their OCTET STRING encoding, and then the outer ContentInfo is written around it. Without
// content only the type node is added.
[[nodiscard]] int encodeContentInfo(Z_CMS_DATA* data, std::uint32_t flags, std::int32_t size, std::uint8_t* buffer,
                      std::int32_t* length) {
    ZI_CMS_OID oid{};
    int rc = moduleOid(data, &oid);
    if (rc != 0) return rc;
    ZiScopedTree holder(data->mem);
    if (!holder.ready()) return Z_ERR_ALLOC_FAILURE;
    Z_NODE_TREE* tree = holder.get();
    if (zi_node_tree_add(tree, ZI_CMS_NODES, ZI_CMS_NODE_TYPE, ZI_BER_TAG_OCTET_STRING, oid.bytes,
                         static_cast<std::int32_t>(oid.length), 0) != 0) {
        return Z_ERR_ALLOC_FAILURE;
    }
    // Declared outside the branch so that the wrapped octets are still alive when the outer
    // encoding runs at the end.
    ZiMemBlock octets(data->mem);
    if (!(flags & ZI_CMS_ENCODE_NO_CONTENT)) {
        // Keeps the sum below within a signed 32-bit number: the largest content accepted is
        // 0x7FFFFFF7 bytes.
        if (data->content.length > 0x7FFFFFFFu - kOctetStringRoom) return Z_ERR_BAD_LENGTH;
        const auto contentLength = static_cast<std::int32_t>(data->content.length);
        if (zi_node_tree_add(tree, ZI_CMS_NODES, ZI_CMS_NODE_CONTENT, ZI_BER_TAG_OCTET_STRING, data->content.bytes,
                             contentLength, 0) != 0) {
            return Z_ERR_ALLOC_FAILURE;
        }
        const std::int32_t room = contentLength + kOctetStringRoom;
        if (octets.allocate(static_cast<std::uint32_t>(room))) return Z_ERR_ALLOC_FAILURE;
        std::int32_t written = 0;
        rc = zi_cms_data_encode_node_2(tree, octets.get<std::uint8_t>(), room, &written);
        if (rc != 0) return rc;
        // For content 01 02 03 the room is 3 + 8 = 11 and the DER octet string 04 03 01 02 03
        // takes 5, so the node is given `written`, not the room.
        if (zi_node_tree_add(tree, ZI_CMS_NODES, ZI_CMS_NODE_CONTENT, 0, octets.get<std::uint8_t>(), written,
                             ZI_ITEM_REPLACE) != 0) {
            return Z_ERR_ALLOC_FAILURE;
        }
    }
    return zi_cms_data_encode_node(tree, buffer, size, length);
}

// The table's control slot takes four arguments and zi_cms_data_ctrl two. The table's casts would
// hide that mismatch, so this adapter supplies the full signature.
[[nodiscard]] int controlSlot(void* object, std::int32_t operation, std::int32_t, void*) {
    return zi_cms_data_ctrl(object, operation);
}

// The casts drop every signature, so the compiler cannot catch a function put in the wrong slot:
// the order here has to follow Z_CMS_METHOD.
#define ZI_CMS_DATA_TABLE(kind)                                                                          \
    {{ZI_CMS_TABLE_CONTENT, static_cast<std::int32_t>(kind)},                                           \
     reinterpret_cast<ZI_SLOT>(zi_cms_data_new),                                                       \
     reinterpret_cast<ZI_SLOT>(zi_cms_data_free),                                                      \
     reinterpret_cast<ZI_SLOT>(zi_cms_data_get_info),                                                  \
     reinterpret_cast<ZI_SLOT>(zi_cms_data_set_info),                                                  \
     reinterpret_cast<ZI_SLOT>(controlSlot),                                                           \
     reinterpret_cast<ZI_SLOT>(zi_cms_data_decode_content),                                            \
     reinterpret_cast<ZI_SLOT>(zi_cms_data_encode),                                                    \
     nullptr, nullptr, nullptr, nullptr}

const Z_CMS_METHOD kDataMethod = ZI_CMS_DATA_TABLE(ZI_CMS_DATA);
const Z_CMS_METHOD kTstInfoMethod = ZI_CMS_DATA_TABLE(ZI_CMS_TST_INFO);
#undef ZI_CMS_DATA_TABLE

}  // namespace

const Z_CMS_METHOD* zi_cms_data_method() { return &kDataMethod; }
const Z_CMS_METHOD* zi_cms_tst_info_method() { return &kTstInfoMethod; }

// Makes an object with one reference, which belongs to the caller, and takes a reference on the
// context for as long as the object lives. `out` is written only on success.
int zi_cms_data_new(Z_CMS_CTX* ctx, Z_MEM* mem, std::uint32_t, const Z_RES_ITEM* item, void** out) {
    if (ctx == nullptr || item == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    if (mem == nullptr) mem = ctx->mem;
    const Z_CMS_METHOD* table = nullptr;
    int rc = Z_RES_ITEM_get_data(item, &table);
    if (rc != 0) return rc;
    if (table == nullptr) return Z_ERR_NOT_SUPPORTED;
    void* block = nullptr;
    rc = zi_mem_alloc_zero(mem, sizeof(Z_CMS_DATA), &block);
    if (rc != 0) return rc;
    // Taken before the object is built, so a failure here has only the raw block to give back.
    rc = zi_cms_ctx_ctrl(ctx, ZI_CMS_CTX_REFERENCE, 0, nullptr);
    if (rc != 0) {
        zi_mem_free(mem, block);
        return rc;
    }
    auto* data = new (block) Z_CMS_DATA{};
    data->method = table;
    data->item = item;
    data->mem = mem;
    data->ctx = ctx;
    data->references.store(1);
    *out = data;
    return 0;
}

int zi_cms_data_free(void* object) {
    if (object == nullptr) return 0;
    Z_CMS_DATA* data = asData(object);
    // fetch_sub returns the count before the decrement, so 1 marks the last holder.
    // Acquire-release ordering lets that thread see what the others wrote before they let go.
    if (data->references.fetch_sub(1, std::memory_order_acq_rel) != 1) return 0;
    dropContent(data);
    // Both pointers are read before the block that holds them is freed. The context is released
    // last because the memory object may be the context's own.
    Z_CMS_CTX* ctx = data->ctx;
    Z_MEM* mem = data->mem;
    data->~Z_CMS_DATA();
    zi_mem_free(mem, data);
    return zi_cms_ctx_free(ctx);
}

int zi_cms_data_get_info(void* object, std::int32_t id, void* out) {
    if (object == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    Z_CMS_DATA* data = asData(object);
    switch (id) {
    case ZI_CMS_DATA_INFO_CTX:
        *static_cast<Z_CMS_CTX**>(out) = data->ctx;
        return 0;
    case ZI_CMS_DATA_INFO_KIND:
    case ZI_CMS_DATA_INFO_KIND_ALT:
        *static_cast<std::int32_t*>(out) = data->method->header.kind;
        return 0;
    case ZI_CMS_DATA_INFO_CONTENT:
        // The caller receives a pointer into the object, not a copy; it holds until the content is
        // replaced or the object is freed.
        if (data->content.bytes == nullptr) return Z_ERR_NOT_FOUND;
        *static_cast<Z_CMS_BYTES*>(out) = data->content;
        return 0;
    case ZI_CMS_DATA_INFO_OID:
        return moduleOid(data, static_cast<ZI_CMS_OID*>(out));
    case ZI_CMS_DATA_INFO_MEM:
        *static_cast<Z_MEM**>(out) = data->mem;
        return 0;
    default:
        return Z_ERR_NOT_SUPPORTED;
    }
}

int zi_cms_data_set_info(void* object, std::int32_t id, std::int32_t flags, void* value) {
    if (object == nullptr) return Z_ERR_NULL_ARG;
    if (id != ZI_CMS_DATA_INFO_CONTENT) return Z_ERR_NOT_SUPPORTED;
    const auto* given = static_cast<const Z_CMS_BYTES*>(value);
    if (given == nullptr || given->bytes == nullptr) return Z_ERR_NULL_ARG;
    // Either the flag or the record can ask for sharing. The caller's bytes must then outlive
    // their use by this object.
    const bool share = (static_cast<std::uint32_t>(flags) & ZI_CMS_DATA_SHARE) != 0 || given->shared == 1;
    return keep(asData(object), given->bytes, given->length, share, given->shared);
}

int zi_cms_data_ctrl(void* object, std::int32_t command) {
    if (object == nullptr) return Z_ERR_NULL_ARG;
    if (command != ZI_CMS_CTRL_REFERENCE) return Z_ERR_NOT_SUPPORTED;
    // Relaxed order is enough, since whoever adds a reference already holds one.
    asData(object)->references.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

// Raw input is taken whole, while the other form parses an OCTET STRING and reports the bytes it
// used. `consumed` is written only on success.
int zi_cms_data_decode_content(void* object, std::uint32_t share, std::int32_t input, std::int32_t length,
                               const std::uint8_t* bytes, std::int32_t* consumed) {
    if (object == nullptr || bytes == nullptr) return Z_ERR_NULL_ARG;
    if (length < 0) return Z_ERR_BAD_DATA;
    Z_CMS_DATA* data = asData(object);
    if (input == ZI_CMS_DATA_INPUT_RAW) {
        const int rc = keep(data, bytes, static_cast<std::uint32_t>(length), (share & ZI_CMS_DATA_SHARE) != 0, 0);
        if (rc == 0 && consumed != nullptr) *consumed = length;
        return rc;
    }
    if (input != ZI_CMS_DATA_INPUT_OCTET_STRING) return Z_ERR_NULL_ARG;
    ZiScopedTree holder(data->mem);
    if (!holder.ready()) return Z_ERR_ALLOC_FAILURE;
    std::int32_t used = 0;
    bool joined = false;
    int rc = zi_cms_data_decode(holder.get(), bytes, length, &used, &joined);
    if (rc != 0) return rc;
    Z_ITEM* octets = nullptr;
    if (zi_node_tree_find(holder.get(), ZI_CMS_NODES, ZI_CMS_NODE_CONTENT, nullptr, &octets, 0) != 0) {
        return Z_ERR_NOT_FOUND;
    }
    const auto octetCount = static_cast<std::uint32_t>(octets->length > 0 ? octets->length : 0);
    // The tree holds a copy; shared octets point at the same bytes inside the caller's input.
    const std::uint8_t* source = octets->data;
    // Joined octets do not lie in one run in the caller's input, so they are copied even when
    // sharing is asked for.
    bool shareBytes = (share & ZI_CMS_DATA_SHARE) != 0 && !joined;
    if (shareBytes) {
        // The octets end the element, so the difference is the header's size. For 04 03 01 02 03,
        // used is 5 and the count 3, so the content starts at bytes + 2.
        const std::int32_t header = used - static_cast<std::int32_t>(octetCount);
        shareBytes = header >= 0 && header <= used;
        if (shareBytes) source = bytes + header;
    }
    rc = keep(data, source, octetCount, shareBytes, 0);
    if (rc == 0 && consumed != nullptr) *consumed = used;
    return rc;
}

// A null buffer in raw mode asks for the length alone. Content must be held even when the flags
// leave it out of the ContentInfo.
int zi_cms_data_encode(void* object, std::uint32_t flags, std::int32_t size, std::uint8_t* buffer,
                       std::int32_t* length) {
    if (object == nullptr || length == nullptr) return Z_ERR_NULL_ARG;
    Z_CMS_DATA* data = asData(object);
    if (data->content.bytes == nullptr) return Z_ERR_NOT_FOUND;
    if (flags & ZI_CMS_ENCODE_RAW) {
        if (data->content.length > 0x7FFFFFFFu) return Z_ERR_BAD_LENGTH;
        const auto contentLength = static_cast<std::int32_t>(data->content.length);
        if (buffer != nullptr) {
            if (size < contentLength) return Z_ERR_BUFFER_TOO_SMALL;
            if (contentLength > 0) std::memcpy(buffer, data->content.bytes, data->content.length);
        }
        *length = contentLength;
        return 0;
    }
    return encodeContentInfo(data, flags, size, buffer, length);
}
