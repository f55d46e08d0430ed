/*
 * Turns lookups by type, subtype and mask into calls of the context's find method and, where
 * asked, fetches the data or extra part of the item found. Single-item lookups take the first
 * candidate; the find functions return the whole candidate list to the caller. The same path works
 * for contexts and shared views, since it goes through the method table. The last two functions
 * use a context to run an item's constructor and to allocate a search criteria record.
 */
#include "base/status.h"
#include "lookup/lib_ctx_internal.h"

namespace {

// Lookups allocate nothing when at most this many items share the key.
constexpr int kStackCandidates = 4;

}  // namespace

int Z_LIB_CTX_get_resource(Z_LIB_CTX* ctx, std::int32_t type, std::int32_t subtype, std::uint32_t mask,
                           const void* lookupData, const Z_RES_ITEM** out) {
    if (ctx == nullptr || ctx->method == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    Z_RES_CRITERIA criteria{type, subtype, mask, lookupData, 0, nullptr};
    Z_MEM* mem = nullptr;
    int rc = ctx->method->getInfo(ctx, Z_LIB_CTX_INFO_MEM, &mem);
    if (rc != 0) return rc;
    ZiCandidates<kStackCandidates> list(mem);
    rc = ctx->method->find(ctx, mem, &criteria, list.slot());
    // Reading the first entry relies on a zero result meaning that at least one candidate was
    // left. On failure the caller's pointer is not written.
    if (rc == 0) *out = list->items[0];
    return rc;
}

int zi_lib_ctx_get_resource_data(Z_LIB_CTX* ctx, std::int32_t type, std::int32_t subtype, std::uint32_t mask,
                                 const void* lookupData, void* out) {
    const Z_RES_ITEM* item = nullptr;
    int rc = Z_LIB_CTX_get_resource(ctx, type, subtype, mask, lookupData, &item);
    return rc != 0 ? rc : Z_RES_ITEM_get_data(item, out);
}

int zi_lib_ctx_get_resource_func(Z_LIB_CTX* ctx, std::int32_t type, std::int32_t subtype, std::uint32_t mask,
                                 const void* lookupData, void* out) {
    const Z_RES_ITEM* item = nullptr;
    int rc = Z_LIB_CTX_get_resource(ctx, type, subtype, mask, lookupData, &item);
    return rc != 0 ? rc : Z_RES_ITEM_get_extra(item, out);
}

// A null memory object is passed on as it is; ctxFind then uses the context's own.
int Z_LIB_CTX_find_resources(Z_LIB_CTX* ctx, const Z_RES_CRITERIA* query, Z_MEM* mem, Z_RES_CANDIDATES** out) {
    if (ctx == nullptr || ctx->method == nullptr || query == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    return ctx->method->find(ctx, mem, query, out);
}

int zi_lib_ctx_find_with_pairs(Z_LIB_CTX* ctx, const Z_RES_FILTER_PAIR* leading, std::int32_t leadingCount,
                               const Z_RES_CRITERIA* query, Z_MEM* mem, Z_RES_CANDIDATES** out) {
    // With nothing to put in front, the query is used directly and no joined copy is made.
    if (leadingCount == 0) return Z_LIB_CTX_find_resources(ctx, query, mem, out);
    ZI_JOINED_CRITERIA joined;
    int rc = zi_joined_criteria_init(&joined, leading, leadingCount, query, mem);
    if (rc != 0) return rc;
    rc = Z_LIB_CTX_find_resources(ctx, &joined.criteria, mem, out);
    // The candidates outlive this call but the joined pairs do not, so the release waits until the
    // search has returned.
    zi_joined_criteria_release(&joined);
    return rc;
}

// The memory object goes to the constructor unchanged, so a null one is not replaced by the
// context's here.
int zi_res_item_call(Z_LIB_CTX* ctx, Z_MEM* mem, const Z_RES_ITEM* item, void* object, void** out) {
    if (ctx == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    const ZI_MODULE_RECORD* record = nullptr;
    int rc = Z_RES_ITEM_get_data(item, &record);
    if (rc != 0) return rc;
    if (record == nullptr || record->create == nullptr) return Z_ERR_NOT_SUPPORTED;
    return record->create(ctx, mem, item, object, out);
}

// The record stores the context without taking a reference, so it does not keep the context alive.
// The memory object it came from is stored with it, after a null one has been replaced by the
// context's.
int zi_search_criteria_new(Z_LIB_CTX* ctx, Z_MEM* mem, ZI_SEARCH_CRITERIA** out) {
    if (ctx == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    int rc = zi_lib_ctx_default_mem(ctx, &mem);
    if (rc != 0) return rc;
    void* block = nullptr;
    rc = zi_mem_alloc_zero(mem, sizeof(ZI_SEARCH_CRITERIA), &block);
    if (rc != 0) return rc;
    auto* criteria = static_cast<ZI_SEARCH_CRITERIA*>(block);
    criteria->ctx = ctx;
    criteria->flags = 1;
    criteria->mem = mem;
    *out = criteria;
    return 0;
}
