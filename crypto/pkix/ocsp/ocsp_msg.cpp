// The operations requests and responses share on their message: tree nodes, the entry lists,
// the certificate slots, the extension list and the nonce.

#include "ocsp_internal.h"

#include "cert/cert_ocsp_entry_ops.h"
#include "cert/extensions/cert_ext.h"
#include "z_cr.h"
#include "z_err.h"
#include "z_oid.h"
#include "z_pkey.h"

#include <cstring>
#include <vector>

namespace {

// An extension list starts as a tree with one node, group 108 and id 1, whose length field holds
// the count 0.
constexpr std::int32_t kListGroup = 108;
constexpr std::int32_t kListCount = 1;
// Setting and getting the nonce both find the extension by this kind, so the two must keep using
// the same value.
constexpr std::int32_t kNonceKind = 0x4012;
constexpr std::int32_t kAdopt = 1;
constexpr std::int32_t kCopy = 0;
constexpr std::int32_t kCertificateType = Z_CERT_TYPE_X509;
constexpr std::int32_t kSignFlags = 2;
constexpr std::int32_t kVerifyFlags = 4;
constexpr std::int32_t kKeyBitsInfo = 2007;
// A DSA signature is DER: SEQUENCE { INTEGER r, INTEGER s }, each at most a 256-bit q's 32
// octets, a sign octet and a two-octet header, inside a header of at most three octets. It
// can be longer than the key's octets when the key's size is its q.
constexpr std::uint32_t kDsaDerSlack = 2 * (32 + 1 + 2) + 3;

// Frees the old content first, so the list must already be an initialised tree. Every failure
// becomes Z_ERR_FAILED, which callers turn into their own code.
[[nodiscard]] int emptyList(Z_NODE_TREE* list, Z_MEM* mem) {
    zi_node_tree_free(list);
    if (zi_node_tree_init(list, mem) != 0) return Z_ERR_FAILED;
    return zi_node_tree_add(list, kListGroup, kListCount, 0, nullptr, 0, 0) == 0 ? 0 : Z_ERR_FAILED;
}

// Makes room for wanted slots without changing certCount. Capacity starts at 4 and doubles: with 4
// slots and 9 wanted it goes to 8, then 16. If the allocation fails, the old array is still in
// place.
[[nodiscard]] int growCerts(Zi_OCSP_MSG* msg, std::int32_t wanted) {
    if (wanted <= msg->certCapacity) return 0;
    std::int32_t capacity = msg->certCapacity > 0 ? msg->certCapacity : 4;
    while (capacity < wanted) capacity *= 2;
    void* block = nullptr;
    if (zi_mem_alloc_zero(msg->mem, static_cast<std::uint32_t>(capacity) * sizeof(Z_CERT*), &block) != 0) {
        return Z_ERR_FAILED;
    }
    auto* slots = static_cast<Z_CERT**>(block);
    if (msg->certCount > 0) std::memcpy(slots, msg->certs, static_cast<std::size_t>(msg->certCount) * sizeof(Z_CERT*));
    // Only the array is freed. The certificates it pointed to now belong to the new array.
    zi_mem_free(msg->mem, msg->certs);
    msg->certs = slots;
    msg->certCapacity = capacity;
    return 0;
}

// Borrows the node's bytes, so the result is good only while that node stays unchanged in the
// tree.
Z_DATA dataOf(const Z_ITEM* item) {
    return Z_DATA{static_cast<std::uint32_t>(item->length), item->data};
}

}  // namespace

// Overwrites the message without freeing anything, so it must be new or already released. The
// extension list gets its count node at once, and the certificate array starts with 4 slots. A
// failure returns without undoing the earlier steps.
int zi_ocsp_msg_init(Zi_OCSP_MSG* msg, Z_MEM* mem) {
    *msg = Zi_OCSP_MSG{};
    msg->mem = mem;
    if (zi_node_tree_init(&msg->tree, mem) != 0) return Z_ERR_ALLOC_FAILURE;
    if (zi_node_tree_init(&msg->extensions, mem) != 0) return Z_ERR_ALLOC_FAILURE;
    if (zi_node_tree_add(&msg->extensions, kListGroup, kListCount, 0, nullptr, 0, 0) != 0) return Z_ERR_FAILED;
    return growCerts(msg, 1) == 0 ? 0 : Z_ERR_ALLOC_FAILURE;
}

void zi_ocsp_msg_release(Zi_OCSP_MSG* msg) {
    // Must come before the array is freed, because it walks the slots to free each certificate.
    zi_ocsp_clear_certs(msg);
    zi_mem_free(msg->mem, msg->certs);
    msg->certs = nullptr;
    msg->certCapacity = 0;
    zi_node_tree_free(&msg->tree);
    zi_node_tree_free(&msg->extensions);
}

// Serves requests and responses alike. It reads msg and mem through Z_OCSP_REQ whichever it is
// given, so both types must keep those two fields at the same offsets.
int zi_ocsp_msg_free(void* message) {
    if (message == nullptr) return Z_ERR_NULL_ARG;
    auto* request = static_cast<Z_OCSP_REQ*>(message);
    zi_ocsp_msg_release(&request->msg);
    zi_mem_free(request->mem, request);
    return 0;
}

// Turns every lookup failure into null. The pointer leads into the tree, so don't hold it across a
// replacement or removal of the same node.
Z_ITEM* zi_ocsp_node(Zi_OCSP_MSG* msg, std::int32_t group, std::int32_t id) {
    Z_ITEM* found = nullptr;
    return zi_node_tree_find(&msg->tree, group, id, nullptr, &found, 0) == 0 ? found : nullptr;
}

// Stores a copy of the data, so the caller's buffer may go away afterwards, and replaces a node
// that already has this group and id.
int zi_ocsp_put(Zi_OCSP_MSG* msg, std::int32_t group, std::int32_t id, std::int32_t tag, const void* data,
                std::uint32_t length) {
    // The tree keeps lengths as signed 32-bit numbers; a larger length would turn negative in the
    // cast below.
    if (length > 0x7FFFFFFF) return Z_ERR_BAD_LENGTH;
    return zi_node_tree_add(&msg->tree, group, id, tag, data, static_cast<std::int32_t>(length),
                            ZI_ITEM_COPY | ZI_ITEM_REPLACE);
}

// Keeps a small number without data bytes: the value goes in the node's length field, where
// zi_ocsp_list_count reads it back.
int zi_ocsp_put_value(Zi_OCSP_MSG* msg, std::int32_t group, std::int32_t id, std::int32_t tag, std::int32_t value) {
    return zi_node_tree_add(&msg->tree, group, id, tag, nullptr, value, ZI_ITEM_REPLACE);
}

// A missing count node and a negative count both read as 0, so callers can loop up to the result
// without further checks.
std::int32_t zi_ocsp_list_count(Zi_OCSP_MSG* msg, std::int32_t group, std::int32_t countId) {
    const Z_ITEM* count = zi_ocsp_node(msg, group, countId);
    return count != nullptr && count->length > 0 ? count->length : 0;
}

// Raises the count only; the entry's own nodes are written separately. A list without a count node
// goes from 0 to 1.
int zi_ocsp_list_append(Zi_OCSP_MSG* msg, std::int32_t group, std::int32_t countId) {
    return zi_ocsp_put_value(msg, group, countId, ZI_OCSP_TAG_INTEGER, zi_ocsp_list_count(msg, group, countId) + 1) == 0
               ? 0
               : Z_ERR_FAILED;
}

int zi_ocsp_list_clear(Zi_OCSP_MSG* msg, std::int32_t group, std::int32_t countId) {
    // The count is read before it is reset below, since it tells how many entries have nodes to
    // remove.
    const std::int32_t count = zi_ocsp_list_count(msg, group, countId);
    for (std::int32_t i = 0; i < count; ++i) {
        for (std::int32_t k = 0; k < ZI_OCSP_ENTRY_NODE_COUNT; ++k) {
            // Some entry nodes are optional, so a failed removal is ignored.
            static_cast<void>(zi_node_tree_remove(&msg->tree, ZI_OCSP_ENTRY_NODES, zi_ocsp_entry_base(i) + k));
        }
        static_cast<void>(zi_node_tree_remove(&msg->tree, ZI_OCSP_ENTRY_NODES, zi_ocsp_entry_base(i) + ZI_OCSP_E_HASH_PARAMS));
    }
    return zi_ocsp_put_value(msg, group, countId, ZI_OCSP_TAG_INTEGER, 0) == 0 ? 0 : Z_ERR_FAILED;
}

// Copies the entry's certificate ID and extensions into the tree nodes of position n;
// zi_ocsp_read_cert_id is the reverse. It does not touch the list count.
int zi_ocsp_write_cert_id(Zi_OCSP_MSG* msg, std::int32_t n, Zi_OCSP_ENTRY* entry) {
    if (entry == nullptr) return Z_ERR_BAD_DATA;
    Zi_OCSP_CERT_ID* id = nullptr;
    int rc = zi_ocsp_cert_id_record(entry, &id);
    if (rc != 0) return rc;
    const std::uint8_t* oid = nullptr;
    std::int32_t oidLength = 0;
    // The record holds the hash algorithm as an index, while the message needs its DER object
    // identifier. An algorithm without one cannot be written.
    if (Z_OID_der_from_index(id->hashAlgorithm, &oid, &oidLength) != 0 || oid == nullptr || oidLength <= 0) {
        return Z_ERR_FAILED;
    }
    const std::int32_t b = zi_ocsp_entry_base(n);
    const std::int32_t g = ZI_OCSP_ENTRY_NODES;
    // The chain stops at the first failure, and nodes written before it stay in the tree.
    if (zi_ocsp_put(msg, g, b + ZI_OCSP_E_HASH_ALG, ZI_OCSP_TAG_OID, oid, static_cast<std::uint32_t>(oidLength)) != 0 ||
        zi_ocsp_put(msg, g, b + ZI_OCSP_E_NAME_HASH, ZI_OCSP_TAG_OCTET_STRING, id->issuerNameHash.data,
                    id->issuerNameHash.length) != 0 ||
        zi_ocsp_put(msg, g, b + ZI_OCSP_E_KEY_HASH, ZI_OCSP_TAG_OCTET_STRING, id->issuerKeyHash.data,
                    id->issuerKeyHash.length) != 0 ||
        zi_ocsp_put(msg, g, b + ZI_OCSP_E_SERIAL, ZI_OCSP_TAG_INTEGER, id->serialNumber.data, id->serialNumber.length) != 0) {
        return Z_ERR_FAILED;
    }
    // Parameters left from an earlier entry at this position would otherwise stay beside the new
    // algorithm.
    static_cast<void>(zi_node_tree_remove(&msg->tree, g, b + ZI_OCSP_E_HASH_PARAMS));
    Z_CERT_ITEM extensions{};
    rc = zi_ocsp_single_ext_der(entry, &extensions);
    if (rc != 0) return rc;
    // An entry without extensions must leave no node behind, or an older encoding at this position
    // would go out with the message.
    if (extensions.length == 0) {
        static_cast<void>(zi_node_tree_remove(&msg->tree, g, b + ZI_OCSP_E_EXTENSIONS));
        return 0;
    }
    return zi_ocsp_put(msg, g, b + ZI_OCSP_E_EXTENSIONS, ZI_OCSP_TAG_SEQUENCE, extensions.data, extensions.length) == 0
               ? 0
               : Z_ERR_FAILED;
}

int zi_ocsp_read_cert_id(Zi_OCSP_MSG* msg, std::int32_t n, Zi_OCSP_ENTRY* entry) {
    if (entry == nullptr) return Z_ERR_BAD_DATA;
    const std::int32_t b = zi_ocsp_entry_base(n);
    const Z_ITEM* hash = zi_ocsp_node(msg, ZI_OCSP_ENTRY_NODES, b + ZI_OCSP_E_HASH_ALG);
    const Z_ITEM* nameHash = zi_ocsp_node(msg, ZI_OCSP_ENTRY_NODES, b + ZI_OCSP_E_NAME_HASH);
    const Z_ITEM* keyHash = zi_ocsp_node(msg, ZI_OCSP_ENTRY_NODES, b + ZI_OCSP_E_KEY_HASH);
    const Z_ITEM* serial = zi_ocsp_node(msg, ZI_OCSP_ENTRY_NODES, b + ZI_OCSP_E_SERIAL);
    // All four parts are required and are checked before the entry is changed. The extensions are
    // optional and handled further down.
    if (hash == nullptr || nameHash == nullptr || keyHash == nullptr || serial == nullptr) return Z_ERR_NOT_FOUND;
    Zi_OCSP_CERT_ID record{};
    if (Z_OID_index_from_der(hash->data, hash->length, &record.hashAlgorithm) != 0) return Z_ERR_FAILED;
    // These three fields point into the message tree; no bytes are copied here.
    record.issuerNameHash = dataOf(nameHash);
    record.issuerKeyHash = dataOf(keyHash);
    record.serialNumber = dataOf(serial);
    int rc = zi_ocsp_cert_id_assign(entry, &record);
    if (rc != 0) return rc;
    // The entry's list is replaced, and its encoding made again when it is asked for.
    entry->extensionsChanged = 1;
    const Z_ITEM* extensions = zi_ocsp_node(msg, ZI_OCSP_ENTRY_NODES, b + ZI_OCSP_E_EXTENSIONS);
    // Without an extensions node the entry gets an empty list, so nothing from its earlier content
    // remains.
    if (extensions == nullptr) return emptyList(&entry->singleExtensions, entry->mem) == 0 ? 0 : Z_ERR_ALLOC_FAILURE;
    zi_node_tree_free(&entry->singleExtensions);
    if (zi_node_tree_init(&entry->singleExtensions, entry->mem) != 0) return Z_ERR_ALLOC_FAILURE;
    Z_NODE_TREE* list = &entry->singleExtensions;
    // The list pointer refers to the entry's own tree, so the decoder fills that tree in place.
    rc = zi_node_tree_decode(&list, entry->mem, 1, static_cast<std::uint32_t>(extensions->length), extensions->data,
                             nullptr);
    if (rc == 0 && zi_node_tree_compact(list, 0) != 0) rc = Z_ERR_ALLOC_FAILURE;
    if (rc != 0) return Z_ERR_ALLOC_FAILURE;
    return 0;
}

// ---- certificates ---------------------------------------------------------------------------

int zi_ocsp_add_cert(Zi_OCSP_MSG* msg, std::int32_t group, const Z_OCSP_CERT_RECORD* record) {
    // Adds a copy of the certificate at the front or the end of the list. The caller's certificate
    // is only read and stays the caller's.
    if (record == nullptr || record->certificate == nullptr) return Z_ERR_BAD_DATA;
    if (record->kind != Z_OCSP_CERT_FIRST && record->kind != Z_OCSP_CERT_APPEND) return Z_ERR_BAD_VALUE;
    // Room is made before the copy exists, so neither the append nor the insertion below can fail
    // for want of a slot.
    if (growCerts(msg, msg->certCount + 1) != 0) return Z_ERR_FAILED;
    // The copy: the certificate's DER decoded again in the list's memory.
    std::uint32_t length = 0;
    // With no buffer and length 0 this call only asks for the size; the second call fills the
    // buffer.
    int rc = Z_CERT_to_binary(record->certificate, 0, nullptr, &length);
    if (rc != 0) return rc;
    std::vector<std::uint8_t> der(length);
    rc = Z_CERT_to_binary(record->certificate, length, der.data(), &length);
    Z_CERT_CTX* ctx = nullptr;
    // The copy is decoded under the context of the certificate it came from, while its memory
    // comes from the message.
    if (rc == 0) rc = Z_CERT_get_info(record->certificate, Z_CERT_INFO_CTX, &ctx);
    Z_CERT* copy = nullptr;
    std::uint32_t used = 0;
    if (rc == 0) rc = Z_CERT_from_binary_mem(ctx, msg->mem, 0, kCertificateType, length, der.data(), &used, &copy);
    if (rc != 0) return rc;
    // An append takes the next free index, so no slot or DER node has to move.
    if (record->kind == Z_OCSP_CERT_APPEND) {
        msg->certs[msg->certCount++] = copy;
        return 0;
    }
    // Inserted first: the DER nodes move up one, highest first, to stay beside their slots.
    for (std::int32_t k = msg->certCount - 1; k >= 0; --k) {
        // With two certificates, node 1 goes to 2 and then node 0 goes to 1. The other way round,
        // node 0 would overwrite node 1 before it had moved.
        Z_ITEM* held = zi_ocsp_node(msg, group, ZI_OCSP_CERT_BASE + k);
        // A slot may hold only a decoded certificate that has not been encoded yet, and then there
        // is no node to move.
        if (held == nullptr) continue;
        if (zi_ocsp_put(msg, group, ZI_OCSP_CERT_BASE + k + 1, held->tag, held->data,
                        static_cast<std::uint32_t>(held->length)) != 0) {
            // The copy is not in the list yet, so releasing the message would not free it.
            static_cast<void>(Z_CERT_free(copy));
            return Z_ERR_FAILED;
        }
        static_cast<void>(zi_node_tree_remove(&msg->tree, group, ZI_OCSP_CERT_BASE + k));
    }
    // The ranges overlap, which memmove allows. Afterwards slot k + 1 again matches DER node k +
    // 1.
    std::memmove(msg->certs + 1, msg->certs, static_cast<std::size_t>(msg->certCount) * sizeof(Z_CERT*));
    msg->certs[0] = copy;
    ++msg->certCount;
    return 0;
}

// Frees the decoded certificates and sets the count to 0, but keeps the array for reuse. DER nodes
// in the tree are left as they are.
void zi_ocsp_clear_certs(Zi_OCSP_MSG* msg) {
    for (std::int32_t k = 0; k < msg->certCount; ++k) {
        // A null slot stands for a certificate held only as DER.
        if (msg->certs[k] != nullptr) static_cast<void>(Z_CERT_free(msg->certs[k]));
    }
    msg->certCount = 0;
}

// Adds n null slots for certificates whose DER is in the tree. Each is decoded only when
// zi_ocsp_get_cert asks for it.
int zi_ocsp_reserve_certs(Zi_OCSP_MSG* msg, std::int32_t n) {
    if (n < 0) return Z_ERR_BAD_VALUE;
    if (growCerts(msg, msg->certCount + n) != 0) return Z_ERR_FAILED;
    for (std::int32_t k = 0; k < n; ++k) msg->certs[msg->certCount++] = nullptr;
    return 0;
}

std::int32_t zi_ocsp_get_cert_count(const Zi_OCSP_MSG* msg) { return msg->certCount; }

int zi_ocsp_get_cert(Zi_OCSP_MSG* msg, Z_OCSP_CTX* ctx, std::int32_t group, Z_OCSP_INDEXED* record) {
    if (record == nullptr) return Z_ERR_NULL_ARG;
    if (record->index < 0 || record->index >= msg->certCount) return Z_ERR_NOT_FOUND;
    // A reference to the slot itself, so the decoder below writes the certificate straight into
    // the list and the next request finds it there.
    Z_CERT*& slot = msg->certs[record->index];
    if (slot == nullptr) {
        const Z_ITEM* der = zi_ocsp_node(msg, group, ZI_OCSP_CERT_BASE + record->index);
        if (der == nullptr) return Z_ERR_NOT_FOUND;
        std::uint32_t used = 0;
        const int rc = Z_CERT_from_binary_mem(ctx->certs, msg->mem, 0, kCertificateType,
                                              static_cast<std::uint32_t>(der->length), der->data, &used, &slot);
        if (rc != 0) return rc;
    }
    // The list keeps ownership. zi_ocsp_encode_certs and zi_ocsp_clear_certs free the object, so
    // the pointer must not be used after either.
    record->object = slot;
    return 0;
}

// Turns decoded certificates into DER nodes and empties their slots. If it fails midway,
// certificates already stored are served from their nodes and the others are still held as
// objects, so the list remains readable.
int zi_ocsp_encode_certs(Zi_OCSP_MSG* msg, std::int32_t group, std::int32_t countId) {
    if (zi_ocsp_put_value(msg, group, countId, ZI_OCSP_TAG_INTEGER, msg->certCount) != 0) return Z_ERR_NOT_FOUND;
    for (std::int32_t k = 0; k < msg->certCount; ++k) {
        Z_CERT* held = msg->certs[k];
        // A null slot has no object to encode; its DER is expected in the tree already.
        if (held == nullptr) continue;
        std::uint32_t length = 0;
        int rc = Z_CERT_to_binary(held, 0, nullptr, &length);
        std::vector<std::uint8_t> der(length);
        if (rc == 0) rc = Z_CERT_to_binary(held, length, der.data(), &length);
        if (rc != 0) return rc;
        if (zi_ocsp_put(msg, group, ZI_OCSP_CERT_BASE + k, ZI_OCSP_TAG_SEQUENCE, der.data(), length) != 0) {
            return Z_ERR_NOT_FOUND;
        }
        // Freed only after the DER is stored, so the certificate is at no point without a form the
        // list can return.
        static_cast<void>(Z_CERT_free(held));
        msg->certs[k] = nullptr;
    }
    return 0;
}

// ---- extensions -----------------------------------------------------------------------------

int zi_ocsp_set_extensions_der(Zi_OCSP_MSG* msg, const Z_CERT_ITEM* der) {
    if (der == nullptr || der->type != ZI_OCSP_TAG_SEQUENCE) return Z_ERR_BAD_DATA;
    // Set before any work, so the message's extensions node is rebuilt on the next encode even if
    // this call fails.
    msg->extensionsChanged = 1;
    // Length 0 is the way to clear the list and succeeds. A length without data also empties the
    // list but is reported as Z_ERR_BAD_DATA.
    if (der->length == 0 || der->data == nullptr) {
        if (emptyList(&msg->extensions, msg->mem) != 0) return Z_ERR_ALLOC_FAILURE;
        return der->length == 0 ? 0 : Z_ERR_BAD_DATA;
    }
    zi_node_tree_free(&msg->extensions);
    if (zi_node_tree_init(&msg->extensions, msg->mem) != 0) return Z_ERR_ALLOC_FAILURE;
    Z_NODE_TREE* list = &msg->extensions;
    int rc = zi_node_tree_decode(&list, msg->mem, 1, der->length, der->data, nullptr);
    if (rc != 0) {
        // A failed decode may leave a partial tree, so the list goes back to empty and stays
        // usable.
        static_cast<void>(emptyList(&msg->extensions, msg->mem));
        return rc;
    }
    return zi_node_tree_compact(list, 0) == 0 ? 0 : Z_ERR_ALLOC_FAILURE;
}

// Fills the extension list from a node of the message; a missing node means an empty list.
// Allocation failures keep their code, and other errors become Z_ERR_BAD_DATA.
int zi_ocsp_load_extensions(Zi_OCSP_MSG* msg, std::int32_t group, std::int32_t id) {
    const Z_ITEM* der = zi_ocsp_node(msg, group, id);
    int rc = 0;
    if (der == nullptr) {
        rc = emptyList(&msg->extensions, msg->mem);
    } else {
        const Z_CERT_ITEM record{ZI_OCSP_TAG_SEQUENCE, static_cast<std::uint32_t>(der->length), der->data};
        rc = zi_ocsp_set_extensions_der(msg, &record);
        if (rc != 0 && rc != Z_ERR_ALLOC_FAILURE) rc = Z_ERR_BAD_DATA;
    }
    // The list was just read from the node, so it is not a change. zi_ocsp_encode_extensions then
    // keeps the received bytes instead of encoding them again.
    msg->extensionsChanged = 0;
    return rc;
}

// The change flag is set even if the add fails, which costs at most one needless encoding.
int zi_ocsp_add_extension(Zi_OCSP_MSG* msg, Z_EXT* extension) {
    if (extension == nullptr) return Z_ERR_NULL_ARG;
    msg->extensionsChanged = 1;
    return zi_ext_list_add(&msg->extensions, kCopy, extension);
}

int zi_ocsp_remove_extension(Zi_OCSP_MSG* msg, Z_EXT* extension) {
    if (extension == nullptr) return Z_ERR_NULL_ARG;
    msg->extensionsChanged = 1;
    return zi_ext_list_remove(&msg->extensions, extension);
}

int zi_ocsp_get_extension_count(Zi_OCSP_MSG* msg, std::int32_t* count) {
    return zi_ext_list_count(&msg->extensions, count);
}
// Lookups do not set extensionsChanged, so reading an extension never makes the node be encoded
// again.
int zi_ocsp_get_extension(Zi_OCSP_MSG* msg, Z_EXT* extension) { return zi_ext_list_get(&msg->extensions, kAdopt, extension); }
int zi_ocsp_find_extension(Zi_OCSP_MSG* msg, Z_EXT* extension) { return zi_ext_list_find(&msg->extensions, kAdopt, extension); }

int zi_ocsp_encode_extensions(Zi_OCSP_MSG* msg, std::int32_t group, std::int32_t id) {
    // An unchanged list leaves its node alone, so the encoding already in the tree is kept byte
    // for byte.
    if (msg->extensionsChanged == 0) return 0;
    std::int32_t count = 0;
    int rc = zi_ext_list_count(&msg->extensions, &count);
    if (rc != 0) return rc;
    // An empty list is expressed by having no node, not by an empty SEQUENCE.
    if (count <= 0) {
        static_cast<void>(zi_node_tree_remove(&msg->tree, group, id));
    } else {
        std::uint32_t length = 0;
        rc = zi_ext_list_encode(&msg->extensions, 0, nullptr, &length);
        std::vector<std::uint8_t> der(length);
        if (rc == 0) rc = zi_ext_list_encode(&msg->extensions, length, der.data(), &length);
        if (rc != 0) return rc;
        if (zi_ocsp_put(msg, group, id, ZI_OCSP_TAG_SEQUENCE, der.data(), length) != 0) return Z_ERR_FAILED;
    }
    // Reached only on success; after an error the flag stays set and the next call tries again.
    msg->extensionsChanged = 0;
    return 0;
}

// Encodes pending changes first, so the result matches the current list. No extensions gives
// length 0 and null data rather than an error, which zi_ocsp_set_extensions_der accepts as an
// empty list. The bytes belong to the tree.
int zi_ocsp_get_extensions_der(Zi_OCSP_MSG* msg, std::int32_t group, std::int32_t id, Z_CERT_ITEM* out) {
    if (out == nullptr) return Z_ERR_NULL_ARG;
    const int rc = zi_ocsp_encode_extensions(msg, group, id);
    if (rc != 0) return rc;
    const Z_ITEM* der = zi_ocsp_node(msg, group, id);
    *out = der != nullptr ? Z_CERT_ITEM{ZI_OCSP_TAG_SEQUENCE, static_cast<std::uint32_t>(der->length), der->data}
                          : Z_CERT_ITEM{ZI_OCSP_TAG_SEQUENCE, 0, nullptr};
    return 0;
}

// ---- fields ---------------------------------------------------------------------------------

int zi_ocsp_get_field(Zi_OCSP_MSG* msg, std::int32_t group, std::int32_t id, Z_CERT_ITEM* out) {
    // Returns the node's own bytes without copying. For a node written by zi_ocsp_put_value, the
    // length is the stored number and there is no data.
    if (out == nullptr) return Z_ERR_NULL_ARG;
    const Z_ITEM* item = zi_ocsp_node(msg, group, id);
    if (item == nullptr) return Z_ERR_NOT_FOUND;
    *out = Z_CERT_ITEM{item->tag, static_cast<std::uint32_t>(item->length), item->data};
    return 0;
}

// Clears an optional field: 0 is the one value accepted, and removing a field that is not there
// also succeeds.
int zi_ocsp_remove_field(Zi_OCSP_MSG* msg, std::int32_t group, std::int32_t id, const std::int32_t* value) {
    if (value == nullptr) return Z_ERR_NULL_ARG;
    if (*value != 0) return Z_ERR_BAD_VALUE;
    static_cast<void>(zi_node_tree_remove(&msg->tree, group, id));
    return 0;
}

int zi_ocsp_set_bits_field(Zi_OCSP_MSG* msg, std::int32_t group, std::int32_t id, std::int32_t companion,
                           const Z_OCSP_BITS* bits) {
    if (bits == nullptr) return Z_ERR_NULL_ARG;
    // Empty bits remove the field along with the nodes at companion and companion + 1, so neither
    // is left describing bits that are gone.
    if (bits->length == 0) {
        static_cast<void>(zi_node_tree_remove(&msg->tree, group, id));
        static_cast<void>(zi_node_tree_remove(&msg->tree, group, companion));
        static_cast<void>(zi_node_tree_remove(&msg->tree, group, companion + 1));
        return 0;
    }
    if (bits->data == nullptr) return Z_ERR_BAD_DATA;
    return zi_ocsp_put(msg, group, id, ZI_OCSP_TAG_BIT_STRING, bits->data, bits->length) == 0 ? 0 : Z_ERR_FAILED;
}

int zi_ocsp_get_alg_field(Zi_OCSP_MSG* msg, std::int32_t group, std::int32_t id, std::int32_t* out) {
    if (out == nullptr) return Z_ERR_NULL_ARG;
    const Z_ITEM* oid = zi_ocsp_node(msg, group, id);
    if (oid == nullptr) return Z_ERR_NOT_FOUND;
    return Z_OID_index_from_der(oid->data, oid->length, out);
}

// Reads the signature algorithm, splits it into a pair through the crypto context and returns just
// the digest half.
int zi_ocsp_get_sig_alg(Zi_OCSP_MSG* msg, Z_OCSP_CTX* ctx, std::int32_t group, std::int32_t id, std::int32_t* out) {
    std::int32_t algorithm = 0;
    int rc = zi_ocsp_get_alg_field(msg, group, id, &algorithm);
    if (rc != 0) return rc;
    std::int32_t digest = 0;
    std::int32_t other = 0;
    rc = Z_CR_CTX_alg_to_pair(ctx->crypto, algorithm, &digest, &other);
    if (rc != 0) return rc;
    *out = digest;
    return 0;
}

int zi_ocsp_set_nonce(Zi_OCSP_MSG* msg, Z_OCSP_CTX* ctx, const Z_DATA* nonce) {
    if (nonce == nullptr) return Z_ERR_NULL_ARG;
    // Owns the extension on every path out, including the early returns; the list is asked to take
    // a copy.
    ZEL::UniquePtr<Z_EXT> extension;
    int rc = Z_EXT_new(ctx->lib, msg->mem, 0, extension.out());
    if (rc == 0) rc = zi_ext_set_id(extension.get(), kNonceKind);
    if (rc != 0) return rc;
    // An empty nonce means no nonce: the extension is removed, and finding none to remove counts
    // as success.
    if (nonce->length == 0) {
        rc = zi_ocsp_remove_extension(msg, extension.get());
        return rc == Z_ERR_NOT_FOUND ? 0 : rc;
    }
    if (nonce->data == nullptr) return Z_ERR_BAD_DATA;
    // The field setter takes a pointer to non-const, so it gets a local copy of the descriptor;
    // the nonce bytes are not duplicated here.
    Z_DATA value = *nonce;
    rc = zi_ext_set_field(extension.get(), ZI_EXT_FIELD_VALUE, kCopy, &value);
    if (rc != 0) return rc;
    return zi_ocsp_add_extension(msg, extension.get());
}

int zi_ocsp_get_nonce(Zi_OCSP_MSG* msg, Z_OCSP_CTX*, Z_DATA* out) {
    if (out == nullptr) return Z_ERR_NULL_ARG;
    Z_EXT extension{};
    // Marks the stack object as having no kind before zi_ext_set_id gives it the one to search
    // for.
    extension.kind = ZI_EXT_KIND_NONE;
    int rc = zi_ext_set_id(&extension, kNonceKind);
    if (rc == 0) rc = zi_ocsp_find_extension(msg, &extension);
    if (rc == 0) rc = zi_ext_get_value(&extension, out);
    return rc;
}

// ---- signatures -----------------------------------------------------------------------------

int zi_ocsp_sign_bytes(Z_OCSP_CTX* ctx, Z_MEM* mem, Z_PKEY* key, std::int32_t algorithm, const std::uint8_t* tbs,
                       std::uint32_t tbsLength, bool padToKey, std::uint8_t** signature, std::uint32_t* length) {
    // Signs the bytes into a buffer allocated from mem. On success the caller owns it and frees it
    // through the same memory context; on failure both outputs are left unset.
    if (key == nullptr) return Z_ERR_NULL_ARG;
    ZEL::UniquePtr<Z_CR> signer;
    if (Z_CR_new_mem(ctx->crypto, mem, Z_CR_KIND_SIGNATURE, algorithm, kSignFlags, signer.out()) != 0) {
        return Z_ERR_BAD_VALUE;
    }
    if (Z_CR_sign_init(signer.get(), key) != 0) return Z_ERR_FAILED;
    std::int32_t bits = 0;
    // The key's info value is preferred; the general bit count is used if that query fails or
    // gives nothing positive.
    if (Z_PKEY_get_info(key, kKeyBitsInfo, &bits) != 0 || bits <= 0) bits = Z_PKEY_get_num_bits(key);
    if (bits <= 0) return Z_ERR_BAD_DATA;
    // Rounds up to whole octets: 2048 bits give 256, and 521 bits give 66.
    const std::uint32_t size = (static_cast<std::uint32_t>(bits) + 7) / 8;
    // The slack comes to 73 octets, so a 2048-bit key gets a buffer of 329 and a 256-bit one gets
    // 105.
    const std::uint32_t room = size + kDsaDerSlack;
    void* block = nullptr;
    int rc = zi_mem_alloc_zero(mem, room, &block);
    if (rc != 0) return rc;
    auto* out = static_cast<std::uint8_t*>(block);
    // Passed in as the buffer's capacity and returned as the signature's length.
    std::uint32_t produced = room;
    rc = Z_CR_sign(signer.get(), tbs, tbsLength, out, &produced);
    if (rc != 0) {
        zi_mem_free(mem, block);
        return rc;
    }
    // Right-aligns a short signature to the key's size. With 254 octets for a 256-octet key, the
    // bytes move up by 2 and two leading zeros fill the gap. The move must come before the fill,
    // or the first octets would be lost.
    if (padToKey && produced < size) {
        std::memmove(out + (size - produced), out, produced);
        std::memset(out, 0, size - produced);
        produced = size;
    }
    *signature = out;
    *length = produced;
    return 0;
}

// The answer is in *valid, not in the return code: a verifier that cannot be created or started
// also returns 0, with *valid set to 0. Only a null key is an error, and then *valid is not
// written.
int zi_ocsp_verify_bytes(Z_OCSP_CTX* ctx, Z_MEM* mem, Z_PKEY* key, std::int32_t algorithm, const Z_ITEM* tbs,
                         const Z_ITEM* signature, std::int32_t* valid) {
    if (key == nullptr) return Z_ERR_NULL_ARG;
    ZEL::UniquePtr<Z_CR> verifier;
    int rc = Z_CR_new_mem(ctx->crypto, mem, Z_CR_KIND_SIGNATURE, algorithm, kVerifyFlags, verifier.out());
    if (rc == 0) rc = Z_CR_verify_init(verifier.get(), key);
    // Starts as a failure, so an outcome that was never filled in cannot count as a valid
    // signature.
    std::int32_t outcome = Z_ERR_FAILED;
    if (rc == 0) {
        rc = Z_CR_verify(verifier.get(), tbs->data, static_cast<std::uint32_t>(tbs->length), signature->data,
                         static_cast<std::uint32_t>(signature->length), &outcome);
    }
    *valid = rc == 0 && outcome == 0 ? 1 : 0;
    return 0;
}
