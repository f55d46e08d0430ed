// The key-context module (resource 1600/1): a context that serves every key type, finds
// the key-type modules with its own filter pairs and holds a crypto context made on demand.

#include "lookup/res_filter.h"
#include "keys/pkey_services.h"
#include "keys/keys_items.h"
#include "dispatch/providers.h"
#include "base/lock.h"
#include "base/status.h"
#include "objects/cr_internal.h"
#include "lookup/lib_ctx_internal.h"
#include "keys/key_internal.h"

namespace {

// Creates, shares and serves key contexts. The public constructors find the context module in a
// library context and call its create slot; later calls go through the method table stored in the
// context. Finds and new keys both search the library context with the filter pairs added so far,
// so a pair affects only the searches made after it. The reference count and the making of the
// crypto context use the same lock. The last free releases what the context holds and then its
// block.
[[nodiscard]] int ctxNew(Z_LIB_CTX* lib, const Z_RES_ITEM* item, Z_MEM* mem, Z_PKEY_CTX** out);
[[nodiscard]] int ctxFree(Z_PKEY_CTX* ctx);
[[nodiscard]] int ctxGetInfo(Z_PKEY_CTX* ctx, std::int32_t id, void* out);
[[nodiscard]] int ctxSetInfo(Z_PKEY_CTX* ctx, std::int32_t id, void* value);
[[nodiscard]] int ctxControl(Z_PKEY_CTX* ctx, std::int32_t command, void* argument);

// The entries are positional, and ctxGetInfo, ctxSetInfo and ctxControl share one signature, so
// the compiler would accept them in a wrong order.
constexpr Z_PKEY_CTX_METHOD kMethod = {ZI_METHOD_HEADER_V1, ctxNew, ctxFree, ctxGetInfo, ctxSetInfo, ctxControl};

// Filed under the same resource, operation and zero that newThroughModule asks for, with the
// method table as the data it reads back.
constexpr Z_RES_ITEM kModuleItem = {ZI_RES_PKEY, ZI_PKEY_OP_CONTEXT, 0, &ZI_PROVIDER_DEFAULT,
                                    zi_res_get_plain, nullptr, &kMethod};

// Data not marked as borrowed is freed through the context's memory, so a caller handing over
// ownership must have allocated it there. Borrowed data is only forgotten.
void releaseData(Z_PKEY_CTX* ctx) {
    if (!(ctx->flags & ZI_PKEY_CTX_DATA_BORROWED)) zi_mem_free(ctx->mem, ctx->data);
    ctx->data = nullptr;
}

// Also run by ctxNew on a half-built context, where members not yet set are still zero. The block
// goes last, because the other members and the memory pointer are read from it.
void releaseParts(Z_PKEY_CTX* ctx) {
    zi_mem_free(ctx->mem, ctx->pairs);
    Z_CR_CTX_free(ctx->crCtx);
    if (ctx->object != nullptr) zi_cb_obj_release(ctx->object);
    // Attached data the context owns goes with it.
    releaseData(ctx);
    zi_lib_ctx_free(ctx->libCtx);
    zi_mem_free(ctx->mem, ctx);
}

[[nodiscard]] int ctxNew(Z_LIB_CTX* lib, const Z_RES_ITEM* item, Z_MEM* mem, Z_PKEY_CTX** out) {
    if (lib == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    int rc = zi_lib_ctx_default_mem(lib, &mem);
    if (rc != 0) return rc;
    // Without an item the built-in table serves; with one, the item's data decides which table the
    // context carries.
    const Z_PKEY_CTX_METHOD* table = &kMethod;
    if (item != nullptr) {
        rc = Z_RES_ITEM_get_data(item, &table);
        if (rc != 0) return rc;
    }
    void* block = nullptr;
    // Zeroed memory lets releaseParts run after any later failure, and starts the context with no
    // pairs, no flags and no crypto context.
    rc = zi_mem_alloc_zero(mem, sizeof(Z_PKEY_CTX), &block);
    if (rc != 0) return rc;
    auto* ctx = static_cast<Z_PKEY_CTX*>(block);
    ctx->method = table;
    ctx->mem = mem;
    ctx->references = 1;
    rc = Z_LIB_CTX_get_shared(lib, &ctx->libCtx);
    if (rc == 0) rc = Z_LIB_CTX_get_info(lib, Z_LIB_CTX_INFO_LOCKS, &ctx->locks);
    if (rc == 0) rc = Z_LIB_CTX_get_info(lib, Z_LIB_CTX_INFO_OBSERVER, &ctx->observerArgument);
    if (rc != 0) {
        releaseParts(ctx);
        return rc;
    }
    *out = ctx;
    return 0;
}

[[nodiscard]] int ctxFree(Z_PKEY_CTX* ctx) {
    // With two references the count drops to 1 and the context stays; the next call brings it to 0
    // and releases it.
    if (zi_lockset_add(ctx->locks, ZI_LOCK_PKEY_CTX_REFS, &ctx->references, -1) > 0) return 0;
    releaseParts(ctx);
    return 0;
}

[[nodiscard]] int cryptoContext(Z_PKEY_CTX* ctx, Z_CR_CTX** out) {
    // Held across both the test and the creation, so two threads cannot each make a crypto
    // context. The creating call therefore runs with the reference-count lock taken.
    ZiLockGuard held(ctx->locks, ZI_LOCK_PKEY_CTX_REFS);
    int rc = 0;
    if (ctx->crCtx == nullptr) rc = Z_CR_CTX_new_mem(ctx->libCtx, ctx->mem, &ctx->crCtx);
    *out = ctx->crCtx;
    return rc;
}

// Pointers are handed out without a new reference, so they hold only as long as the context does.
// The id fixes what out must point to, since the casts cannot check it.
[[nodiscard]] int ctxGetInfo(Z_PKEY_CTX* ctx, std::int32_t id, void* out) {
    if (out == nullptr) return Z_ERR_NULL_ARG;
    switch (id) {
    case Z_PKEY_CTX_INFO_LIB_CTX: *static_cast<Z_LIB_CTX**>(out) = ctx->libCtx; return 0;
    case Z_PKEY_CTX_INFO_METHOD: *static_cast<const Z_PKEY_CTX_METHOD**>(out) = ctx->method; return 0;
    case Z_PKEY_CTX_INFO_CR_CTX: return cryptoContext(ctx, static_cast<Z_CR_CTX**>(out));
    case Z_PKEY_CTX_INFO_FLAGS: *static_cast<std::int32_t*>(out) = ctx->flags; return 0;
    case Z_PKEY_CTX_INFO_DATA: *static_cast<void**>(out) = ctx->data; return 0;
    case Z_PKEY_CTX_INFO_MEM: *static_cast<Z_MEM**>(out) = ctx->mem; return 0;
    case Z_PKEY_CTX_INFO_OBJECT: *static_cast<void**>(out) = ctx->object; return 0;
    case Z_PKEY_CTX_INFO_LOCKS: *static_cast<Z_LOCKSET**>(out) = ctx->locks; return 0;
    default: return Z_ERR_NOT_SUPPORTED;
    }
}

[[nodiscard]] int ctxSetInfo(Z_PKEY_CTX* ctx, std::int32_t id, void* value) {
    switch (id) {
    case Z_PKEY_CTX_INFO_FLAGS:
        if (value == nullptr) return Z_ERR_NULL_ARG;
        // Flags are only added here: 0x1 already set and 0x4 given makes 0x5, and passing 0 clears
        // nothing.
        ctx->flags |= *static_cast<const std::int32_t*>(value);
        return 0;
    case Z_PKEY_CTX_INFO_DATA:
        // The old data must go first, while the borrowed flag still describes it. The flag is then
        // cleared, so new data counts as owned; a caller who keeps ownership must set the flag
        // after the data, not before.
        releaseData(ctx);
        ctx->data = value;
        ctx->flags &= ~ZI_PKEY_CTX_DATA_BORROWED;
        return 0;
    case Z_PKEY_CTX_INFO_OBJECT: {
        if (value != nullptr) {
            // The new object is referenced before the old one is released, so setting the same
            // object again cannot drop its last reference. A null value just detaches the old one.
            int rc = zi_cb_obj_reference(value);
            if (rc != 0) return rc;
        }
        void* old = ctx->object;
        ctx->object = value;
        if (old != nullptr) zi_cb_obj_release(old);
        return 0;
    }
    default:
        return Z_ERR_NOT_SUPPORTED;
    }
}

// The library context's find, with the key context's pairs ahead of the criteria's own.
[[nodiscard]] int find(Z_PKEY_CTX* ctx, const ZI_PKEY_FIND_RECORD* record) {
    if (record == nullptr || record->criteria == nullptr || record->candidates == nullptr) return Z_ERR_NULL_ARG;
    Z_MEM* mem = record->mem != nullptr ? record->mem : ctx->mem;
    return zi_lib_ctx_find_with_pairs(ctx->libCtx, ctx->pairs, ctx->pairCount, record->criteria, mem,
                                      record->candidates);
}

[[nodiscard]] int newKey(Z_PKEY_CTX* ctx, const ZI_PKEY_NEW_REQUEST* request) {
    if (request == nullptr || request->out == nullptr) return Z_ERR_NULL_ARG;
    std::uint32_t bit = 0;
    int rc = zi_pkey_type_to_flag(request->type, &bit);
    if (rc != 0) return rc;
    Z_RES_CRITERIA criteria{ZI_RES_PKEY, ZI_PKEY_OP_NEW, bit, nullptr, 0, nullptr};
    ZiCandidates<4> list(ctx->mem);
    ZI_PKEY_FIND_RECORD record{&criteria, ctx->mem, list.slot()};
    rc = find(ctx, &record);
    // The first candidate wins. A search that succeeds with an empty list becomes Z_ERR_NOT_FOUND
    // below, kept apart from a search that fails.
    const Z_RES_ITEM* item = rc == 0 && list->count > 0 ? list->items[0] : nullptr;
    if (rc != 0) return rc;
    if (item == nullptr) return Z_ERR_NOT_FOUND;
    const Z_PKEY_METHOD* table = nullptr;
    rc = Z_RES_ITEM_get_data(item, &table);
    if (rc != 0) return rc;
    if (table == nullptr || table->create == nullptr) return Z_ERR_NOT_SUPPORTED;
    // The request's memory goes ahead of the context's, which is how a null mem from Z_PKEY_new
    // ends up as the context's own.
    return table->create(ctx, item, request->mem != nullptr ? request->mem : ctx->mem, request->type, request->out);
}

// The command fixes the argument's type: a find record, a new-key request or a filter pair; the
// reference command ignores it. An unknown command answers Z_ERR_BAD_TYPE, while an unknown info
// id answers Z_ERR_NOT_SUPPORTED.
[[nodiscard]] int ctxControl(Z_PKEY_CTX* ctx, std::int32_t command, void* argument) {
    switch (command) {
    case Z_PKEY_CTX_CTRL_REFERENCE:
        zi_lockset_add(ctx->locks, ZI_LOCK_PKEY_CTX_REFS, &ctx->references, 1);
        return 0;
    case Z_PKEY_CTX_CTRL_FIND:
        return find(ctx, static_cast<const ZI_PKEY_FIND_RECORD*>(argument));
    case Z_PKEY_CTX_CTRL_NEW_KEY:
        return newKey(ctx, static_cast<const ZI_PKEY_NEW_REQUEST*>(argument));
    case Z_PKEY_CTX_CTRL_ADD_PAIR:
        // Array and count go by address so that the append can replace both. The context's memory
        // is used because releaseParts frees the array through it.
        return zi_filter_pairs_append(ctx->mem, &ctx->pairs, &ctx->pairCount,
                                      static_cast<const Z_RES_FILTER_PAIR*>(argument));
    default:
        return Z_ERR_BAD_TYPE;
    }
}

[[nodiscard]] int newThroughModule(Z_LIB_CTX* lib, Z_MEM* mem, Z_PKEY_CTX** out) {
    if (lib == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    const Z_RES_ITEM* item = nullptr;
    int rc = Z_LIB_CTX_get_resource(lib, ZI_RES_PKEY, ZI_PKEY_OP_CONTEXT, 0, nullptr, &item);
    if (rc != 0) return rc;
    const Z_PKEY_CTX_METHOD* table = nullptr;
    rc = Z_RES_ITEM_get_data(item, &table);
    if (rc != 0) return rc;
    if (table == nullptr || table->create == nullptr) return Z_ERR_NOT_SUPPORTED;
    // The item goes along so that the new context takes its table from the same module that
    // creates it.
    return table->create(lib, item, mem, out);
}

}  // namespace

const Z_RES_ITEM* zi_pkey_ctx_module_item() { return &kModuleItem; }

// The two unnamed integers have no effect, and the null memory leaves the choice to the create
// slot.
int Z_PKEY_CTX_new(Z_LIB_CTX* lib, std::int32_t, std::int32_t, Z_PKEY_CTX** out) {
    return newThroughModule(lib, nullptr, out);
}

int Z_PKEY_CTX_new_mem(Z_LIB_CTX* lib, Z_MEM* mem, Z_PKEY_CTX** out) { return newThroughModule(lib, mem, out); }

// Through the context's own typed slot, as the generic free would, without calling it through
// a pointer of another type.
int Z_PKEY_CTX_free(Z_PKEY_CTX* ctx) {
    if (ctx == nullptr || ctx->method == nullptr) return Z_ERR_NULL_ARG;
    if (ctx->method->free == nullptr) return Z_ERR_NOT_SUPPORTED;
    // The slot's code is dropped, so 0 does not tell whether this was the last reference.
    static_cast<void>(ctx->method->free(ctx));
    return 0;
}

int Z_PKEY_CTX_reference(Z_PKEY_CTX* ctx) {
    if (ctx == nullptr || ctx->method == nullptr) return Z_ERR_NULL_ARG;
    if (ctx->method->control == nullptr) return Z_ERR_NOT_SUPPORTED;
    return ctx->method->control(ctx, Z_PKEY_CTX_CTRL_REFERENCE, nullptr);
}

// Lends the context's memory without changing its ownership; the private-key decode uses it when
// its caller names none.
int Z_PKEY_CTX_get_mem(Z_PKEY_CTX* ctx, Z_MEM** out) {
    if (ctx == nullptr || ctx->method == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    if (ctx->method->getInfo == nullptr) return Z_ERR_NOT_SUPPORTED;
    return ctx->method->getInfo(ctx, Z_PKEY_CTX_INFO_MEM, out);
}
