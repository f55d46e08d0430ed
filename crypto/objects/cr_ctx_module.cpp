// The default provider's crypto-context module (resource 600/100000): the context record,
// its lazily made random objects and the creation of crypto objects by kind.

#include "lookup/res_filter.h"
#include "objects/cr_internal.h"
#include "base/lock.h"
#include "base/status.h"
#include "lookup/lib_ctx_internal.h"

#include <new>

namespace {

// Also the fallback table for a context created without one, see zi_cr_ctx_m_new.
constexpr Z_CR_CTX_METHOD kMethod = {
    ZI_METHOD_HEADER_V1, zi_cr_ctx_m_new,     zi_cr_ctx_m_free, zi_cr_ctx_m_set_info,
    zi_cr_ctx_m_get_info, zi_cr_ctx_m_control, zi_cr_ctx_m_find,
};

constexpr std::int32_t kRandomMarkSetting = 49008;
constexpr std::int32_t kInnerRandomInfo = 49022;

// How many references to ctx a cached random object holds, directly or through the inner
// random object it feeds from (other than the entropy object, counted on its own).
std::int32_t selfReferences(Z_CR_CTX* ctx, Z_CR* random, int depth) {
    // The depth limit ends the walk even if the inner random objects form a loop.
    if (random == nullptr || depth > 8) return 0;
    std::int32_t count = 0;
    Z_CR_CTX* owner = nullptr;
    if (Z_CR_get_info(random, Z_CR_INFO_CONTEXT, &owner) == 0 && owner == ctx) ++count;
    Z_CR* inner = nullptr;
    // The entropy object is left out because zi_cr_ctx_m_free counts it in a call of its own. If
    // the default random feeds from it and both belong to ctx, the two calls give 1 + 1 = 2, not
    // 3.
    if (Z_CR_get_info(random, kInnerRandomInfo, &inner) == 0 && inner != nullptr && inner != random &&
        inner != ctx->entropyRandom) {
        count += selfReferences(ctx, inner, depth + 1);
    }
    return count;
}

Z_CR** randomField(Z_CR_CTX* ctx, std::int32_t id) {
    return id == Z_CR_CTX_INFO_RANDOM ? &ctx->defaultRandom : &ctx->entropyRandom;
}

// Info 0 and 1: made on first request, outside the lock, and kept only by the first caller
// to store one.
[[nodiscard]] int lazyRandom(Z_CR_CTX* ctx, std::int32_t id, Z_CR** out) {
    Z_CR** field = randomField(ctx, id);
    Z_CR* standing = nullptr;
    {
        ZiLockGuard held(ctx->locks, ZI_LOCK_CR_CTX_RANDOM);
        standing = *field;
    }
    if (standing != nullptr) {
        *out = standing;
        // The pointer is handed out without a new reference: the object still belongs to the
        // context.
        return 0;
    }
    std::int32_t algorithm = id == Z_CR_CTX_INFO_RANDOM ? Z_ALG_RANDOM : Z_ALG_RANDOM_ENTROPY;
    Z_CR* made = nullptr;
    int rc = Z_CR_new_mem(ctx, ctx->mem, Z_CR_KIND_RANDOM, algorithm, 0, &made);
    if (rc != 0) return rc;
    // The object is initialized, and the default random also marked, before it is stored, so other
    // threads never see one that is half set up.
    rc = made->method->init(made, nullptr, nullptr);
    if (rc != 0) {
        Z_CR_free(made);
        return rc;
    }
    if (id == Z_CR_CTX_INFO_RANDOM) {
        std::int32_t one = 1;
        rc = Z_CR_set_info(made, kRandomMarkSetting, &one);
        if (rc != 0) {
            Z_CR_free(made);
            return rc;
        }
    }
    {
        ZiLockGuard held(ctx->locks, ZI_LOCK_CR_CTX_RANDOM);
        // If two threads both made an object, the first to get here stores its own. The other
        // finds the field filled, keeps its pointer in made and frees it below, and both return
        // the stored object.
        if (*field == nullptr) *field = made, made = nullptr;
        standing = *field;
    }
    Z_CR_free(made);
    *out = standing;
    return 0;
}

// The new object is referenced before the old one is released, so passing in the object already
// cached does not destroy it. A null random empties the field, and the next request for that id
// makes a new object.
[[nodiscard]] int replaceRandom(Z_CR_CTX* ctx, std::int32_t id, Z_CR* random) {
    if (random != nullptr) {
        int rc = random->method->control(random, Z_CR_CTRL_REFERENCE, 0, nullptr);
        if (rc != 0) return rc;
    }
    Z_CR** field = randomField(ctx, id);
    Z_CR* old = nullptr;
    {
        ZiLockGuard held(ctx->locks, ZI_LOCK_CR_CTX_RANDOM);
        old = *field;
        *field = random;
    }
    // Freed after the lock is released: the old object may hold a reference to this context, and
    // dropping it leads into zi_cr_ctx_m_free, which takes the same lock.
    Z_CR_free(old);
    return 0;
}

// The kind module item, looked up once per kind.
[[nodiscard]] int kindItem(Z_CR_CTX* ctx, std::int32_t kind, const Z_RES_ITEM** out) {
    // Kinds count from 1, while the cache counts from 0: kind 3 uses slot 2 and is looked up with
    // the mask 1 << 3 = 8.
    if (kind < 1 || kind > ZI_CR_KIND_COUNT) return Z_ERR_BAD_VALUE;
    std::atomic<const Z_RES_ITEM*>& cache = ctx->kindItems[kind - 1];
    const Z_RES_ITEM* item = cache.load(std::memory_order_acquire);
    // Threads that arrive together may each do the lookup and store a result. A failed lookup is
    // not cached, so the next call tries again.
    if (item == nullptr) {
        int rc = Z_CR_CTX_get_resource(ctx, nullptr, ZI_RES_CR_GLUE, ZI_RES_CR_KIND_MODULE, 1u << kind, nullptr, 0,
                                       nullptr, &item);
        if (rc != 0) return rc;
        // The release store pairs with the acquire load above, so a thread that sees the pointer
        // also sees what was written before it was stored.
        cache.store(item, std::memory_order_release);
    }
    *out = item;
    return 0;
}

}  // namespace

const Z_CR_CTX_METHOD* zi_cr_ctx_method() { return &kMethod; }

int zi_cr_ctx_m_new(Z_LIB_CTX* lib, const Z_CR_CTX_METHOD* table, Z_MEM* mem, Z_CR_CTX** out) {
    if (lib == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    int rc = zi_lib_ctx_default_mem(lib, &mem);
    if (rc != 0) return rc;
    ZiMemBlock block(mem);
    if (ZiStatus made = block.allocate(sizeof(Z_CR_CTX))) return zi_err_map_status(made);
    auto* ctx = new (block.get()) Z_CR_CTX{};
    ctx->method = table != nullptr ? table : &kMethod;
    ctx->mem = mem;
    ctx->references = 1;
    // A library context without locks (no factory) leaves this one unlocked as well.
    if (Z_LIB_CTX_get_info(lib, Z_LIB_CTX_INFO_LOCKS, &ctx->locks) != 0) ctx->locks = nullptr;
    // The context keeps its library context alive. Until this succeeds, block still owns the
    // memory, so the early return gives it back.
    rc = Z_LIB_CTX_reference(lib);
    if (rc != 0) return rc;
    block.release();  // the context frees its own record from now on
    ctx->libCtx = lib;
    if (Z_LIB_CTX_get_info(lib, Z_LIB_CTX_INFO_OBSERVER, &ctx->value6) != 0) ctx->value6 = nullptr;  // no observer
    *out = ctx;
    return 0;
}

// Drops one reference and tears the context down when none is left. The cached random objects may
// refer back to the context, so the count alone would never reach 0. Say the caller and the
// default random hold one reference each: the count goes from 2 to 1, which equals the self
// references, so the random is released, and its own release calls back here and brings the count
// to 0.
int zi_cr_ctx_m_free(Z_CR_CTX* ctx) {
    if (ctx == nullptr) return 0;
    std::int32_t left = 0;
    Z_CR* taken[2] = {nullptr, nullptr};
    {
        // The count and the cached pointers are read under one lock, so no other thread can swap a
        // random object between the decrement and the comparison.
        ZiLockGuard held(ctx->locks, ZI_LOCK_CR_CTX_RANDOM);
        left = zi_lockset_add(ctx->locks, ZI_LOCK_CR_CTX_REFS, &ctx->references, -1);
        // When only the cached random objects still hold the context, let them go: freeing
        // them drops their references and brings the count to 0.
        if (left > 0) {
            std::int32_t self = selfReferences(ctx, ctx->defaultRandom, 0) + selfReferences(ctx, ctx->entropyRandom, 0);
            if (left == self) {
                taken[0] = ctx->defaultRandom;
                taken[1] = ctx->entropyRandom;
                // Emptied before the objects are freed, so that the nested calls their release
                // makes neither count nor free them again.
                ctx->defaultRandom = ctx->entropyRandom = nullptr;
            }
        }
    }
    if (left > 0) {
        // The context may be gone once these are freed.
        Z_CR_free(taken[0]);
        Z_CR_free(taken[1]);
        return 0;
    }
    Z_CR_free(ctx->defaultRandom);
    Z_CR_free(ctx->entropyRandom);
    // Copied out because the record is about to go. The library context is released last, after
    // the final use of the allocator obtained through it.
    Z_MEM* mem = ctx->mem;
    Z_LIB_CTX* lib = ctx->libCtx;
    zi_mem_free(mem, ctx->pairs);
    ctx->~Z_CR_CTX();
    zi_mem_free(mem, ctx);
    zi_lib_ctx_free(lib);
    return 0;
}

// Only the random objects are reference counted; the two plain values are stored as bare pointers
// that the caller must keep valid. The library context, allocator and locks can be read through
// zi_cr_ctx_m_get_info but not replaced here.
int zi_cr_ctx_m_set_info(Z_CR_CTX* ctx, std::int32_t id, void* value) {
    switch (id) {
    case Z_CR_CTX_INFO_RANDOM:
    case Z_CR_CTX_INFO_ENTROPY:
        return replaceRandom(ctx, id, static_cast<Z_CR*>(value));
    case Z_CR_CTX_INFO_VALUE2:
        ctx->value2 = value;
        return 0;
    case Z_CR_CTX_INFO_VALUE6:
        ctx->value6 = value;
        return 0;
    default:
        return Z_ERR_NOT_SUPPORTED;
    }
}

// The id decides which pointer type out must point to. Asking for a random object may create it
// and so may fail; the other ids copy a field, and no reference is added for the caller.
int zi_cr_ctx_m_get_info(Z_CR_CTX* ctx, std::int32_t id, void* out) {
    if (out == nullptr) return Z_ERR_NULL_ARG;
    switch (id) {
    case Z_CR_CTX_INFO_RANDOM:
    case Z_CR_CTX_INFO_ENTROPY:
        return lazyRandom(ctx, id, static_cast<Z_CR**>(out));
    case Z_CR_CTX_INFO_VALUE2:
        *static_cast<void**>(out) = ctx->value2;
        return 0;
    case Z_CR_CTX_INFO_LIB_CTX:
        *static_cast<Z_LIB_CTX**>(out) = ctx->libCtx;
        return 0;
    case Z_CR_CTX_INFO_MEM:
        *static_cast<Z_MEM**>(out) = ctx->mem;
        return 0;
    case Z_CR_CTX_INFO_VALUE6:
        *static_cast<void**>(out) = ctx->value6;
        return 0;
    case Z_CR_CTX_INFO_LOCKS:
        *static_cast<Z_LOCKSET**>(out) = ctx->locks;
        return 0;
    default:
        return Z_ERR_NOT_SUPPORTED;
    }
}

int zi_cr_ctx_m_control(Z_CR_CTX* ctx, std::int32_t command, std::int32_t, void* argument) {
    switch (command) {
    case Z_CR_CTX_CTRL_REFERENCE:
        // Each reference taken here is given back by one call of zi_cr_ctx_m_free.
        zi_lockset_add(ctx->locks, ZI_LOCK_CR_CTX_REFS, &ctx->references, 1);
        return 0;
    case Z_CR_CTX_CTRL_ADD_PAIR:
        return zi_filter_pairs_append(ctx->mem, &ctx->pairs, &ctx->pairCount,
                                      static_cast<const Z_RES_FILTER_PAIR*>(argument));
    case Z_CR_CTX_CTRL_NEW_OBJECT:
        if (argument == nullptr) return Z_ERR_NULL_ARG;
        return zi_cr_ctx_m_new_object(ctx, static_cast<ZI_CR_NEW_REQUEST*>(argument));
    case Z_CR_CTX_CTRL_QUERY:
        if (argument == nullptr) return Z_ERR_NULL_ARG;
        return zi_cr_ctx_m_query(ctx, static_cast<ZI_CR_QUERY_REQUEST*>(argument));
    default:
        return Z_ERR_NOT_SUPPORTED;
    }
}

int zi_cr_ctx_m_find(Z_CR_CTX* ctx, Z_MEM* mem, const Z_RES_CRITERIA* query, Z_RES_CANDIDATES** out) {
    if (query == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    if (mem == nullptr) mem = ctx->mem;
    // The context's own pairs go in front of the query's.
    return zi_lib_ctx_find_with_pairs(ctx->libCtx, ctx->pairs, ctx->pairCount, query, mem, out);
}

int zi_cr_ctx_m_new_object(Z_CR_CTX* ctx, ZI_CR_NEW_REQUEST* request) {
    if (request->out == nullptr) return Z_ERR_NULL_ARG;
    const Z_RES_ITEM* item = nullptr;
    int rc = kindItem(ctx, request->kind, &item);
    if (rc != 0) return rc;
    const Z_CR_METHOD* method = nullptr;
    rc = Z_RES_ITEM_get_data(item, &method);
    if (rc != 0) return rc;
    if (method == nullptr || method->create == nullptr) return Z_ERR_NOT_SUPPORTED;
    // The default is written back into the caller's request, so the request shows the allocator
    // that was used.
    if (request->mem == nullptr) request->mem = ctx->mem;
    return method->create(ctx, item, request->mem, request->kind, request->algorithm, request->flags, request->item,
                          request->out);
}

// An unknown kind, or a module without a query function, is answered with 0 and success: the
// caller learns that nothing is available from the answer, not from an error. Errors from the
// module's own query are passed on.
int zi_cr_ctx_m_query(Z_CR_CTX* ctx, ZI_CR_QUERY_REQUEST* request) {
    request->answer = 0;
    const Z_RES_ITEM* item = nullptr;
    if (kindItem(ctx, request->kind, &item) != 0) return 0;
    const Z_CR_METHOD* method = nullptr;
    if (Z_RES_ITEM_get_data(item, &method) != 0 || method == nullptr || method->query == nullptr) return 0;
    return method->query(ctx, request->algorithm, request->flags, &request->answer);
}
