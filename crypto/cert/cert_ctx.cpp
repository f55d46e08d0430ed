// The certificate-context module (method 1) and the lookups through which every object
// operation finds its method: the context holds the library context's shared view, a crypto
// context (made when it can be), a key context, its flags and its error list.

#include "cert_internal.h"

#include "cert/names/cert_name.h"

#include "base/lock.h"
#include "base/status.h"
#include "dispatch/cr_records.h"
#include "dispatch/providers.h"
#include "dispatch/res_query.h"
#include "lookup/lib_ctx_internal.h"
#include "z_cr.h"
#include "z_err.h"
#include "z_lib_ctx.h"
#include "z_pkey.h"

namespace {

// Declared ahead because kMethod lists these functions while ctxNew stores the address of kMethod.
[[nodiscard]] int ctxNew(Z_LIB_CTX* lib, const Z_RES_ITEM* item, Z_MEM* mem, Z_CERT_CTX** out);
[[nodiscard]] int ctxFree(Z_CERT_CTX* ctx);
[[nodiscard]] int ctxControl(Z_CERT_CTX* ctx, std::int32_t command, std::int32_t unused, void* argument);
[[nodiscard]] int ctxGetInfo(void* ctx, std::int32_t id, void* out);
[[nodiscard]] int ctxSetInfo(void* ctx, std::int32_t id, void* value);
[[nodiscard]] int ctxNewObject(Z_CERT_CTX* ctx, Z_MEM* mem, std::int32_t type, Z_CERT** out);

constexpr ZI_CERT_CTX_METHOD kMethod = {ZI_METHOD_HEADER_V1, ctxNew, ctxFree, ctxControl, ctxGetInfo,
                                        ctxSetInfo, ctxNewObject, zi_cert_name_new};

// Also cleans up a half-built context, whose unmade parts are still null. The library view goes
// after the key and crypto contexts that were made from it, and the block itself goes last because
// the other members are read from it.
void releaseParts(Z_CERT_CTX* ctx) {
    if (ctx->pkeyCtx != nullptr) static_cast<void>(Z_PKEY_CTX_free(ctx->pkeyCtx));
    static_cast<void>(Z_CR_CTX_free(ctx->crCtx));
    if (ctx->errors != nullptr) static_cast<void>(zi_err_list_free(ctx->errors));
    if (ctx->libCtx != nullptr) static_cast<void>(zi_lib_ctx_free(ctx->libCtx));
    zi_mem_free(ctx->mem, ctx);
}

[[nodiscard]] int ctxNew(Z_LIB_CTX* lib, const Z_RES_ITEM*, Z_MEM* mem, Z_CERT_CTX** out) {
    if (lib == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    // Settles which memory object is used; Z_CERT_CTX_new passes none.
    int rc = zi_lib_ctx_default_mem(lib, &mem);
    if (rc != 0) return rc;
    void* block = nullptr;
    // Zeroed memory is what lets releaseParts tell the parts already made from those not reached.
    rc = zi_mem_alloc_zero(mem, sizeof(Z_CERT_CTX), &block);
    if (rc != 0) return rc;
    auto* ctx = static_cast<Z_CERT_CTX*>(block);
    ctx->method = &kMethod;
    // Set before the first step that can fail, since releaseParts frees the block through it.
    ctx->mem = mem;
    ctx->references = 1;
    ctx->type = Z_CERT_TYPE_NONE;
    // Each step runs only if the one before succeeded. The key context is made from the shared
    // view stored here, not from the caller's lib.
    rc = Z_LIB_CTX_get_shared(lib, &ctx->libCtx);
    // The lock set is borrowed: releaseParts does not free it.
    if (rc == 0) rc = Z_LIB_CTX_get_info(lib, Z_LIB_CTX_INFO_LOCKS, &ctx->locks);
    if (rc == 0) rc = Z_PKEY_CTX_new_mem(ctx->libCtx, mem, &ctx->pkeyCtx);
    if (rc == 0) rc = zi_err_list_new(mem, &ctx->errors);
    if (rc != 0) {
        releaseParts(ctx);
        return rc;
    }
    // Without a crypto context the context still reads and writes; signing and verifying
    // then answer that they cannot run.
    if (Z_CR_CTX_new_mem(ctx->libCtx, mem, &ctx->crCtx) != 0) ctx->crCtx = nullptr;
    *out = ctx;
    return 0;
}

[[nodiscard]] int ctxFree(Z_CERT_CTX* ctx) {
    if (ctx == nullptr) return 0;
    // The sum after the change decides: with two holders it is 1 and the context stays, with one
    // it is 0 and the parts are released.
    if (zi_lockset_add(ctx->locks, ZI_LOCK_CERT_REFS, &ctx->references, -1) > 0) return 0;
    releaseParts(ctx);
    return 0;
}

// The context is not tested here, as ctxControl has already refused null. The candidates are
// allocated from the context's own memory.
[[nodiscard]] int query(Z_CERT_CTX* ctx, const Z_RES_CRITERIA* criteria, Z_RES_CANDIDATES** out) {
    if (criteria == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    return Z_LIB_CTX_find_resources(ctx->libCtx, criteria, ctx->mem, out);
}

[[nodiscard]] int ctxControl(Z_CERT_CTX* ctx, std::int32_t command, std::int32_t, void* argument) {
    if (ctx == nullptr) return Z_ERR_NULL_ARG;
    switch (command) {
    case ZI_CERT_CTX_CTRL_REFERENCE:
        // Uses the same lock as ctxFree, so taking and giving back references cannot interleave on
        // the count.
        zi_lockset_add(ctx->locks, ZI_LOCK_CERT_REFS, &ctx->references, 1);
        return 0;
    case ZI_CERT_CTX_CTRL_QUERY: {
        // The argument is a record that holds both the search criteria and the place for the
        // candidates, as control has only one pointer to pass.
        auto* request = static_cast<ZI_CERT_QUERY*>(argument);
        if (request == nullptr) return Z_ERR_NULL_ARG;
        return query(ctx, request->criteria, request->candidates);
    }
    default:
        return Z_ERR_BAD_TYPE;
    }
}

// The id decides what out must point to. Pointers are handed out without a new reference, so the
// caller must not free them, and they can go stale once the context is freed or the part is
// replaced through ctxSetInfo.
[[nodiscard]] int ctxGetInfo(void* object, std::int32_t id, void* out) {
    auto* ctx = static_cast<Z_CERT_CTX*>(object);
    if (ctx == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    switch (id) {
    case Z_CERT_CTX_INFO_LIB_CTX: *static_cast<Z_LIB_CTX**>(out) = ctx->libCtx; return 0;
    case Z_CERT_CTX_INFO_TYPE: *static_cast<std::int32_t*>(out) = ctx->type; return 0;
    case Z_CERT_CTX_INFO_CR_CTX: *static_cast<Z_CR_CTX**>(out) = ctx->crCtx; return 0;
    case Z_CERT_CTX_INFO_PKEY_CTX: *static_cast<Z_PKEY_CTX**>(out) = ctx->pkeyCtx; return 0;
    case Z_CERT_CTX_INFO_FLAGS: *static_cast<std::int32_t*>(out) = ctx->flags; return 0;
    case Z_CERT_CTX_INFO_MEM: *static_cast<Z_MEM**>(out) = ctx->mem; return 0;
    default: return Z_ERR_BAD_VALUE;
    }
}

// The value is the object pointer itself for the two contexts, but the address of an integer for
// the flags.
[[nodiscard]] int ctxSetInfo(void* object, std::int32_t id, void* value) {
    auto* ctx = static_cast<Z_CERT_CTX*>(object);
    if (ctx == nullptr) return Z_ERR_NULL_ARG;
    switch (id) {
    case Z_CERT_CTX_INFO_CR_CTX: {
        auto* crypto = static_cast<Z_CR_CTX*>(value);
        if (crypto != nullptr) {
            // The new reference is taken before the old context is let go. That way setting the
            // same context again cannot drop its last reference, and a failure keeps the old one
            // in place. A null value skips this and just clears the crypto context.
            if (const int rc = zi_cr_ctx_add_reference(crypto); rc != 0) return rc;
        }
        static_cast<void>(Z_CR_CTX_free(ctx->crCtx));
        ctx->crCtx = crypto;
        return 0;
    }
    case Z_CERT_CTX_INFO_PKEY_CTX:
        // Adopted as it is: the context frees it later.
        if (ctx->pkeyCtx != nullptr) static_cast<void>(Z_PKEY_CTX_free(ctx->pkeyCtx));
        ctx->pkeyCtx = static_cast<Z_PKEY_CTX*>(value);
        return 0;
    case Z_CERT_CTX_INFO_FLAGS:
        if (value == nullptr) return Z_ERR_NULL_ARG;
        ctx->flags = *static_cast<const std::int32_t*>(value);
        return 0;
    default:
        return Z_ERR_BAD_VALUE;
    }
}

[[nodiscard]] int ctxNewObject(Z_CERT_CTX* ctx, Z_MEM* mem, std::int32_t type, Z_CERT** out) {
    return zi_cert_object_new(ctx, mem, type, out);
}

// Looks up the context module in the library context instead of calling ctxNew directly, so the
// table found there decides what creates the context. The item is passed on to the create
// function.
[[nodiscard]] int newThroughModule(Z_LIB_CTX* lib, Z_MEM* mem, Z_CERT_CTX** out) {
    if (lib == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    const Z_RES_ITEM* item = nullptr;
    int rc = Z_LIB_CTX_get_resource(lib, ZI_RES_CERT, ZI_CERT_M_CONTEXT, 0, nullptr, &item);
    if (rc != 0) return rc;
    const ZI_CERT_CTX_METHOD* table = nullptr;
    rc = Z_RES_ITEM_get_data(item, &table);
    if (rc != 0) return rc;
    if (table == nullptr || table->create == nullptr) return Z_ERR_NOT_SUPPORTED;
    return table->create(lib, item, mem, out);
}

// Any object passed in must be one that zi_obj_method can read a table from. Null objects give a
// null table, so callers cover both cases with one test.
const ZI_CERT_ANY_METHOD* anyTable(void* object) {
    return object != nullptr ? static_cast<const ZI_CERT_ANY_METHOD*>(zi_obj_method(object)) : nullptr;
}

// A name entry's table ends after three slots (free, get info, set info): a dispatcher that
// reads the control (slot 3) or info slots (4 and 5) of the full table finds nothing there.
bool hasFullTable(const ZI_CERT_ANY_METHOD* table) {
    return static_cast<const void*>(table) != static_cast<const void*>(zi_cert_name_entry_table());
}

}  // namespace

const ZI_CERT_CTX_METHOD* zi_cert_ctx_method() { return &kMethod; }

// Turns a type into the flag word used in resource searches, where no type is 0. An unknown type
// leaves the output unset, so the return code must be checked first.
int zi_cert_type_to_bit(std::int32_t type, std::uint32_t* bit) {
    switch (type) {
    case Z_CERT_TYPE_NONE: *bit = 0; return 0;
    case Z_CERT_TYPE_X509: *bit = ZI_CERT_BIT_X509; return 0;
    case Z_CERT_TYPE_ATTRIBUTE: *bit = ZI_CERT_BIT_ATTRIBUTE; return 0;
    case Z_CERT_TYPE_REQUEST: *bit = ZI_CERT_BIT_REQUEST; return 0;
    default: return Z_ERR_NOT_SUPPORTED;
    }
}

// The type becomes a flag bit, the bit and the method number select a resource, and the data of
// that resource is the method table. An unsupported type fails before any search is made.
int zi_cert_ctx_get_method(Z_CERT_CTX* ctx, std::int32_t method, std::int32_t type, const void** out) {
    if (ctx == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    std::uint32_t bit = 0;
    int rc = zi_cert_type_to_bit(type, &bit);
    if (rc != 0) return rc;
    const Z_RES_ITEM* item = nullptr;
    rc = Z_LIB_CTX_get_resource(ctx->libCtx, ZI_RES_CERT, method, bit, nullptr, &item);
    if (rc != 0) return rc;
    return Z_RES_ITEM_get_data(item, out);
}

int zi_cert_get_method(Z_CERT* object, std::int32_t method, const void** out) {
    if (object == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    // The object supplies both the context to search and the type, so one method number can lead
    // to different tables for a certificate and a request.
    return zi_cert_ctx_get_method(object->ctx, method, object->type, out);
}

// ---- public entry points -----------------------------------------------------------------------

int Z_CERT_CTX_new(Z_LIB_CTX* lib, std::int32_t, std::int32_t, Z_CERT_CTX** out) {
    // The two integers are ignored, and the null memory leaves the choice to the library context.
    return newThroughModule(lib, nullptr, out);
}

int Z_CERT_CTX_new_mem(Z_LIB_CTX* lib, Z_MEM* mem, Z_CERT_CTX** out) { return newThroughModule(lib, mem, out); }

int Z_CERT_CTX_free(Z_CERT_CTX* ctx) {
    // Null is an error here, although ctxFree itself accepts it.
    if (ctx == nullptr || ctx->method == nullptr) return Z_ERR_NULL_ARG;
    if (ctx->method->free == nullptr) return Z_ERR_NOT_SUPPORTED;
    return ctx->method->free(ctx);
}

int Z_CERT_new(Z_CERT_CTX* ctx, Z_MEM* mem, std::int32_t type, Z_CERT** out) {
    if (ctx == nullptr || out == nullptr || ctx->method == nullptr) return Z_ERR_NULL_ARG;
    if (ctx->method->newObject == nullptr) return Z_ERR_NOT_SUPPORTED;
    return ctx->method->newObject(ctx, mem, type, out);
}

int Z_CERT_get_info(void* object, std::int32_t id, void* out) {
    const ZI_CERT_ANY_METHOD* table = anyTable(object);
    if (table == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    // The table test has to come first: reading getInfo from the short table of a name entry would
    // run past its end.
    if (!hasFullTable(table) || table->getInfo == nullptr) return Z_ERR_NOT_SUPPORTED;
    return table->getInfo(object, id, out);
}

// A null value is let through, unlike the null output in Z_CERT_get_info, because it has a meaning
// for some ids, such as clearing the crypto context.
int Z_CERT_set_info(void* object, std::int32_t id, void* value) {
    const ZI_CERT_ANY_METHOD* table = anyTable(object);
    if (table == nullptr) return Z_ERR_NULL_ARG;
    if (!hasFullTable(table) || table->setInfo == nullptr) return Z_ERR_NOT_SUPPORTED;
    return table->setInfo(object, id, value);
}

// Each successful call adds a holder through the object's own control operation and has to be
// matched by a Z_CERT_free.
int Z_CERT_reference(void* object) {
    const ZI_CERT_ANY_METHOD* table = anyTable(object);
    if (table == nullptr) return Z_ERR_NULL_ARG;
    if (!hasFullTable(table) || table->control == nullptr) return Z_ERR_NOT_SUPPORTED;
    return table->control(object, ZI_CERT_CTRL_REFERENCE);
}

// Needs no full-table test, because the short table of a name entry has its free function in slot
// 1 as well. In kMethod that slot is ctxNew and free comes second, so a context must be released
// with Z_CERT_CTX_free instead.
int Z_CERT_free(void* object) {
    const ZI_CERT_ANY_METHOD* table = anyTable(object);
    if (table == nullptr) return Z_ERR_NULL_ARG;
    if (table->slot1 == nullptr) return Z_ERR_NOT_SUPPORTED;
    return reinterpret_cast<int (*)(void*)>(table->slot1)(object);
}
