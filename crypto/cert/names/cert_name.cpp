// The name object and its entries: making, copying and freeing them, the DER form (methods 10
// and 11), inserting and removing entries (method 27) and the 32-bit name hashes.

#include "cert_name.h"

#include "cert_name_programs.h"
#include "z_alg.h"
#include "z_cr.h"
#include "z_err.h"

#include <cstring>

namespace {

constexpr std::int32_t kSoftwareOnly = 0x8000;  // digest objects kept to software items
// Capacity of the stack buffer that nameHash gives the digest call; SHA-1 writes 20 octets and MD5
// 16, so both fit.
constexpr std::uint32_t kLongestDigest = 64;

[[nodiscard]] int nameFree(void* raw);
[[nodiscard]] int nameDuplicate(Z_CERT_NAME* name, Z_MEM* mem, std::int32_t share, Z_CERT_NAME** out);
[[nodiscard]] int nameControl(void* raw, std::int32_t command);
[[nodiscard]] int nameGetInfo(void* raw, std::int32_t id, void* out);
[[nodiscard]] int nameSetInfo(void* raw, std::int32_t id, void* value);
[[nodiscard]] int nameCount(Z_CERT_NAME* name, std::int32_t* out);
[[nodiscard]] int nameEntry(Z_CERT_NAME* name, std::int32_t index, Z_CERT_NAME_ENTRY** out);
[[nodiscard]] int nameNewEntry(Z_CERT_NAME* name, Z_MEM* mem, Z_CERT_NAME_ENTRY** out);
[[nodiscard]] int entryFree(void* raw);
[[nodiscard]] int entryGetInfo(Z_CERT_NAME_ENTRY* entry, std::int32_t id, void* out);
[[nodiscard]] int entrySetInfo(Z_CERT_NAME_ENTRY* entry, std::int32_t id, const Z_CERT_ITEM* value);

constexpr ZI_CERT_NAME_METHOD kNameTable = {ZI_METHOD_HEADER_V1, nameFree,  nameDuplicate, nameControl, nameGetInfo,
                                            nameSetInfo,         nameCount, nameEntry,     nameNewEntry};
constexpr ZI_CERT_NAME_ENTRY_METHOD kEntryTable = {ZI_METHOD_HEADER_V1, entryFree, entryGetInfo, entrySetInfo};

// Gives back one context reference. The free functions read ctx out of the object first, because
// its block is already gone when this runs.
void dropContext(Z_CERT_CTX* ctx) {
    if (ctx != nullptr) static_cast<void>(Z_CERT_CTX_free(ctx));
}

// Takes one context reference, with the count changed through the context's lock set. Each name
// and each entry holds its own, paired with dropContext when it is freed.
void holdContext(Z_CERT_CTX* ctx) { zi_lockset_add(ctx->locks, ZI_LOCK_CERT_REFS, &ctx->references, 1); }

[[nodiscard]] int nameFree(void* raw) {
    auto* name = static_cast<Z_CERT_NAME*>(raw);
    if (name == nullptr) return 0;
    // The tree goes before the block that points to it, and the context reference goes last:
    // name->mem may be the context's own memory object (see makeName), which must still be there
    // to take the block back.
    zi_node_tree_free(name->entries);
    Z_CERT_CTX* ctx = name->ctx;
    zi_mem_free(name->mem, name);
    dropContext(ctx);
    return 0;
}

// The method table is a parameter so that a duplicate keeps the table of its source, while a new
// name gets the one found through the context.
[[nodiscard]] int makeName(Z_CERT_CTX* ctx, Z_MEM* mem, const ZI_CERT_NAME_METHOD* table, Z_CERT_NAME** out) {
    if (mem == nullptr) mem = ctx->mem;
    void* block = nullptr;
    // The block is zeroed, so a new name starts with flags 0, that is, not modified.
    int rc = zi_mem_alloc_zero(mem, sizeof(Z_CERT_NAME), &block);
    if (rc != 0) return rc;
    auto* name = static_cast<Z_CERT_NAME*>(block);
    name->method = table;
    name->mem = mem;
    name->entries = zi_node_tree_new(mem);
    if (name->entries == nullptr) {
        // The context reference is not taken yet at this point, so the block is all there is to
        // undo; calling nameFree here would drop a reference that was never added.
        zi_mem_free(mem, name);
        return Z_ERR_ALLOC_FAILURE;
    }
    holdContext(ctx);
    name->ctx = ctx;
    *out = name;
    return 0;
}

[[nodiscard]] int nameDuplicate(Z_CERT_NAME* name, Z_MEM* mem, std::int32_t share, Z_CERT_NAME** out) {
    if (name == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    Z_CERT_NAME* copy = nullptr;
    int rc = makeName(name->ctx, mem != nullptr ? mem : name->mem, name->method, &copy);
    if (rc != 0) return rc;
    // Only a share of exactly 1 leaves out ZI_ITEM_COPY; any other value, 0 and 2 included, asks
    // for the bytes to be copied.
    if (zi_node_tree_copy(copy->entries, name->entries, copy->mem, share == 1 ? 0 : ZI_ITEM_COPY) == nullptr) {
        static_cast<void>(nameFree(copy));
        return Z_ERR_ALLOC_FAILURE;
    }
    // The modified mark travels with the copy, so a copy of an edited name still counts as edited.
    copy->flags = name->flags;
    *out = copy;
    return 0;
}

// Names have no control commands: any command on a non-null name is refused with Z_ERR_BAD_TYPE.
[[nodiscard]] int nameControl(void* raw, std::int32_t) { return raw == nullptr ? Z_ERR_NULL_ARG : Z_ERR_BAD_TYPE; }

[[nodiscard]] int nameCount(Z_CERT_NAME* name, std::int32_t* out) {
    if (name == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    *out = zi_cert_name_count(name);
    return 0;
}

[[nodiscard]] int makeEntry(Z_CERT_CTX* ctx, Z_MEM* mem, Z_CERT_NAME_ENTRY** out) {
    void* block = nullptr;
    int rc = zi_mem_alloc_zero(mem, sizeof(Z_CERT_NAME_ENTRY), &block);
    if (rc != 0) return Z_ERR_ALLOC_FAILURE;
    auto* entry = static_cast<Z_CERT_NAME_ENTRY*>(block);
    entry->method = &kEntryTable;
    entry->mem = mem;
    // setItem passes no memory object along, so both items are given the entry's memory before
    // anything is stored in them.
    entry->type.mem = mem;
    entry->value.mem = mem;
    holdContext(ctx);
    entry->ctx = ctx;
    *out = entry;
    return 0;
}

[[nodiscard]] int nameNewEntry(Z_CERT_NAME* name, Z_MEM* mem, Z_CERT_NAME_ENTRY** out) {
    if (name == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    return makeEntry(name->ctx, mem != nullptr ? mem : name->mem, out);
}

// Stores a copy of the bytes, so the caller's buffer may go afterwards. The tag is written
// separately, and only once the copy has succeeded.
[[nodiscard]] int setItem(Z_ITEM* item, std::int32_t tag, const std::uint8_t* data, std::int32_t length) {
    int rc = zi_item_set(item, 0, 0, data, length, ZI_ITEM_COPY);
    if (rc != 0) return rc;
    item->tag = tag;
    return 0;
}

// Builds a separate entry from the three nodes at the index; the caller owns it and frees it, and
// later edits to it do not reach the name. Index 2, for example, reads nodes 22, 23 and 24.
[[nodiscard]] int nameEntry(Z_CERT_NAME* name, std::int32_t index, Z_CERT_NAME_ENTRY** out) {
    if (name == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    const Z_ITEM* type = zi_cert_name_node(name, zi_name_type_id(index));
    // A negative index has to be refused whatever the lookup found, because its ids fall below the
    // entries: index -1 gives 13, 14 and 15, and the last two are the DER and the count.
    if (index < 0 || type == nullptr) return Z_ERR_NOT_FOUND;
    const Z_ITEM* value = zi_cert_name_node(name, zi_name_value_id(index));
    const Z_ITEM* rdn = zi_cert_name_node(name, zi_name_rdn_id(index));
    // A type node without its value or RDN node means a damaged tree, not an index past the end,
    // hence a different error from the one above.
    if (value == nullptr || rdn == nullptr) return Z_ERR_FAILED;
    Z_CERT_NAME_ENTRY* entry = nullptr;
    int rc = makeEntry(name->ctx, name->mem, &entry);
    if (rc != 0) return rc;
    rc = setItem(&entry->type, type->tag, type->data, type->length);
    if (rc == 0) rc = setItem(&entry->value, value->tag, value->data, value->length);
    if (rc != 0) {
        static_cast<void>(entryFree(entry));
        return Z_ERR_ALLOC_FAILURE;
    }
    // An RDN number is kept in the length field of its node, not in the node's data.
    entry->rdn = rdn->length;
    *out = entry;
    return 0;
}

[[nodiscard]] int entryFree(void* raw) {
    auto* entry = static_cast<Z_CERT_NAME_ENTRY*>(raw);
    if (entry == nullptr) return 0;
    zi_item_free(&entry->type);
    zi_item_free(&entry->value);
    Z_CERT_CTX* ctx = entry->ctx;
    zi_mem_free(entry->mem, entry);
    dropContext(ctx);
    return 0;
}

// For the type and the value the answer points into the entry without copying, so it holds only
// until that item is set again or the entry is freed.
[[nodiscard]] int entryGetInfo(Z_CERT_NAME_ENTRY* entry, std::int32_t id, void* out) {
    if (entry == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    const Z_ITEM* item = id == ZI_NAME_ENTRY_TYPE ? &entry->type : id == ZI_NAME_ENTRY_VALUE ? &entry->value : nullptr;
    // This id is handled before the null test below, since it selects no item either and would
    // otherwise be refused as unknown.
    if (id == ZI_NAME_ENTRY_MEM) {
        *static_cast<Z_MEM**>(out) = entry->mem;
        return 0;
    }
    if (item == nullptr) return Z_ERR_BAD_VALUE;
    *static_cast<Z_CERT_ITEM*>(out) = Z_CERT_ITEM{item->tag, static_cast<std::uint32_t>(item->length), item->data};
    return 0;
}

[[nodiscard]] int entrySetInfo(Z_CERT_NAME_ENTRY* entry, std::int32_t id, const Z_CERT_ITEM* value) {
    if (entry == nullptr || value == nullptr) return Z_ERR_NULL_ARG;
    Z_ITEM* item = id == ZI_NAME_ENTRY_TYPE ? &entry->type : id == ZI_NAME_ENTRY_VALUE ? &entry->value : nullptr;
    if (item == nullptr) return Z_ERR_BAD_VALUE;
    // Items keep a signed 32-bit length; 0x80000000 would turn negative in the cast below.
    if (value->length > 0x7FFFFFFF) return Z_ERR_BAD_LENGTH;
    return setItem(item, value->type, value->data, static_cast<std::int32_t>(value->length));
}

// The 32-bit hash of the name's DER: the digest's first four octets, least significant first.
[[nodiscard]] int nameHash(Z_CERT_NAME* name, std::int32_t algorithm, std::uint32_t* out) {
    Z_CR_CTX* crypto = name->ctx->crCtx;
    if (crypto == nullptr) return Z_ERR_FAILED;
    std::uint32_t length = 0;
    // The first call only measures, the second writes. If the name had no kept DER, the second
    // call also stores it in the tree, so asking for a hash can change the name's nodes.
    int rc = zi_cert_name_to_der(name, 0, nullptr, &length);
    if (rc != 0) return rc;
    void* block = nullptr;
    rc = zi_mem_alloc(name->mem, length == 0 ? 1 : length, &block);
    if (rc != 0) return rc;
    auto* der = static_cast<std::uint8_t*>(block);
    rc = zi_cert_name_to_der(name, length, der, &length);
    Z_CR* digest = nullptr;
    if (rc == 0) rc = Z_CR_new_mem(crypto, name->mem, Z_CR_KIND_DIGEST, algorithm, kSoftwareOnly, &digest);
    std::uint8_t value[kLongestDigest];
    std::uint32_t valueLength = sizeof value;
    if (rc == 0) rc = Z_CR_digest_init(digest);
    if (rc == 0) rc = Z_CR_digest(digest, der, length, value, &valueLength);
    static_cast<void>(Z_CR_free(digest));
    zi_mem_free(name->mem, block);
    if (rc != 0) return rc;
    // Four octets are read below, so a shorter digest is refused. Octets 01 02 03 04 at the start
    // of the digest give 0x04030201.
    if (valueLength < 4) return Z_ERR_FAILED;
    *out = static_cast<std::uint32_t>(value[0]) | (static_cast<std::uint32_t>(value[1]) << 8) |
           (static_cast<std::uint32_t>(value[2]) << 16) | (static_cast<std::uint32_t>(value[3]) << 24);
    return 0;
}

// The id decides what out must point to, and nothing checks it. The context and the memory object
// are handed out without adding a reference, while an entry is a new object that the caller frees.
[[nodiscard]] int nameGetInfo(void* raw, std::int32_t id, void* out) {
    auto* name = static_cast<Z_CERT_NAME*>(raw);
    if (name == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    switch (id) {
    case ZI_NAME_INFO_TYPE: *static_cast<std::int32_t*>(out) = name->ctx->type; return 0;
    case ZI_NAME_INFO_CTX: *static_cast<Z_CERT_CTX**>(out) = name->ctx; return 0;
    case ZI_NAME_INFO_COUNT: return nameCount(name, static_cast<std::int32_t*>(out));
    case ZI_NAME_INFO_ENTRY: {
        // This argument works both ways: the index is read from it and the new entry is written
        // into it.
        auto* at = static_cast<ZI_NAME_ENTRY_AT*>(out);
        return nameEntry(name, at->index, &at->entry);
    }
    case ZI_NAME_INFO_HASH_SHA1:
    case ZI_NAME_INFO_HASH_SHA1_ALT: return nameHash(name, Z_ALG_SHA1, static_cast<std::uint32_t*>(out));
    case ZI_NAME_INFO_HASH_MD5: return nameHash(name, Z_ALG_MD5, static_cast<std::uint32_t*>(out));
    case ZI_NAME_INFO_MEM: *static_cast<Z_MEM**>(out) = name->mem; return 0;
    default: return Z_ERR_BAD_VALUE;
    }
}

[[nodiscard]] int nameSetInfo(void* raw, std::int32_t id, void* value) {
    auto* name = static_cast<Z_CERT_NAME*>(raw);
    if (name == nullptr || value == nullptr) return Z_ERR_NULL_ARG;
    if (id != ZI_NAME_INFO_ENTRY) return Z_ERR_BAD_VALUE;
    auto* at = static_cast<ZI_NAME_ENTRY_AT*>(value);
    // One id serves both edits: an entry in the argument is inserted at the index, and a null
    // entry removes the one already there.
    return at->entry != nullptr ? zi_cert_name_insert(name, at->index, at->entry)
                                : zi_cert_name_remove(name, at->index);
}

[[nodiscard]] int putNode(Z_CERT_NAME* name, std::int32_t id, std::int32_t tag, const std::uint8_t* data,
                          std::uint32_t length, std::int32_t copy) {
    return zi_cert_put(name->entries, ZI_NAME_NODES, id, tag, data, length, copy);
}

// Moves entry `from`'s three nodes to position `to`.
[[nodiscard]] int moveEntry(Z_CERT_NAME* name, std::int32_t from, std::int32_t to, std::int32_t rdnShift) {
    // Only the ids change and no bytes are moved: going from 1 to 2 turns nodes 19, 20 and 21 into
    // 22, 23 and 24. The target ids must be unused by then, which is why the callers choose the
    // order of their moves.
    for (std::int32_t part = 0; part < 3; ++part) {
        Z_ITEM* item = zi_cert_name_node(name, zi_name_type_id(from) + part);
        if (item == nullptr) return Z_ERR_FAILED;
        item->id = zi_name_type_id(to) + part;
        if (part == 2) item->length += rdnShift;
    }
    return 0;
}

}  // namespace

const ZI_CERT_NAME_METHOD* zi_cert_name_table() { return &kNameTable; }
const ZI_CERT_NAME_ENTRY_METHOD* zi_cert_name_entry_table() { return &kEntryTable; }

Z_ITEM* zi_cert_name_node(const Z_CERT_NAME* name, std::int32_t id) {
    Z_ITEM* item = nullptr;
    // Every lookup failure ends as null, so callers cannot tell an absent node from another error.
    if (name == nullptr || zi_node_tree_find(name->entries, ZI_NAME_NODES, id, nullptr, &item, 0) != 0) return nullptr;
    return item;
}

std::int32_t zi_cert_name_count(const Z_CERT_NAME* name) {
    const Z_ITEM* count = zi_cert_name_node(name, ZI_NAME_COUNT);
    // The count sits in the node's length field. A new name has no such node yet and counts as
    // zero entries.
    return count != nullptr ? count->length : 0;
}

int zi_cert_name_new(Z_CERT_CTX* ctx, Z_MEM* mem, void** out) {
    if (ctx == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    const void* table = nullptr;
    // The table is looked up through the context instead of using kNameTable directly, so the name
    // carries whichever one the context answers with.
    int rc = zi_cert_ctx_get_method(ctx, ZI_CERT_M_NAME_TABLE, Z_CERT_TYPE_NONE, &table);
    if (rc != 0) return rc;
    Z_CERT_NAME* name = nullptr;
    rc = makeName(ctx, mem, static_cast<const ZI_CERT_NAME_METHOD*>(table), &name);
    if (rc != 0) return rc;
    *out = name;
    return 0;
}

int zi_cert_name_from_der(Z_CERT_CTX* ctx, Z_MEM* mem, std::int32_t flags, std::uint32_t length,
                          const std::uint8_t* der, std::uint32_t* consumed, Z_CERT_NAME** out) {
    if (ctx == nullptr || der == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    void* made = nullptr;
    int rc = ctx->method->newName(ctx, mem, &made);
    if (rc != 0) return rc;
    auto* name = static_cast<Z_CERT_NAME*>(made);
    // The entries refer into the caller's bytes; unless the caller keeps them (flags 1), the
    // packing below copies every one of them, the DER with them, into the tree's own block.
    std::uint32_t used = 0;
    rc = zi_cert_tmpl_decode_name(name->entries, der, length, &used);
    // Input the parser or the program refuses is malformed DER, as the name methods answer.
    if (rc == Z_ERR_FAILED || rc == Z_ERR_NOT_FOUND) rc = Z_ERR_BAD_DATA;
    // Only the octets the decoder used are kept, so bytes after the name are not part of its DER.
    // The node is added before the packing so that it is packed too; without that it would still
    // point into the caller's buffer.
    if (rc == 0) rc = putNode(name, ZI_NAME_DER, ZI_TAG_SEQUENCE, der, used, 0);
    if (rc == 0 && flags != 1 && zi_node_tree_compact(name->entries, 0) != 0) rc = Z_ERR_FAILED;
    if (rc != 0) {
        static_cast<void>(nameFree(name));
        return rc;
    }
    if (consumed != nullptr) *consumed = used;
    *out = name;
    return 0;
}

int zi_cert_name_to_der(Z_CERT_NAME* name, std::uint32_t size, std::uint8_t* buffer, std::uint32_t* length) {
    if (name == nullptr || length == nullptr) return Z_ERR_NULL_ARG;
    // A kept DER is given back octet for octet, so a decoded name that was not edited returns
    // exactly what was read.
    const Z_ITEM* kept = zi_cert_name_node(name, ZI_NAME_DER);
    if (kept != nullptr) {
        *length = static_cast<std::uint32_t>(kept->length);
        if (buffer == nullptr) return 0;
        // The needed length is already stored here, so a caller whose buffer is too small knows
        // what size to come back with.
        if (size < *length) return Z_ERR_BUFFER_TOO_SMALL;
        std::memcpy(buffer, kept->data, *length);
        return 0;
    }
    int rc = zi_cert_tmpl_encode_name(name->entries, buffer, length, size);
    if (rc != 0 || buffer == nullptr) return rc;
    // The fresh encoding is copied into the tree, and later calls take the short path above until
    // an edit removes it. A measuring call returns before this and keeps nothing.
    return putNode(name, ZI_NAME_DER, ZI_TAG_SEQUENCE, buffer, *length, ZI_ITEM_COPY);
}

int zi_cert_name_insert(Z_CERT_NAME* name, std::int32_t index, Z_CERT_NAME_ENTRY* entry) {
    if (name == nullptr || entry == nullptr) return Z_ERR_NULL_ARG;
    const std::int32_t count = zi_cert_name_count(name);
    // An index equal to the count is allowed and appends.
    if (index < 0 || index > count) return Z_ERR_BAD_VALUE;
    // The moved entries keep their own RDNs, each one further on, so the new entry never
    // joins the RDN of the one it displaced.
    for (std::int32_t i = count - 1; i >= index; --i) {
        // The last entry moves first so that each target is free. With two entries and index 0,
        // entry 1 goes to 2 and then entry 0 to 1; the other way round, entry 0 would land on ids
        // still in use.
        if (moveEntry(name, i, i + 1, 1) != 0) return Z_ERR_FAILED;
    }
    int rc = putNode(name, zi_name_type_id(index), ZI_TAG_OID, entry->type.data,
                     static_cast<std::uint32_t>(entry->type.length), ZI_ITEM_COPY);
    if (rc == 0) {
        rc = putNode(name, zi_name_value_id(index), entry->value.tag, entry->value.data,
                     static_cast<std::uint32_t>(entry->value.length), ZI_ITEM_COPY);
    }
    if (rc == 0) rc = zi_cert_put_int(name->entries, ZI_NAME_NODES, zi_name_rdn_id(index), 0, index);
    if (rc != 0) return rc == Z_ERR_ALLOC_FAILURE ? rc : Z_ERR_FAILED;
    // The kept DER no longer matches the entries and must go, or zi_cert_name_to_der would return
    // the old name. The result is ignored because there may be no such node.
    static_cast<void>(zi_node_tree_remove(name->entries, ZI_NAME_NODES, ZI_NAME_DER));
    // zi_cert_write_names looks at this mark to decide whether a certificate's cached name has to
    // be written back.
    name->flags |= ZI_NAME_MODIFIED;
    return zi_cert_put_int(name->entries, ZI_NAME_NODES, ZI_NAME_COUNT, 0, count + 1);
}

int zi_cert_name_remove(Z_CERT_NAME* name, std::int32_t index) {
    if (name == nullptr) return Z_ERR_NULL_ARG;
    // A name that never had a count node fails here, which sets it apart from an index out of
    // range.
    if (zi_cert_name_node(name, ZI_NAME_COUNT) == nullptr) return Z_ERR_FAILED;
    const std::int32_t count = zi_cert_name_count(name);
    if (index < 0 || index >= count) return Z_ERR_BAD_VALUE;
    static_cast<void>(zi_node_tree_remove(name->entries, ZI_NAME_NODES, ZI_NAME_DER));
    for (std::int32_t part = 0; part < 3; ++part) {
        // The three ids are freed first, because the next entry is renamed to them.
        static_cast<void>(zi_node_tree_remove(name->entries, ZI_NAME_NODES, zi_name_type_id(index) + part));
    }
    for (std::int32_t i = index + 1; i < count; ++i) {
        // Here the lowest entry moves first, each into the place just vacated. RDN numbers stay as
        // they were, so removing the middle one of 0, 1, 2 leaves 0 and 2.
        if (moveEntry(name, i, i - 1, 0) != 0) return Z_ERR_FAILED;
    }
    name->flags |= ZI_NAME_MODIFIED;
    return zi_cert_put_int(name->entries, ZI_NAME_NODES, ZI_NAME_COUNT, 0, count - 1);
}

int zi_cert_name_over(Z_CERT_CTX* ctx, Z_MEM* mem, const Z_ITEM* field, Z_CERT_NAME** out) {
    if (field == nullptr) return Z_ERR_NOT_FOUND;
    std::uint32_t consumed = 0;
    // Flags 1 leaves the name pointing into the field's bytes, so these must outlive it. The
    // consumed length is dropped, so bytes after the name in the field go unnoticed.
    return zi_cert_name_from_der(ctx, mem, 1, static_cast<std::uint32_t>(field->length), field->data, &consumed, out);
}
