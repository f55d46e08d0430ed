/*
 * Keeps the shared state of CMS work, a counted context over a library context, and uses it to
 * create and decode content objects. Certificate, crypto, time and key contexts are made when
 * first asked for and then held until replaced or until the last reference goes. Creation finds a
 * module for the wanted type and calls its constructor. Decoding can first open a ContentInfo to
 * learn the type, then creates the object and passes it the inner bytes. The method table lets the
 * library reach these functions through untyped slots.
 */
#include "cms_ctx.h"

#include "asn1/ber.h"
#include "cms_codec.h"
#include "cms_lookup.h"
#include "dispatch/cr_records.h"
#include "dispatch/res_query.h"
#include "lookup/lib_ctx_internal.h"

#include "z_cert.h"
#include "z_cr.h"
#include "z_err.h"
#include "z_lib_ctx.h"
#include "z_pkey.h"
#include "z_time.h"

#include <cstring>

namespace {

constexpr int kFoundRoom = 7;
constexpr std::int32_t kCreateVersion = 1;

// A sub-context on first use: made without any lock, kept under lock 17 only when no other
// thread kept one first, the loser released.
template <typename T, typename Make, typename Release>
[[nodiscard]] int subContext(Z_CMS_CTX* ctx, std::atomic<T*>& field, Make make, Release release, void* out) {
    if (out == nullptr) return Z_ERR_NULL_ARG;
    // The acquire load pairs with the release store below, so a thread that sees the pointer also
    // sees the finished object behind it.
    T* held = field.load(std::memory_order_acquire);
    if (held == nullptr) {
        T* made = nullptr;
        const int rc = make(&made);
        if (rc != 0) return rc;
        {
            ZiLockGuard guard(ctx->locks, ZI_LOCK_CMS_SETUP);
            // Another thread may have stored its object since the first look. If A and B both make
            // one and A stores first, B finds A's here, releases its own, and both return A's.
            held = field.load(std::memory_order_acquire);
            if (held == nullptr) {
                field.store(made, std::memory_order_release);
                held = made;
                made = nullptr;
            }
        }
        // The guard's scope has ended, so the surplus object is released without holding the lock.
        if (made != nullptr) release(made);
    }
    *static_cast<T**>(out) = held;
    // No reference is added for the caller: the pointer is borrowed from the context, and setting
    // a different sub-context can end its life.
    return 0;
}

void releaseCerts(Z_CERT_CTX* c) { static_cast<void>(Z_CERT_CTX_free(c)); }
void releaseCrypto(Z_CR_CTX* c) { static_cast<void>(Z_CR_CTX_free(c)); }
void releaseTime(Z_TIME_CTX* c) { static_cast<void>(Z_TIME_CTX_free(c)); }
void releaseKeys(Z_PKEY_CTX* c) { static_cast<void>(Z_PKEY_CTX_free(c)); }

// Also serves a half-built context, so each member may still be null. The sub-contexts were made
// from the library context and go before the reference to it is given up.
void releaseAll(Z_CMS_CTX* ctx) {
    if (Z_CR_CTX* c = ctx->crypto.exchange(nullptr)) releaseCrypto(c);
    if (Z_CERT_CTX* c = ctx->certs.exchange(nullptr)) releaseCerts(c);
    if (Z_TIME_CTX* c = ctx->time.exchange(nullptr)) releaseTime(c);
    if (Z_PKEY_CTX* c = ctx->keys.exchange(nullptr)) releaseKeys(c);
    if (ctx->lib != nullptr) static_cast<void>(Z_LIB_CTX_free(ctx->lib));
    // The memory object is read out first because the context's members may not be touched after
    // its destructor. The block came from placement new, hence the explicit destructor call and
    // separate free.
    Z_MEM* mem = ctx->mem;
    ctx->~Z_CMS_CTX();
    zi_mem_free(mem, ctx);
}

[[nodiscard]] int createContent(Z_CMS_CTX* ctx, Z_CMS_CREATE_REQ* request) {
    if (request == nullptr || request->out == nullptr) return Z_ERR_NULL_ARG;
    Z_MEM* mem = request->mem != nullptr ? request->mem : ctx->mem;
    std::uint32_t flags = request->flags;
    const Z_RES_ITEM* item = request->item;
    // A caller that already knows the module, as decoding a ContentInfo does, skips the search and
    // the defaults: its flags reach the constructor unchanged. Otherwise a missing type becomes
    // Data and a missing class becomes content.
    if (item == nullptr) {
        if ((flags & ZI_CMS_TYPE_MASK) == 0) flags |= ZI_CMS_DATA;
        if ((flags & ZI_CMS_CLASS_MASK) == 0) flags |= ZI_CMS_CLASS_CONTENT;
        Z_RES_CRITERIA query{ZI_RES_CMS, ZI_CMS_CONTENT_MODULE, flags, nullptr, 0, nullptr};
        ZiCandidates<kFoundRoom> found(mem);
        const int rc = Z_LIB_CTX_find_resources(ctx->lib, &query, mem, found.slot());
        if (rc != 0) return rc;
        // A search can succeed and still find nothing, so the count is checked before the first
        // candidate is taken.
        if (found->count < 1) return Z_ERR_NOT_FOUND;
        item = found->items[0];
    }
    const Z_CMS_METHOD* table = nullptr;
    int rc = Z_RES_ITEM_get_data(item, &table);
    if (rc != 0) return rc;
    const auto create = table != nullptr ? reinterpret_cast<ZI_CMS_CONTENT_NEW_FN>(table->create) : nullptr;
    if (create == nullptr) return Z_ERR_NOT_SUPPORTED;
    // The module's constructor writes the new object straight to the caller's output and receives
    // the item it was found through.
    return create(ctx, mem, flags, item, request->out);
}

// A ContentInfo at the start of `bytes`: its content type's module and the encoding inside [0].
struct ContentInfo {
    // Null unless a ContentInfo was read, in which case createContent uses it instead of searching
    // again.
    const Z_RES_ITEM* item = nullptr;
    // The kind of the module found, joined with the class bits the caller asked for.
    std::uint32_t type = 0;
    // Points into the caller's input and is not owned, so it outlives the temporary tree but not
    // the input buffer.
    const std::uint8_t* content = nullptr;
    std::int32_t contentLength = 0;
    // Length of the outer ContentInfo, not of the content inside it.
    std::int32_t consumed = 0;
};

// Where the element inside [0] lies in the caller's bytes (after the outer header, the content
// type and the [0] header), so that a content object told to share its input refers to the
// caller's bytes rather than to the temporary tree; null when it is not there.
const std::uint8_t* contentInPlace(const std::uint8_t* bytes, std::int32_t total, const Z_ITEM* content) {
    // Held in 64 bits so that adding header and content lengths cannot overflow. With 2-byte
    // headers and a 9-byte content type, it goes from 0 to 2, then 13, then 15, where the inner
    // element starts.
    std::int64_t position = 0;
    for (int step = 0; step < 3; ++step) {
        Z_BER_NODE node{};
        if (position >= total ||
            zi_ber_read_header(&node, bytes + position, static_cast<std::int32_t>(total - position)) != ZI_BER_OK) {
            return nullptr;
        }
        position += node.headerLength;
        if (step == 1) position += node.contentLength;  // past the content type
    }
    // The range is checked before the comparison, which then confirms that the bytes at this
    // position are the ones the decoder stored.
    if (content->length < 0 || position + content->length > total ||
        (content->length > 0 && std::memcmp(bytes + position, content->data, static_cast<std::size_t>(content->length)) != 0)) {
        return nullptr;
    }
    return bytes + position;
}

[[nodiscard]] int readContentInfo(Z_CMS_CTX* ctx, Z_NODE_TREE* tree, std::uint32_t type, std::int32_t length,
                                  const std::uint8_t* bytes, ContentInfo* info) {
    Z_BER_NODE header{};
    if (zi_ber_read_header(&header, bytes, length) != ZI_BER_OK) return Z_ERR_BAD_DATA;
    std::int32_t total = 0;
    // An indefinite-length header does not give the size, so the element is walked to its end. For
    // a definite one the size is header plus content: 2 and 20 give 22, which fits an input of 30
    // and leaves 8 trailing bytes out, while an input of 21 is refused.
    if (header.identifier & ZI_BER_INDEFINITE) {
        if (zi_ber_count_elements(bytes, length, &total) != ZI_BER_OK) return Z_ERR_BAD_DATA;
    } else {
        const std::int64_t whole = std::int64_t{header.headerLength} + header.contentLength;
        if (whole > length) return Z_ERR_BAD_DATA;
        total = static_cast<std::int32_t>(whole);
    }
    int rc = zi_cms_content_info_decode(tree, bytes, total, &info->consumed);
    if (rc != 0) return rc;
    Z_ITEM* contentType = nullptr;
    Z_ITEM* content = nullptr;
    // The decoding program allows a ContentInfo without content, but here both nodes are required,
    // since there would be nothing to hand to a content object.
    if (zi_node_tree_find(tree, ZI_CMS_NODES, ZI_CMS_NODE_TYPE, nullptr, &contentType, 0) != 0 ||
        zi_node_tree_find(tree, ZI_CMS_NODES, ZI_CMS_NODE_CONTENT, nullptr, &content, 0) != 0) {
        return Z_ERR_BAD_DATA;
    }
    // The class of module comes from the caller, with content as the default; the content type
    // comes from the encoding.
    const std::uint32_t lookupClass = (type & ZI_CMS_CLASS_MASK) != 0 ? (type & ZI_CMS_CLASS_MASK) : ZI_CMS_CLASS_CONTENT;
    const ZI_CMS_OID oid{static_cast<std::uint32_t>(contentType->length), contentType->data};
    rc = zi_res_find_by_oid(ctx->lib, ctx->mem, ZI_RES_CMS, ZI_CMS_CONTENT_MODULE, lookupClass, &oid, 0, nullptr,
                            &info->item);
    if (rc != 0) return rc;
    const Z_CMS_METHOD* table = nullptr;
    rc = Z_RES_ITEM_get_data(info->item, &table);
    if (rc != 0) return rc;
    if (table == nullptr) return Z_ERR_NOT_SUPPORTED;
    const std::uint32_t wanted = type & ZI_CMS_TYPE_MASK;
    const auto kind = static_cast<std::uint32_t>(table->header.kind);
    // A caller that names a type gets that type or an error. Zero in the type bits accepts
    // whatever the encoding holds.
    if (wanted != 0 && wanted != kind) return Z_ERR_BAD_TYPE;
    info->type = kind | (type & ZI_CMS_CLASS_MASK);
    info->contentLength = content->length;
    info->content = contentInPlace(bytes, total, content);
    return info->content != nullptr ? 0 : Z_ERR_BAD_DATA;
}

// The functions from here to the table adapt the typed entry points to untyped slots. Each casts
// its first pointer back, so a slot must be called with a context that this table belongs to.
[[nodiscard]] int ctxFree(void* ctx) { return zi_cms_ctx_free(static_cast<Z_CMS_CTX*>(ctx)); }
[[nodiscard]] int ctxGetInfo(void* ctx, std::int32_t id, void* out) {
    return zi_cms_ctx_get_info(static_cast<Z_CMS_CTX*>(ctx), id, out);
}
[[nodiscard]] int ctxSetInfo(void* ctx, std::int32_t id, void* value) {
    return zi_cms_ctx_set_info(static_cast<Z_CMS_CTX*>(ctx), id, value);
}
[[nodiscard]] int ctxCtrl(void* ctx, std::int32_t operation, std::int32_t argument, void* data) {
    return zi_cms_ctx_ctrl(static_cast<Z_CMS_CTX*>(ctx), operation, argument, data);
}
[[nodiscard]] int ctxNew(Z_LIB_CTX* lib, const void* moduleData, Z_MEM* mem, void** out) {
    Z_CMS_CTX* made = nullptr;
    const int rc = zi_cms_ctx_new(lib, moduleData, mem, &made);
    // The typed pointer is converted on success alone, leaving the caller's output untouched after
    // a failure.
    if (rc == 0) *out = made;
    return rc;
}
[[nodiscard]] int ctxFind(void* ctx, const Z_RES_CRITERIA* query, Z_MEM* mem, Z_RES_CANDIDATES** out) {
    return zi_cms_ctx_find_resources(static_cast<Z_CMS_CTX*>(ctx), query, mem, out);
}
[[nodiscard]] int ctxDecode(void* ctx, Z_MEM* mem, std::uint32_t value, std::uint32_t type, std::int32_t input,
                            std::int32_t length, const std::uint8_t* bytes, std::int32_t* consumed, void** out) {
    return zi_cms_ctx_decode(static_cast<Z_CMS_CTX*>(ctx), mem, value, type, input, length, bytes, consumed, out);
}

// Entries are matched by position, so their order must follow the structure. A function stored as
// ZI_SLOT has to be cast back to its exact type before it is called. Empty slots are null, which
// callers must test for.
const Z_CMS_METHOD kMethod = {
    {ZI_CMS_TABLE_CONTENT, 0},
    reinterpret_cast<ZI_SLOT>(ctxNew),
    reinterpret_cast<ZI_SLOT>(ctxFree),
    reinterpret_cast<ZI_SLOT>(ctxGetInfo),
    reinterpret_cast<ZI_SLOT>(ctxSetInfo),
    reinterpret_cast<ZI_SLOT>(ctxCtrl),
    reinterpret_cast<ZI_SLOT>(ctxFind),
    reinterpret_cast<ZI_SLOT>(ctxDecode),
    nullptr, nullptr, nullptr, nullptr};

}  // namespace

const Z_CMS_METHOD* zi_cms_ctx_method() { return &kMethod; }

int zi_cms_ctx_new(Z_LIB_CTX* lib, const void*, Z_MEM* mem, Z_CMS_CTX** out) {
    if (lib == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    int rc = zi_lib_ctx_default_mem(lib, &mem);
    if (rc != 0) return rc;
    void* block = nullptr;
    rc = zi_mem_alloc_zero(mem, sizeof(Z_CMS_CTX), &block);
    if (rc != 0) return rc;
    auto* ctx = new (block) Z_CMS_CTX{};
    ctx->method = &kMethod;
    ctx->mem = mem;
    // The first reference belongs to the caller and is given back through zi_cms_ctx_free.
    ctx->references = 1;
    rc = Z_LIB_CTX_reference(lib);
    if (rc == 0) {
        // Stored only once the reference is held, so that releaseAll, on the failure path below,
        // does not give back a reference that was never taken.
        ctx->lib = lib;
        rc = Z_LIB_CTX_get_info(lib, Z_LIB_CTX_INFO_LOCKS, &ctx->locks);
    }
    if (rc != 0) {
        releaseAll(ctx);
        return rc;
    }
    *out = ctx;
    return 0;
}

int zi_cms_ctx_free(Z_CMS_CTX* ctx) {
    if (ctx == nullptr) return 0;
    // A nonzero result means other holders remain. From the initial count of 1, one added
    // reference makes 2, the first free leaves 1 and returns here, and the second reaches 0 and
    // releases the context.
    if (zi_lockset_add(ctx->locks, ZI_LOCK_CMS_REFS, &ctx->references, -1) != 0) return 0;
    releaseAll(ctx);
    return 0;
}

int zi_cms_ctx_get_info(Z_CMS_CTX* ctx, std::int32_t id, void* out) {
    if (ctx == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    switch (id) {
    case ZI_CMS_CTX_LIB:
        *static_cast<Z_LIB_CTX**>(out) = ctx->lib;
        return 0;
    case ZI_CMS_CTX_MEM:
        *static_cast<Z_MEM**>(out) = ctx->mem;
        return 0;
    // This and the following cases may allocate and can therefore fail, unlike the two above,
    // which just read a member.
    case ZI_CMS_CTX_CERTS:
        return subContext(
            ctx, ctx->certs, [ctx](Z_CERT_CTX** made) { return Z_CERT_CTX_new_mem(ctx->lib, ctx->mem, made); },
            releaseCerts, out);
    case ZI_CMS_CTX_CRYPTO:
        return subContext(
            ctx, ctx->crypto, [ctx](Z_CR_CTX** made) { return Z_CR_CTX_new_mem(ctx->lib, ctx->mem, made); },
            releaseCrypto, out);
    case ZI_CMS_CTX_TIME:
        return subContext(
            ctx, ctx->time, [ctx](Z_TIME_CTX** made) { return Z_TIME_CTX_new(ctx->lib, ctx->mem, made); },
            releaseTime, out);
    case ZI_CMS_CTX_KEYS:
        return subContext(
            ctx, ctx->keys, [ctx](Z_PKEY_CTX** made) { return Z_PKEY_CTX_new_mem(ctx->lib, ctx->mem, made); },
            releaseKeys, out);
    default:
        return Z_ERR_NOT_SUPPORTED;
    }
}

int zi_cms_ctx_set_info(Z_CMS_CTX* ctx, std::int32_t id, void* value) {
    if (ctx == nullptr) return Z_ERR_NULL_ARG;
    switch (id) {
    // The library context is fixed at creation, because the sub-contexts already made depend on
    // it.
    case ZI_CMS_CTX_LIB:
        return Z_ERR_DENIED;
    case ZI_CMS_CTX_CERTS: {
        auto* given = static_cast<Z_CERT_CTX*>(value);
        if (given != nullptr) {
            // The new reference is taken before the old one is dropped. A failure leaves the
            // present context in place, and setting the one already held does not destroy it.
            const int rc = zi_ctx_up_ref(given);
            if (rc != 0) return rc;
        }
        // The exchange gives each old pointer to one thread, so it is released once. Passing null
        // clears the field, and the next request through zi_cms_ctx_get_info makes a fresh
        // context.
        if (Z_CERT_CTX* old = ctx->certs.exchange(given)) releaseCerts(old);
        return 0;
    }
    case ZI_CMS_CTX_CRYPTO: {
        auto* given = static_cast<Z_CR_CTX*>(value);
        if (given != nullptr) {
            // Same order as for certificates: reference first, then exchange, then release.
            const int rc = zi_cr_ctx_add_reference(given);
            if (rc != 0) return rc;
        }
        if (Z_CR_CTX* old = ctx->crypto.exchange(given)) releaseCrypto(old);
        return 0;
    }
    default:
        return Z_ERR_NOT_SUPPORTED;
    }
}

int zi_cms_ctx_ctrl(Z_CMS_CTX* ctx, std::int32_t operation, std::int32_t, void* data) {
    if (ctx == nullptr) return Z_ERR_NULL_ARG;
    switch (operation) {
    case ZI_CMS_CTX_CREATE:
        return createContent(ctx, static_cast<Z_CMS_CREATE_REQ*>(data));
    // Each reference added here must be matched by one call to zi_cms_ctx_free.
    case ZI_CMS_CTX_REFERENCE:
        static_cast<void>(zi_lockset_add(ctx->locks, ZI_LOCK_CMS_REFS, &ctx->references, 1));
        return 0;
    default:
        return Z_ERR_NOT_SUPPORTED;
    }
}

int zi_cms_ctx_find_resources(Z_CMS_CTX* ctx, const Z_RES_CRITERIA* query, Z_MEM* mem, Z_RES_CANDIDATES** out) {
    if (ctx == nullptr) return Z_ERR_NULL_ARG;
    return Z_LIB_CTX_find_resources(ctx->lib, query, mem, out);
}

int zi_cms_ctx_decode(Z_CMS_CTX* ctx, Z_MEM* mem, std::uint32_t value, std::uint32_t type, std::int32_t input,
                      std::int32_t length, const std::uint8_t* bytes, std::int32_t* consumed, void** out) {
    if (ctx == nullptr || bytes == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    if (length < 0) return Z_ERR_BAD_DATA;
    Z_NODE_TREE tree{};
    // The tree is needed just for the ContentInfo step but is set up for either kind of input, so
    // there is one cleanup path at the end.
    int rc = zi_node_tree_init(&tree, mem != nullptr ? mem : ctx->mem);
    if (rc != 0) return rc;
    ContentInfo info;
    std::uint32_t objectType = type;
    const std::uint8_t* content = bytes;
    std::int32_t contentLength = length;
    // With this flag the bytes start with a ContentInfo, which supplies the type and the inner
    // range. Without it they are the bare content, and the caller must name the type because the
    // bytes are not examined for it.
    if (input & ZI_CMS_INPUT_CONTENT_INFO) {
        rc = readContentInfo(ctx, &tree, type, length, bytes, &info);
        objectType = info.type;
        content = info.content;
        contentLength = info.contentLength;
    } else if ((type & ZI_CMS_TYPE_MASK) == 0) {
        rc = Z_ERR_NOT_SUPPORTED;
    }
    void* object = nullptr;
    if (rc == 0) {
        // For bare content the item is null, so createContent searches by type. A null memory
        // object is passed on as it is and replaced there by the context's own.
        Z_CMS_CREATE_REQ request{kCreateVersion, objectType, info.item, mem, &object};
        rc = createContent(ctx, &request);
    }
    if (rc == 0) {
        // The decoder is taken from the table of the object just made, so each content type brings
        // its own and a type without one is reported as unsupported.
        const Z_CMS_METHOD* table = zi_cms_table(object);
        const auto decode = table != nullptr ? reinterpret_cast<ZI_CMS_CONTENT_DECODE_FN>(table->decode) : nullptr;
        std::int32_t used = 0;
        rc = decode != nullptr ? decode(object, value, input, contentLength, content, &used) : Z_ERR_NOT_SUPPORTED;
    }
    if (rc == 0) {
        *out = object;
        // For a ContentInfo the count covers the outer element, letting the caller step over it to
        // any bytes that follow. Bare content is reported as consumed in full.
        if (consumed != nullptr) *consumed = (input & ZI_CMS_INPUT_CONTENT_INFO) ? info.consumed : length;
    } else if (object != nullptr) {
        // A failed decode discards the partly filled object, and the caller's output stays
        // unwritten.
        static_cast<void>(Z_CMS_free(object));
    }
    // The object was given a range of the caller's input, not of the tree, so freeing the tree
    // here does not affect an object that shares its input.
    zi_node_tree_free(&tree);
    return rc;
}

int zi_cms_ctx_create(Z_LIB_CTX* lib, Z_MEM* mem, Z_CMS_CTX** out) {
    if (lib == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    const Z_RES_ITEM* item = nullptr;
    // The constructor is found through the library's registered context module, not called
    // directly, so a library without that module cannot make a CMS context.
    int rc = Z_LIB_CTX_get_resource(lib, ZI_RES_CMS, ZI_CMS_CONTEXT_MODULE, 0, nullptr, &item);
    if (rc != 0) return rc;
    const Z_CMS_METHOD* table = nullptr;
    rc = Z_RES_ITEM_get_data(item, &table);
    if (rc != 0) return rc;
    const auto create = table != nullptr ? reinterpret_cast<ZI_CMS_CTX_NEW_FN>(table->create) : nullptr;
    if (create == nullptr) return Z_ERR_NOT_SUPPORTED;
    void* made = nullptr;
    rc = create(lib, table, mem, &made);
    if (rc == 0) *out = static_cast<Z_CMS_CTX*>(made);
    return rc;
}

int zi_cms_ctx_new_content(Z_CMS_CTX* ctx, std::uint32_t flags, Z_MEM* mem, void** out) {
    if (ctx == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    // With no item in the request, createContent picks the module from the flags. The output
    // pointer is passed through, so the module's constructor fills it directly.
    Z_CMS_CREATE_REQ request{kCreateVersion, flags, nullptr, mem, out};
    return zi_cms_ctx_ctrl(ctx, ZI_CMS_CTX_CREATE, 0, &request);
}
