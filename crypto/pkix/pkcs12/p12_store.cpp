// The store module: contexts, store objects, their stored bytes and settings, decode and
// encode with the store's flags turned into codec options, and the entry view. Handed up as
// the resource item (4800, 1).

#include "p12_store.h"

#include "dispatch/providers.h"
#include "keys/pkey_envelope.h"
#include "keys/pkey_pkcs8.h"
#include "lookup/lib_ctx_internal.h"
#include "z_cert.h"
#include "z_err.h"
#include "z_lib_ctx.h"
#include "z_pkey.h"

#include <cstring>
#include <new>

namespace {

// What the codec's status numbers read as through the store: 1 integrity, 2 privacy, 3 key.
constexpr std::int32_t kStatusBase = 100;

// True for the two entry types that carry a private key. storeAddEntry and storeGetEntry both use
// it to decide whether a key has to be duplicated, so a new type with a key must be added here or
// its key would be passed on without a copy.
bool holdsKey(const Z_P12_ENTRY& e) { return e.type == ZI_P12_ENTRY_KEY || e.type == ZI_P12_ENTRY_PAIR; }

// Also the clean-up path of contextNew, so it has to cope with a context whose later members are
// still null. The codec is freed through its own method table, which is why each pointer on the
// way is tested first. The block itself goes last, because ctx->mem is read from it.
[[nodiscard]] int contextFree(Z_P12_STORE_CTX* ctx) {
    if (ctx == nullptr) return 0;
    static_cast<void>(Z_CERT_CTX_free(ctx->certs));
    static_cast<void>(Z_PKEY_CTX_free(ctx->keys));
    if (ctx->codec != nullptr && ctx->codec->method != nullptr && ctx->codec->method->freeModule != nullptr) {
        static_cast<void>(ctx->codec->method->freeModule(ctx->codec));
    }
    static_cast<void>(Z_PKEY_CTX_free(ctx->keys2));
    zi_mem_free(ctx->mem, ctx);
    return 0;
}

// Finds the codec module as a resource of the library context and lets its table build the module
// object. An item without a table, or a table without newModule, reads as not supported.
[[nodiscard]] int newCodec(Z_LIB_CTX* lib, Z_MEM* mem, Z_P12_CODEC** out) {
    const Z_RES_ITEM* item = nullptr;
    int rc = Z_LIB_CTX_get_resource(lib, ZI_RES_PKCS12, ZI_PKCS12_MODULE, 0, nullptr, &item);
    if (rc != 0) return rc;
    const ZI_P12_CODEC_METHOD* table = nullptr;
    rc = Z_RES_ITEM_get_data(item, &table);
    if (rc != 0) return rc;
    if (table == nullptr || table->newModule == nullptr) return Z_ERR_NOT_SUPPORTED;
    return table->newModule(lib, item, mem, out);
}

// Builds a context in steps that each run only while rc is still 0, so the first failure skips the
// rest and one clean-up releases what was made. The output stays null on every failure after the
// argument check.
[[nodiscard]] int contextNew(Z_LIB_CTX* lib, const Z_RES_ITEM* item, Z_MEM* mem, Z_P12_STORE_CTX** out) {
    if (lib == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    *out = nullptr;
    // Passed by address, so the allocations below use whatever memory context this call leaves in
    // mem.
    int rc = zi_lib_ctx_default_mem(lib, &mem);
    if (rc != 0) return rc;
    void* block = nullptr;
    // The zeroed block is what lets contextFree run after a partial build: members not reached yet
    // are null.
    if (zi_mem_alloc_zero(mem, sizeof(Z_P12_STORE_CTX), &block) != 0) return Z_ERR_ALLOC_FAILURE;
    auto* ctx = static_cast<Z_P12_STORE_CTX*>(block);
    ctx->lib = lib;
    ctx->mem = mem;
    const ZI_P12_STORE_METHOD* table = nullptr;
    if (item != nullptr) rc = Z_RES_ITEM_get_data(item, &table);
    // Without a resource item, or with one that yields no table, the built-in method table is
    // used. loadBytes later calls through this table, so it must not be left null.
    ctx->method = table != nullptr ? table : zi_p12_store_method();
    if (rc == 0) rc = Z_CERT_CTX_new_mem(lib, mem, &ctx->certs);
    if (rc == 0) rc = Z_PKEY_CTX_new_mem(lib, mem, &ctx->keys);
    if (rc == 0) rc = newCodec(lib, mem, &ctx->codec);
    if (rc == 0) rc = Z_PKEY_CTX_new_mem(lib, mem, &ctx->keys2);
    if (rc != 0) {
        static_cast<void>(contextFree(ctx));
        return rc;
    }
    *out = ctx;
    return 0;
}

// The pointers handed out stay owned by the context and are not to be freed by the caller. The out
// argument is untyped: it must point to a pointer of the type that belongs to the id.
[[nodiscard]] int contextGetInfo(Z_P12_STORE_CTX* ctx, std::int32_t id, void* out) {
    if (ctx == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    switch (id) {
    case ZI_P12_STORE_CTX_LIB: *static_cast<Z_LIB_CTX**>(out) = ctx->lib; return 0;
    case ZI_P12_STORE_CTX_CERTS: *static_cast<Z_CERT_CTX**>(out) = ctx->certs; return 0;
    case ZI_P12_STORE_CTX_KEYS: *static_cast<Z_PKEY_CTX**>(out) = ctx->keys; return 0;
    case ZI_P12_STORE_CTX_MEM: *static_cast<Z_MEM**>(out) = ctx->mem; return 0;
    default: return Z_ERR_BAD_VALUE;
    }
}

// No context setting can be changed, so each id is refused, whatever the arguments.
[[nodiscard]] int contextSetInfo(Z_P12_STORE_CTX*, std::int32_t, void*) { return Z_ERR_BAD_VALUE; }

// Declared ahead because storeNew releases a half-built store through it.
[[nodiscard]] int storeFree(Z_P12_STORE* store);

// Creates a store with an empty PKCS #12 object from the context's codec. The store keeps a plain
// pointer to its context, and storeAddEntry reads through it, so the context must outlive the
// store.
[[nodiscard]] int storeNew(Z_P12_STORE_CTX* ctx, Z_MEM* mem, Z_P12_STORE** out) {
    if (ctx == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    *out = nullptr;
    if (mem == nullptr) mem = ctx->mem;
    void* block = nullptr;
    if (zi_mem_alloc_zero(mem, sizeof(Z_P12_STORE), &block) != 0) return Z_ERR_ALLOC_FAILURE;
    // The store holds a vector, so it needs a real construction in the allocated block. storeFree
    // mirrors this with an explicit destructor call before the memory is returned.
    auto* store = new (block) Z_P12_STORE;
    store->ctx = ctx;
    store->mem = mem;
    // Cleared before the call that fills it: the structure gives p12 no initial value, and if the
    // call fails storeFree reads this member.
    store->p12 = nullptr;
    const int rc = zi_p12stor_new_obj(ctx->codec, mem, &store->p12);
    if (rc != 0) {
        static_cast<void>(storeFree(store));
        return rc;
    }
    *out = store;
    return 0;
}

// Releases the view, then the codec object, then the store itself. A null store is accepted, which
// loadBytes relies on when newStore has failed.
[[nodiscard]] int storeFree(Z_P12_STORE* store) {
    if (store == nullptr) return 0;
    delete store->view;
    store->view = nullptr;
    static_cast<void>(zi_p12stor_free_obj(store->p12));
    // Copied out first, because the member can no longer be read once the destructor has run.
    Z_MEM* mem = store->mem;
    store->~Z_P12_STORE();
    zi_mem_free(mem, store);
    return 0;
}

// Answers some ids from the store and sends the others to the codec object. What out must point to
// depends on the id. A null store gives Z_ERR_FAILED here, while storeSetInfo answers
// Z_ERR_NULL_ARG.
[[nodiscard]] int storeGetInfo(Z_P12_STORE* store, std::int32_t id, void* out) {
    if (store == nullptr) return Z_ERR_FAILED;
    if (out == nullptr) return Z_ERR_NULL_ARG;
    switch (id) {
    case ZI_P12_STORE_INFO_CTX: *static_cast<Z_P12_STORE_CTX**>(out) = store->ctx; return 0;
    case ZI_P12_STORE_INFO_COUNT: return zi_p12stor_get_info(store->p12, ZI_P12_INFO_COUNT, out);
    case ZI_P12_STORE_INFO_GENERAL:
    case ZI_P12_STORE_INFO_INTEGRITY:
    case ZI_P12_STORE_INFO_PRIVACY:
    case ZI_P12_STORE_INFO_KEY:
        // The four password ids are mapped by offset: general (3) gives the codec's first password
        // id, integrity (4) the next, key (6) the one three further on. Both lists must keep the
        // same order without gaps.
        return zi_p12stor_get_info(store->p12, ZI_P12_INFO_PASSWORD + id - ZI_P12_STORE_INFO_GENERAL, out);
    case ZI_P12_STORE_INFO_ITERATIONS: return zi_p12stor_get_info(store->p12, ZI_P12_INFO_ITERATIONS, out);
    case ZI_P12_STORE_INFO_STATUS:
    case ZI_P12_STORE_INFO_STATUS_ALT: {
        std::int32_t status = 0;
        int rc = zi_p12stor_get_info(store->p12, ZI_P12_INFO_STATUS, &status);
        if (rc != 0) return rc;
        // A codec status of 0 means there is nothing to report, so the query fails and out is left
        // untouched. Otherwise the base is taken off: 103 becomes 3, the key password.
        if (status == 0) return Z_ERR_FAILED;
        *static_cast<std::int32_t*>(out) = status - kStatusBase;
        return 0;
    }
    case ZI_P12_STORE_INFO_MEM: *static_cast<Z_MEM**>(out) = store->mem; return 0;
    // The bytes are lent, not copied: the pointer is good only until the store loads or encodes
    // again, or is freed. Before any bytes are held the data pointer is null.
    case ZI_P12_STORE_INFO_BYTES:
        *static_cast<Z_DATA*>(out) = {static_cast<std::uint32_t>(store->bytes.size()),
                                      store->hasBytes ? store->bytes.data() : nullptr};
        return 0;
    default: return Z_ERR_BAD_VALUE;
    }
}

// Takes settings for the store and its codec object. A scheme or digest number that the lookup
// tables do not know is passed over with a result of 0, so a caller cannot tell from the result
// that nothing changed.
[[nodiscard]] int storeSetInfo(Z_P12_STORE* store, std::int32_t id, void* value) {
    if (store == nullptr) return Z_ERR_NULL_ARG;
    switch (id) {
    case ZI_P12_STORE_INFO_GENERAL:
    case ZI_P12_STORE_INFO_INTEGRITY:
    case ZI_P12_STORE_INFO_PRIVACY:
    case ZI_P12_STORE_INFO_KEY:
        return zi_p12stor_set_info(store->p12, ZI_P12_INFO_PASSWORD + id - ZI_P12_STORE_INFO_GENERAL, value);
    case ZI_P12_STORE_INFO_ITERATIONS: return zi_p12stor_set_info(store->p12, ZI_P12_INFO_ITERATIONS, value);
    case ZI_P12_STORE_INFO_SCHEME: {
        if (value == nullptr) return Z_ERR_NULL_ARG;
        Z_DATA oid{};
        if (!zi_p12_scheme_oid_from_id(*static_cast<const std::int32_t*>(value), &oid)) return 0;
        return zi_p12stor_set_info(store->p12, ZI_P12_INFO_SCHEME, &oid);
    }
    case ZI_P12_STORE_INFO_FLAGS: {
        if (value == nullptr) return Z_ERR_NULL_ARG;
        // The no-merge bit is the one flag acted on here. A word without it changes nothing, so
        // this id can switch merging off but not on again.
        if ((*static_cast<const std::uint32_t*>(value) & ZI_P12_STORE_NO_MERGE) == 0) return 0;
        std::uint32_t options = ZI_P12_OPT_NO_MERGE;
        return zi_p12stor_set_info(store->p12, ZI_P12_INFO_OPTIONS, &options);
    }
    case ZI_P12_STORE_INFO_MAC_DIGEST: {
        if (value == nullptr) return Z_ERR_NULL_ARG;
        const ZI_P12_MAC_DIGEST* digest = zi_p12_mac_digest_by_id(*static_cast<const std::int32_t*>(value));
        if (digest == nullptr) return 0;
        Z_DATA oid{digest->oidLength, const_cast<std::uint8_t*>(digest->oid)};
        return zi_p12stor_set_info(store->p12, ZI_P12_INFO_MAC_DIGEST, &oid);
    }
    case ZI_P12_STORE_INFO_BYTES: {
        const auto* item = static_cast<const Z_DATA*>(value);
        // A null item or null data is accepted and leaves the held bytes as they were; it does not
        // clear them.
        if (item == nullptr || item->data == nullptr) return 0;
        // The copy is complete before the old bytes are let go, so the item may point into the
        // store's own buffer, as the pointer from storeGetInfo does.
        ZiP12Bytes copy(item->data, item->data + item->length);
        store->bytes.swap(copy);
        store->hasBytes = true;
        return 0;
    }
    default: return Z_ERR_BAD_VALUE;
    }
}

// Puts a file's bytes into a store without decoding them; storeDecode does that later. When *store
// is null a new store is made, otherwise the given one is reused and mem is not looked at.
[[nodiscard]] int loadBytes(Z_P12_STORE_CTX* ctx, Z_MEM* mem, std::uint32_t length, const std::uint8_t* bytes,
                            std::uint32_t* lengthOut, Z_P12_STORE** store) {
    if (ctx == nullptr || store == nullptr || bytes == nullptr) return Z_ERR_NULL_ARG;
    // Goes through the context's table instead of calling the functions here directly, so a
    // context built from another item uses that item's operations. All three are checked up front,
    // before a store exists that could not be released.
    const ZI_P12_STORE_METHOD* table = ctx->method;
    if (table->newStore == nullptr || table->setInfo == nullptr || table->freeStore == nullptr) {
        return Z_ERR_NOT_SUPPORTED;
    }
    int rc = 0;
    if (*store == nullptr) rc = table->newStore(ctx, mem, store);
    Z_DATA item{length, const_cast<std::uint8_t*>(bytes)};
    if (rc == 0) rc = table->setInfo(*store, ZI_P12_STORE_INFO_BYTES, &item);
    if (rc != 0) {
        // On failure the store is freed and the caller's pointer cleared, even when the caller
        // brought the store along. Nobody may keep a second pointer to it across this call.
        static_cast<void>(table->freeStore(*store));
        *store = nullptr;
        return rc;
    }
    if (lengthOut != nullptr) *lengthOut = length;
    return 0;
}

// Serves both steps of the usual size query: a null buffer returns only the length, and the length
// is also set when the buffer is too small. With 500 bytes held and a size of 499, the result is
// Z_ERR_BUFFER_TOO_SMALL and *length is 500.
[[nodiscard]] int copyBytesOut(Z_P12_STORE* store, std::uint32_t size, std::uint8_t* buffer, std::uint32_t* length) {
    if (store == nullptr || length == nullptr) return Z_ERR_NULL_ARG;
    *length = static_cast<std::uint32_t>(store->bytes.size());
    if (buffer == nullptr) return 0;
    if (size < store->bytes.size()) return Z_ERR_BUFFER_TOO_SMALL;
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!store->bytes.empty()) std::memcpy(buffer, store->bytes.data(), store->bytes.size());
    return 0;
}

// Turns store flags into codec options. The open-keys flag works in reverse: its absence sets an
// option. Flags 0 give KEEP_PKCS8 with KEEP_SHROUDED, while flags 0x06 (skip the MAC, open keys)
// give KEEP_PKCS8 with NO_MAC.
std::uint32_t decodeOptions(std::uint32_t flags) {
    std::uint32_t options = ZI_P12_OPT_KEEP_PKCS8;
    if ((flags & ZI_P12_STORE_PKCS5_RAW) != 0) options |= ZI_P12_OPT_PKCS5_RAW_READ;
    if ((flags & ZI_P12_STORE_MAC_OR_SHROUD) != 0) options |= ZI_P12_OPT_NO_MAC;
    if ((flags & ZI_P12_STORE_OPEN_KEYS) == 0) options |= ZI_P12_OPT_KEEP_SHROUDED;
    if ((flags & ZI_P12_STORE_NO_MERGE) != 0) options |= ZI_P12_OPT_NO_MERGE;
    return options;
}

// Decodes the held bytes into the codec object. Passwords have to be set through storeSetInfo
// beforehand. Without loaded or encoded bytes there is nothing to read and the result is
// Z_ERR_NOT_FOUND.
[[nodiscard]] int storeDecode(Z_P12_STORE* store, std::uint32_t flags) {
    if (store == nullptr) return Z_ERR_NULL_ARG;
    if (!store->hasBytes) return Z_ERR_NOT_FOUND;
    std::uint32_t consumed = 0;
    return zi_p12stor_decode(store->p12, 0, decodeOptions(flags), static_cast<std::uint32_t>(store->bytes.size()),
                             store->bytes.data(), &consumed);
}

// Encodes the codec object and makes the result the store's bytes, from where copyBytesOut or the
// bytes id can fetch it. The old bytes are replaced only after both encode calls succeed, so a
// failure leaves them in place.
[[nodiscard]] int storeEncode(Z_P12_STORE* store, std::uint32_t flags) {
    if (store == nullptr) return Z_ERR_NULL_ARG;
    // Encoding only adds option bits; an unchanged word keeps the cached encoding.
    std::uint32_t options = store->p12->options;
    if ((flags & ZI_P12_STORE_PKCS5_RAW) != 0) options |= ZI_P12_OPT_PKCS5_RAW_WRITE;
    // Reversed like the open-keys flag in decoding: a caller that does not ask for shrouded keys
    // gets the plain-keys option.
    if ((flags & ZI_P12_STORE_MAC_OR_SHROUD) == 0) options |= ZI_P12_OPT_PLAIN_KEYS;
    int rc = 0;
    if (options != store->p12->options) rc = zi_p12stor_set_info(store->p12, ZI_P12_INFO_OPTIONS, &options);
    std::uint32_t length = 0;
    // The null buffer asks for the length only; the second call writes into a buffer of that size.
    // The final length is taken from the second call and the vector cut to it.
    if (rc == 0) rc = zi_p12stor_encode(store->p12, 0, nullptr, &length);
    if (rc != 0) return rc;
    ZiP12Bytes encoded(length);
    rc = zi_p12stor_encode(store->p12, length, encoded.data(), &length);
    if (rc != 0) return rc;
    encoded.resize(length);
    store->bytes.swap(encoded);
    store->hasBytes = true;
    return 0;
}

// Adds a copy of the entry record whose key is a duplicate, so the caller's key object is not the
// one given to the codec. A key or pair entry without a key is refused before anything is added.
[[nodiscard]] int storeAddEntry(Z_P12_STORE* store, const Z_P12_ENTRY* entry) {
    if (store == nullptr || entry == nullptr) return Z_ERR_NULL_ARG;
    Z_P12_ENTRY copy = *entry;
    ZEL::UniquePtr<Z_PKEY> key;
    if (holdsKey(*entry)) {
        if (entry->key == nullptr) return Z_ERR_BAD_VALUE;
        int rc = Z_PKEY_dup(entry->key, store->ctx->mem, 0, key.out());
        if (rc != 0) return rc;
        copy.key = key.get();
    }
    // The duplicate is released when this function returns, whatever the result, so the codec has
    // to hold its own copy or reference by then.
    return zi_p12stor_add_entry(store->p12, &copy);
}

// Builds the answer in a local view and swaps it into the store's view at the end. Any earlier
// failure leaves the previous view as it was. The returned record belongs to the store; the next
// successful call overwrites it and frees its key and secret bytes.
[[nodiscard]] int storeGetEntry(Z_P12_STORE* store, std::int32_t index, Z_P12_ENTRY** out) {
    if (store == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    Z_P12_ENTRY* entry = nullptr;
    int rc = zi_p12stor_get_entry(store->p12, index, &entry);
    if (rc != 0) return rc;
    if (store->view == nullptr) {
        store->view = new (std::nothrow) ZiP12View;
        if (store->view == nullptr) return Z_ERR_ALLOC_FAILURE;
    }
    ZiP12View fresh;
    fresh.record = *entry;
    // The copied record still names the codec's key here. It is cleared at once because the view's
    // destructor frees whatever key it finds, and an early return would otherwise free the entry's
    // own.
    fresh.record.key = nullptr;
    if (holdsKey(*entry)) {
        rc = Z_PKEY_dup(entry->key, store->mem, 0, &fresh.record.key);
        // A key kept as plain PKCS #8 is handed out unpacked; an encrypted one as it is.
        Z_DATA held{};
        bool encrypted = false;
        if (rc == 0 && zi_p12_key_holds_pkcs8(fresh.record.key, &held, &encrypted) && !encrypted) {
            rc = zi_pkey_from_pkcs8(fresh.record.key);
        }
    }
    if (rc != 0) return rc;
    if (entry->type == ZI_P12_ENTRY_SECRET) {
        // Secrets are copied into vectors of the view and the record is pointed at the copies, so
        // they do not depend on the codec's entry. The certificate and attributes are not copied
        // and still do.
        fresh.secretType.assign(entry->secretType.data, entry->secretType.data + entry->secretType.length);
        fresh.secretValue.assign(entry->secretValue.data, entry->secretValue.data + entry->secretValue.length);
        fresh.record.secretType = {static_cast<std::uint32_t>(fresh.secretType.size()), fresh.secretType.data()};
        fresh.record.secretValue = {static_cast<std::uint32_t>(fresh.secretValue.size()), fresh.secretValue.data()};
    }
    // The view keeps its address; the previous content leaves with `fresh`.
    ZiP12View& view = *store->view;
    // Swapping vectors keeps their element storage, so the secret pointers set in the record above
    // stay right after it moves to the store's view.
    std::swap(view.record, fresh.record);
    view.secretType.swap(fresh.secretType);
    view.secretValue.swap(fresh.secretValue);
    *out = &view.record;
    return 0;
}

// Filled by position, so the order here must follow the members of ZI_P12_STORE_METHOD exactly.
const ZI_P12_STORE_METHOD kMethod = {
    ZI_METHOD_HEADER_V1, contextNew,   contextFree,  contextGetInfo, contextSetInfo, storeNew,     storeFree,
    loadBytes,           copyBytesOut, storeGetInfo, storeSetInfo,   storeDecode,    storeEncode,  storeAddEntry,
    storeGetEntry,
};
// Catches an operation added to or dropped from the structure: with 8-byte pointers the table has
// to be 120 bytes.
static_assert(sizeof(ZI_P12_STORE_METHOD) == 15 * sizeof(void*), "the header word and 14 operations");

const Z_RES_ITEM kModule = {ZI_RES_PKCS12_STORE, ZI_PKCS12_STORE_MODULE, 0, &ZI_PROVIDER_DEFAULT, zi_res_get_plain,
                            nullptr, &kMethod};

}  // namespace

ZiP12View::~ZiP12View() {
    // The certificate and attributes are the entry's; only the duplicated key is the view's.
    if (record.key != nullptr) static_cast<void>(Z_PKEY_free(record.key));
}

const ZI_P12_STORE_METHOD* zi_p12_store_method() { return &kMethod; }
const Z_RES_ITEM* zi_p12_store_item() { return &kModule; }
