// Helpers of the standard key-type module's encoders and decoders.

#include "keys/pkey_codec_util.h"

#include "asn1/tmpl_engine.h"
#include "asn1/tmpl_programs.h"
#include "keys/pkey_envelope.h"
#include "keys/pkey_services.h"
#include "keys/pkey_std.h"

#include <cstring>

namespace {

// Moves key material between encoded bytes and the item tree a key holds. A decode fills the tree
// through a template program or a decoder callback and empties it again on failure; a separate
// finishing call then compacts the tree and binds the key to its context. Encoders read the same
// tree, and a null buffer turns them into length queries. Callers count in unsigned 32 bits but
// the template engine in signed ones, so the decode runners refuse longer input while the template
// encoders clamp the capacity.
constexpr std::uint32_t kPkcs8Holder = 0x40000;

// A null buffer gives capacity 0 whatever size says. A size of 0xFFFFFFFF becomes 0x7FFFFFFF,
// where a plain cast would give -1.
std::int32_t capacityOf(std::uint8_t* buffer, std::uint32_t size) {
    if (buffer == nullptr) return 0;
    return static_cast<std::int32_t>(size > 0x7FFFFFFFu ? 0x7FFFFFFFu : size);
}

}  // namespace

namespace {

// Throws the key's items away after a failed decode; the decode's code stays the answer.
[[nodiscard]] int afterDecode(Z_PKEY* key, int rc) {
    if (rc == 0) return 0;
    const int reset = zi_pkey_std_reset_items(key);
    // Only a reset that itself fails takes the place of the decode's code.
    return reset != 0 ? reset : rc;
}

}  // namespace

int zi_pkey_std_decode_program(Z_PKEY* key, const std::uint32_t* program, const std::uint8_t* data,
                               std::uint32_t length, std::int32_t* consumed) {
    // Refused before the key's items are touched, so an oversized length leaves the existing tree
    // as it was.
    if (length > 0x7FFFFFFFu) return Z_ERR_BAD_LENGTH;
    Z_NODE_TREE* tree = zi_pkey_std_items(key);
    return afterDecode(key, zi_asn1_decode(program, tree, data, static_cast<std::int32_t>(length), consumed, tree->mem));
}

int zi_pkey_std_decode_with(Z_PKEY* key, ZI_TREE_DECODER decode, const std::uint8_t* data, std::uint32_t length,
                            std::int32_t* consumed) {
    if (length > 0x7FFFFFFFu) return Z_ERR_BAD_LENGTH;
    return afterDecode(key, decode(zi_pkey_std_items(key), data, static_cast<std::int32_t>(length), consumed));
}

int zi_pkey_std_encode_program(Z_PKEY* key, const std::uint32_t* program, std::uint32_t size, std::uint8_t* buffer,
                               std::uint32_t* length) {
    Z_NODE_TREE* tree = zi_pkey_std_items(key);
    std::int32_t written = 0;
    // The engine counts into a local, so *length changes only when the encode succeeds.
    const int rc = zi_asn1_encode(program, tree, buffer, &written, capacityOf(buffer, size), tree->mem);
    if (rc != 0) return rc;
    *length = static_cast<std::uint32_t>(written);
    return 0;
}

int zi_pkey_std_finish_decode(Z_PKEY_CTX* ctx, Z_PKEY* key, std::int32_t type, std::int32_t used,
                              std::uint32_t* consumed) {
    // The packed block holds the key's numbers: it is wiped when the key goes.
    int rc = zi_node_tree_compact(zi_pkey_std_items(key), ZI_ITEM_MARK_WIPE);
    // Binding follows only a successful compaction, and consumed is written only after both, so a
    // caller never sees a used length beside an error.
    if (rc == 0) rc = zi_pkey_std_bind(key, ctx, type);
    if (rc == 0 && consumed != nullptr) *consumed = static_cast<std::uint32_t>(used);
    return rc;
}

bool zi_pkey_std_has(Z_PKEY* key, std::int32_t cls, std::int32_t id) {
    Z_ITEM* item = nullptr;
    return zi_node_tree_find(zi_pkey_std_items(key), cls, id, nullptr, &item, 0) == 0;
}

int zi_pkey_held_pkcs8(Z_PKEY* key, std::uint32_t size, std::uint8_t* buffer, std::uint32_t* length) {
    Z_NODE_TREE* tree = nullptr;
    int rc = Z_PKEY_get_info(key, 2002, &tree);
    if (rc != 0) return rc;
    Z_ITEM* held = nullptr;
    rc = zi_node_tree_find(tree, ZI_PKEY_CLASS_PKCS8, ZI_PKCS8_HELD, nullptr, &held, 0);
    if (rc != 0) return rc;
    if (buffer != nullptr) {
        // The check comes before the copy and leaves *length unwritten: with 12 bytes held and a
        // size of 10 nothing is copied. A caller learns the 12 by asking with a null buffer.
        if (size < static_cast<std::uint32_t>(held->length)) return Z_ERR_BUFFER_TOO_SMALL;
        std::memcpy(buffer, held->data, static_cast<std::size_t>(held->length));
    }
    *length = static_cast<std::uint32_t>(held->length);
    return 0;
}

int zi_pkey_offer_pkcs8(Z_PKEY_CTX* ctx, std::int32_t type, std::uint32_t length, const std::uint8_t* data,
                        std::uint32_t* consumed, Z_PKEY** key) {
    const ZI_PKEY_MODULE* holder = nullptr;
    // The lookup goes by the holder's bits alone, with no type bit mixed in, so the same search
    // serves every key type. The type is only passed on to the function found.
    int rc = zi_ctx_find_resource_data(ctx, ZI_RES_PKEY, ZI_PKEY_OP_DECODE_PRIVATE, kPkcs8Holder, nullptr, &holder);
    if (rc != 0) return rc;
    if (holder == nullptr || holder->function == nullptr) return Z_ERR_NOT_SUPPORTED;
    return reinterpret_cast<ZI_PKEY_DECODE_PRIVATE_FN>(holder->function)(ctx, type, length, data, consumed, key);
}

int zi_pkey_check_decode_args(Z_PKEY_CTX* ctx, std::uint32_t length, const std::uint8_t* data, const void* key) {
    if (ctx == nullptr || key == nullptr || (length != 0 && data == nullptr)) return Z_ERR_NULL_ARG;
    return length > 0x7FFFFFFFu ? Z_ERR_BAD_LENGTH : 0;
}

void zi_key_bytes_free(ZI_KEY_BYTES* bytes) {
    // Clearing the record afterwards makes a second call harmless, since its data is then null.
    if (bytes->data != nullptr) zi_mem_free_wipe(bytes->mem, bytes->data, bytes->length);
    *bytes = {};
}

int zi_pkey_encode_to_block(Z_PKEY* key, ZI_PKEY_ENCODER encode, ZI_KEY_BYTES* block) {
    Z_MEM* mem = nullptr;
    int rc = Z_PKEY_get_info(key, Z_PKEY_INFO_MEM, &mem);
    if (rc != 0) return rc;
    std::uint32_t length = 0;
    rc = encode(key, 0, nullptr, &length);
    if (rc != 0) return rc;
    void* room = nullptr;
    // An empty encoding still gets one byte, so zero bytes are never asked of the allocator.
    rc = zi_mem_alloc(mem, length == 0 ? 1 : length, &room);
    if (rc != 0) return rc;
    // The record takes the block before the second encode. If that encode fails, the caller still
    // owns the block and must release it with zi_key_bytes_free. An earlier block in the record
    // would be overwritten, so it must come in empty.
    block->mem = mem;
    block->data = static_cast<std::uint8_t*>(room);
    block->length = length;
    rc = encode(key, length, block->data, &length);
    // The writing pass may come out shorter than the measuring one: measured 72 and written 70
    // leaves length 70 in a block of 72.
    if (rc == 0) block->length = length;
    return rc;
}

int zi_pkey_spki_encode(Z_PKEY* key, const std::uint8_t* oid, std::uint32_t oidLength, const std::uint8_t* parameters,
                        std::uint32_t parametersLength, const std::uint8_t* bits, std::uint32_t bitsLength,
                        std::uint32_t size, std::uint8_t* buffer, std::uint32_t* length) {
    constexpr std::int32_t kTagBytes = 256;
    Z_MEM* mem = nullptr;
    int rc = Z_PKEY_get_info(key, Z_PKEY_INFO_MEM, &mem);
    if (rc != 0) return rc;
    Z_NODE_TREE* tree = zi_node_tree_new(mem);
    if (tree == nullptr) return Z_ERR_ALLOC_FAILURE;
    rc = zi_node_tree_add(tree, ZI_NODES_SPKI, ZI_SPKI_ALGORITHM, kTagBytes, oid, static_cast<std::int32_t>(oidLength), 0);
    // Null parameters leave the item out of the tree altogether, which differs from adding an
    // empty one.
    if (rc == 0 && parameters != nullptr) {
        rc = zi_node_tree_add(tree, ZI_NODES_SPKI, ZI_SPKI_PARAMETERS, kTagBytes, parameters,
                              static_cast<std::int32_t>(parametersLength), 0);
    }
    if (rc == 0) {
        rc = zi_node_tree_add(tree, ZI_NODES_SPKI, ZI_SPKI_KEY, kTagBytes, bits, static_cast<std::int32_t>(bitsLength), 0);
    }
    if (rc != 0) {
        zi_node_tree_free(tree);
        return Z_ERR_ALLOC_FAILURE;
    }
    std::int32_t written = 0;
    rc = zi_ec_tmpl_encode(tree, buffer, &written, capacityOf(buffer, size));
    zi_node_tree_free(tree);
    // The encoder's own code is folded into two: with a buffer any failure is reported as too
    // little room, and in a length query, where room plays no part, as bad data.
    if (rc != 0) return buffer != nullptr ? Z_ERR_BUFFER_TOO_SMALL : Z_ERR_BAD_DATA;
    *length = static_cast<std::uint32_t>(written);
    return 0;
}

int zi_pkey_std_encode_with(Z_PKEY* key, ZI_TREE_ENCODER encode, std::uint32_t size, std::uint8_t* buffer,
                            std::uint32_t* length) {
    std::int32_t written = 0;
    const int rc = encode(zi_pkey_std_items(key), buffer, &written, capacityOf(buffer, size));
    if (rc != 0) return rc;
    *length = static_cast<std::uint32_t>(written);
    return 0;
}
