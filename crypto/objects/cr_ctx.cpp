// Public entry points of the crypto context.

#include "objects/cr_internal.h"
#include "base/status.h"
#include "lookup/lib_ctx_internal.h"

namespace {

// Lookups allocate nothing when at most this many items share the key.
constexpr int kStackCandidates = 4;

}  // namespace

// The context is built by whichever module the library context supplies, so this function knows
// only the method table. A null mem is passed on for the module's create to settle.
int Z_CR_CTX_new_mem(Z_LIB_CTX* lib, Z_MEM* mem, Z_CR_CTX** out) {
    if (lib == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    const Z_CR_CTX_METHOD* table = nullptr;
    int rc = zi_lib_ctx_get_resource_data(lib, ZI_RES_CR_GLUE, ZI_RES_CR_CTX_MODULE, 0, nullptr, &table);
    if (rc != 0) return rc;
    if (table == nullptr || table->create == nullptr) return Z_ERR_NOT_SUPPORTED;
    return table->create(lib, table, mem, out);
}

int Z_CR_CTX_new(Z_LIB_CTX* lib, std::int32_t, Z_CR_CTX** out) { return Z_CR_CTX_new_mem(lib, nullptr, out); }

// A null context, or one without a method table, counts as already freed and gives 0.
int Z_CR_CTX_free(Z_CR_CTX* ctx) {
    if (ctx == nullptr || ctx->method == nullptr) return 0;
    if (ctx->method->free != nullptr) ctx->method->free(ctx);
    return 0;
}

int Z_CR_CTX_get_info(Z_CR_CTX* ctx, std::int32_t id, void* out) {
    if (ctx == nullptr || ctx->method == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    return ctx->method->getInfo(ctx, id, out);
}

int Z_CR_CTX_lookup(Z_CR_CTX* ctx, std::int32_t kind, std::int32_t algorithm, std::int32_t flags, std::int32_t* out) {
    if (ctx == nullptr || ctx->method == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    // The answer starts at 0 and is copied out even when control fails, so the caller reads 0
    // unless the module wrote something else.
    ZI_CR_QUERY_REQUEST request{kind, algorithm, flags, 0};
    int rc = ctx->method->control(ctx, Z_CR_CTX_CTRL_QUERY, 0, &request);
    *out = request.answer;
    return rc;
}

int Z_CR_CTX_get_resource(Z_CR_CTX* ctx, Z_MEM* mem, std::int32_t type, std::int32_t subtype, std::uint32_t flags,
                          const void* data, std::int32_t pairCount, const Z_RES_FILTER_PAIR* pairs,
                          const Z_RES_ITEM** out) {
    if (ctx == nullptr || ctx->method == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    // Without an allocator from the caller, the candidate list uses the context's own.
    if (mem == nullptr) {
        int rc = ctx->method->getInfo(ctx, Z_CR_CTX_INFO_MEM, &mem);
        if (rc != 0) return rc;
    }
    Z_RES_CRITERIA criteria{type, subtype, flags, data, pairCount, pairs};
    ZiCandidates<kStackCandidates> list(mem);
    int rc = ctx->method->find(ctx, mem, &criteria, list.slot());
    // The first candidate wins, so the order in which find returns them decides the choice. The
    // comma expression stores the item and yields 0; with no candidates, out is not written and
    // the result is Z_ERR_NOT_FOUND.
    if (rc == 0) rc = list->count > 0 ? (*out = list->items[0], 0) : Z_ERR_NOT_FOUND;
    return rc;
}
