// The secret-key module (resource 800/1): raw key bytes for symmetric algorithms and MACs,
// further byte strings by id, a filter pair for implementation lookups and a companion
// object. Key bytes are wiped on every replacement and on free.

#include "base/object_model.h"
#include "keys/keys_items.h"
#include "dispatch/providers.h"
#include "base/status.h"
#include "lookup/lib_ctx_internal.h"
#include "keys/key_internal.h"

#include <cstdint>
#include <cstring>

namespace {

// All items of a key share this one class, so the id alone tells them apart.
constexpr std::int32_t kItemClass = 1;
constexpr std::int32_t kItemTag = 256;  // a byte string
// Items are copies of the caller's bytes, wiped when they go, replacing an item of the same id.
constexpr std::int32_t kItemFlags = ZI_ITEM_COPY | ZI_ITEM_MARK_WIPE | ZI_ITEM_REPLACE;

// Declared ahead because the method table below needs their addresses, and keyNew calls keySetInfo
// and keyFree.
[[nodiscard]] int keyNew(Z_LIB_CTX* lib, const Z_RES_ITEM* item, Z_MEM* mem, std::uint32_t flags, const Z_DATA* bytes,
                         Z_SKEY** out);
[[nodiscard]] int keyFree(Z_SKEY* key);
[[nodiscard]] int keyGetInfo(Z_SKEY* key, std::int32_t id, void* out);
[[nodiscard]] int keySetInfo(Z_SKEY* key, std::int32_t id, void* value);
[[nodiscard]] int keyDuplicate(Z_SKEY* key, Z_MEM* mem, Z_SKEY** out);

// The initialisers are positional, so their order must follow the fields of Z_SKEY_METHOD.
constexpr Z_SKEY_METHOD kMethod = {ZI_METHOD_HEADER_V1, keyNew, keyFree, keyGetInfo, keySetInfo, keyDuplicate};

constexpr Z_RES_ITEM kModuleItem = {ZI_RES_SKEY, 1, 0, &ZI_PROVIDER_DEFAULT, zi_res_get_plain, nullptr, &kMethod};

// Wipes over key->length, so the length must still match the buffer when this runs. Afterwards the
// key is in the state of one that never had bytes, and a second call does nothing.
void dropBytes(Z_SKEY* key) {
    if (key->bytes != nullptr) zi_mem_free_wipe(key->mem, key->bytes, key->length);
    key->bytes = nullptr;
    key->length = 0;
}

// Copies first and drops the old bytes only once the copy exists. A failed copy therefore leaves
// the key unchanged, and the input may even point into the key's own buffer. Length 0 with a
// non-null data pointer is accepted and leaves key->bytes null, which keyGetInfo reports as not
// found.
[[nodiscard]] int setBytes(Z_SKEY* key, const Z_DATA* bytes) {
    if (bytes == nullptr || bytes->data == nullptr) return Z_ERR_BAD_VALUE;
    void* copy = nullptr;
    if (bytes->length != 0) {
        int rc = zi_mem_dup(key->mem, bytes->data, bytes->length, &copy);
        if (rc != 0) return rc;
    }
    dropBytes(key);
    key->bytes = static_cast<std::uint8_t*>(copy);
    key->length = bytes->length;
    return 0;
}

// Builds the key in a zeroed block and runs each step only while rc is 0. *out is written only on
// success. With null bytes the key starts without any, and they can be set later through
// keySetInfo.
[[nodiscard]] int keyNew(Z_LIB_CTX* lib, const Z_RES_ITEM* item, Z_MEM* mem, std::uint32_t flags, const Z_DATA* bytes,
                         Z_SKEY** out) {
    if (lib == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    int rc = zi_lib_ctx_default_mem(lib, &mem);
    if (rc != 0) return rc;
    // A key created without a resource item falls back to this module's own table.
    const Z_SKEY_METHOD* table = &kMethod;
    if (item != nullptr) {
        rc = Z_RES_ITEM_get_data(item, &table);
        if (rc != 0) return rc;
    }
    void* block = nullptr;
    rc = zi_mem_alloc_zero(mem, sizeof(Z_SKEY), &block);
    if (rc != 0) return rc;
    auto* key = static_cast<Z_SKEY*>(block);
    // Z_SKEY_free and the other public calls dispatch through this pointer, so it must be set
    // before the key is handed out.
    key->method = table;
    key->flags = flags;
    key->mem = mem;
    key->items = zi_node_tree_new(mem);
    if (key->items == nullptr) rc = Z_ERR_ALLOC_FAILURE;
    if (rc == 0) rc = Z_LIB_CTX_get_shared(lib, &key->libCtx);
    if (rc == 0 && bytes != nullptr) rc = keySetInfo(key, Z_SKEY_INFO_BYTES, const_cast<Z_DATA*>(bytes));
    // The block was zeroed, so keyFree can tell which of the companion and the bytes were ever
    // set.
    if (rc != 0) {
        static_cast<void>(keyFree(key));  // cleanup: the failure reported is rc
        return rc;
    }
    *out = key;
    return 0;
}

[[nodiscard]] int keyFree(Z_SKEY* key) {
    if (key->companion != nullptr) zi_cb_obj_release(key->companion);
    zi_node_tree_free(key->items);
    dropBytes(key);
    // The context pointer lives inside the key block, so it is read out before the block is freed.
    // The block goes back through key->mem before the key's hold on the context is given up.
    Z_LIB_CTX* lib = key->libCtx;
    zi_mem_free(key->mem, key);
    zi_lib_ctx_free(lib);
    return 0;
}

// The id decides what type out must point to: a Z_DATA for the bytes and for items, a pointer
// variable for the rest. Nothing is copied or referenced for the caller, so returned bytes point
// into the key and last only until they are replaced, removed or the key is freed.
[[nodiscard]] int keyGetInfo(Z_SKEY* key, std::int32_t id, void* out) {
    switch (id) {
    case Z_SKEY_INFO_BYTES:
        if (key->bytes == nullptr) return Z_ERR_NOT_FOUND;
        *static_cast<Z_DATA*>(out) = {key->length, key->bytes};
        return 0;
    case Z_SKEY_INFO_MEM: *static_cast<Z_MEM**>(out) = key->mem; return 0;
    case Z_SKEY_INFO_LIB_CTX: *static_cast<Z_LIB_CTX**>(out) = key->libCtx; return 0;
    case Z_SKEY_INFO_FILTER: *static_cast<const Z_RES_FILTER**>(out) = key->filter; return 0;
    case Z_SKEY_INFO_FILTER_ARGUMENT: *static_cast<const void**>(out) = key->filterArgument; return 0;
    case Z_SKEY_INFO_ITEMS: *static_cast<Z_NODE_TREE**>(out) = key->items; return 0;
    case Z_SKEY_INFO_COMPANION: *static_cast<void**>(out) = key->companion; return 0;
    // Any other id is looked up in the item tree, which is how zi_skey_get_length reaches
    // Z_SKEY_INFO_LENGTH.
    default: {
        Z_ITEM* item = nullptr;
        int rc = zi_node_tree_find(key->items, kItemClass, id, nullptr, &item, 0);
        if (rc != 0) return rc;
        *static_cast<Z_DATA*>(out) = {static_cast<std::uint32_t>(item->length), item->data};
        return 0;
    }
    }
}

[[nodiscard]] int keySetInfo(Z_SKEY* key, std::int32_t id, void* value) {
    switch (id) {
    case Z_SKEY_INFO_BYTES:
        return setBytes(key, static_cast<const Z_DATA*>(value));
    // Here value points to the id of what is to be removed. The key bytes live outside the tree,
    // so they are handled apart from the items.
    case Z_SKEY_SET_REMOVE: {
        if (value == nullptr) return Z_ERR_NULL_ARG;
        std::int32_t which = *static_cast<const std::int32_t*>(value);
        if (which == Z_SKEY_INFO_BYTES) {
            dropBytes(key);
            return 0;
        }
        const int removed = zi_node_tree_remove(key->items, kItemClass, which);
        return removed == Z_ERR_NOT_FOUND ? 0 : removed;  // absent already is as good as removed
    }
    // Only the pointer is kept, so the filter and its argument must outlive the key and its
    // duplicates. Null clears them.
    case Z_SKEY_INFO_FILTER:
        key->filter = static_cast<const Z_RES_FILTER*>(value);
        return 0;
    case Z_SKEY_INFO_FILTER_ARGUMENT:
        key->filterArgument = value;
        return 0;
    case Z_SKEY_INFO_COMPANION: {
        if (value == nullptr) return Z_ERR_NULL_ARG;
        // The new reference is taken before the old one is released, so setting the companion the
        // key already holds cannot destroy it in between. If taking the reference fails, the old
        // companion stays.
        int rc = zi_cb_obj_reference(value);
        if (rc != 0) return rc;
        if (key->companion != nullptr) zi_cb_obj_release(key->companion);
        key->companion = value;
        return 0;
    }
    default: {
        const auto* bytes = static_cast<const Z_DATA*>(value);
        // Null data is allowed for an empty item, unlike for the key bytes, where setBytes refuses
        // it.
        if (bytes == nullptr || (bytes->data == nullptr && bytes->length != 0)) return Z_ERR_NULL_ARG;
        // The tree takes a signed 32-bit length, so anything above 2147483647 is refused before
        // the cast below could turn it negative.
        if (bytes->length > INT32_MAX) return Z_ERR_BAD_LENGTH;
        // An empty string keeps no pointer to the caller's bytes.
        return zi_node_tree_add(key->items, kItemClass, id, kItemTag, bytes->length != 0 ? bytes->data : nullptr,
                                static_cast<std::int32_t>(bytes->length), kItemFlags);
    }
    }
}

// The duplicate gets its own copies of the key bytes and items, while the library context and
// companion are shared by reference and the filter pair by plain pointer. The copy may live in
// another memory object than the source.
[[nodiscard]] int keyDuplicate(Z_SKEY* key, Z_MEM* mem, Z_SKEY** out) {
    if (mem == nullptr) mem = key->mem;
    void* block = nullptr;
    int rc = zi_mem_alloc_zero(mem, sizeof(Z_SKEY), &block);
    if (rc != 0) return rc;
    auto* copy = static_cast<Z_SKEY*>(block);
    copy->method = key->method;
    copy->flags = key->flags;
    copy->mem = mem;
    copy->filter = key->filter;
    copy->filterArgument = key->filterArgument;
    copy->items = zi_node_tree_copy(nullptr, key->items, mem, kItemFlags);
    if (copy->items == nullptr) rc = Z_ERR_ALLOC_FAILURE;
    if (rc == 0 && key->libCtx != nullptr) {
        rc = Z_LIB_CTX_reference(key->libCtx);
        // Stored only after the reference was taken; otherwise keyFree on the failure path would
        // give back a reference the copy never had. The companion below follows the same rule.
        if (rc == 0) copy->libCtx = key->libCtx;
    }
    if (rc == 0 && key->bytes != nullptr) {
        Z_DATA bytes{key->length, key->bytes};
        rc = setBytes(copy, &bytes);
    }
    if (rc == 0 && key->companion != nullptr) {
        rc = zi_cb_obj_reference(key->companion);
        if (rc == 0) copy->companion = key->companion;
    }
    if (rc != 0) {
        static_cast<void>(keyFree(copy));  // cleanup: the failure reported is rc
        return rc;
    }
    *out = copy;
    return 0;
}

// Looks up the secret-key module as a resource and creates the key through the table found there,
// so the implementation used is the one the library context supplies for these flags.
[[nodiscard]] int newThroughModule(Z_LIB_CTX* lib, Z_MEM* mem, std::uint32_t flags, const Z_DATA* bytes, Z_SKEY** out) {
    if (lib == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    const Z_RES_ITEM* item = nullptr;
    int rc = Z_LIB_CTX_get_resource(lib, ZI_RES_SKEY, 1, flags, nullptr, &item);
    if (rc != 0) return rc;
    const Z_SKEY_METHOD* table = nullptr;
    rc = Z_RES_ITEM_get_data(item, &table);
    if (rc != 0) return rc;
    if (table == nullptr || table->create == nullptr) return Z_ERR_NOT_SUPPORTED;
    rc = zi_lib_ctx_default_mem(lib, &mem);
    if (rc != 0) return rc;
    // The item goes along so that keyNew can take the key's method table from it.
    return table->create(lib, item, mem, flags, bytes, out);
}

}  // namespace

const Z_RES_ITEM* zi_skey_module_item() { return &kModuleItem; }

int Z_SKEY_new(Z_LIB_CTX* lib, std::uint32_t flags, const Z_DATA* bytes, Z_SKEY** out) {
    return newThroughModule(lib, nullptr, flags, bytes, out);
}

int Z_SKEY_new_mem(Z_LIB_CTX* lib, Z_MEM* mem, std::uint32_t flags, const Z_DATA* bytes, Z_SKEY** out) {
    return newThroughModule(lib, mem, flags, bytes, out);
}

// A null key, or one whose table has no free method, counts as success, so cleanup code can call
// this unconditionally.
int Z_SKEY_free(Z_SKEY* key) {
    if (key == nullptr || key->method == nullptr || key->method->free == nullptr) return 0;
    return key->method->free(key);
}

int Z_SKEY_get_info(Z_SKEY* key, std::int32_t id, void* out) {
    if (key == nullptr || key->method == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    if (key->method->getInfo == nullptr) return Z_ERR_NOT_SUPPORTED;
    return key->method->getInfo(key, id, out);
}

// Unlike Z_SKEY_get_info, this lets a null value through, because some ids accept it, such as the
// filter.
int zi_skey_set_info(Z_SKEY* key, std::int32_t id, void* value) {
    if (key == nullptr || key->method == nullptr) return Z_ERR_NULL_ARG;
    if (key->method->setInfo == nullptr) return Z_ERR_NOT_SUPPORTED;
    return key->method->setInfo(key, id, value);
}

int Z_SKEY_dup(Z_SKEY* key, Z_SKEY** out) { return Z_SKEY_dup_mem(key, nullptr, out); }

int Z_SKEY_dup_mem(Z_SKEY* key, Z_MEM* mem, Z_SKEY** out) {
    if (key == nullptr || key->method == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    if (mem == nullptr) {
        // The source key's memory is asked for through its own method table, so this works for
        // keys of other implementations too.
        int rc = Z_SKEY_get_info(key, Z_SKEY_INFO_MEM, &mem);
        if (rc != 0) return rc;
    }
    if (key->method->duplicate == nullptr) return Z_ERR_NOT_SUPPORTED;
    return key->method->duplicate(key, mem, out);
}

// A key that holds no bytes (one kept elsewhere) may still tell its length through item
// 20015: a 4-byte integer.
int zi_skey_get_length(Z_SKEY* key, std::uint32_t* out) {
    if (key == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    Z_DATA value{0, nullptr};
    // Held bytes win over the length item, which is consulted only when this query fails.
    if (Z_SKEY_get_info(key, Z_SKEY_INFO_BYTES, &value) == 0) {
        *out = value.length;
        return 0;
    }
    if (Z_SKEY_get_info(key, Z_SKEY_INFO_LENGTH, &value) == 0 && value.length == sizeof(std::int32_t) &&
        value.data != nullptr) {
        std::int32_t length = 0;
        // Copied out rather than read through a cast pointer, as the item's data is a plain byte
        // string with no promised alignment. The integer is in the machine's own byte order: an
        // item holding the int 32 yields length 32, while a negative one ends in
        // Z_ERR_NOT_SUPPORTED.
        std::memcpy(&length, value.data, sizeof length);
        if (length >= 0) {
            *out = static_cast<std::uint32_t>(length);
            return 0;
        }
    }
    return Z_ERR_NOT_SUPPORTED;
}
