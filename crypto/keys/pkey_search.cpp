// The key search module (resource 1600/11): walks the objects that the key-source items
// (resource 5000/100) make for a key, one source after another.

#include "lookup/res_filter.h"
#include "keys/pkey_services.h"
#include "keys/keys_items.h"
#include "dispatch/providers.h"
#include "base/status.h"
#include "lookup/lib_ctx_internal.h"
#include "keys/key_internal.h"

namespace {

// The three functions are declared ahead because kMethod needs their addresses, while searchNew
// stores the address of kMethod in each search it makes.
[[nodiscard]] int searchNew(Z_PKEY_CTX* ctx, const Z_RES_ITEM* item, Z_MEM* mem, ZI_PKEY_SEARCH** out);
[[nodiscard]] int searchFree(ZI_PKEY_SEARCH* search);
[[nodiscard]] int searchControl(ZI_PKEY_SEARCH* search, std::int32_t command, void* argument);

constexpr ZI_PKEY_SEARCH_METHOD kMethod = {ZI_METHOD_HEADER_V1, searchNew, searchFree, searchControl};

// The selection mask is 0, since one search module serves keys of whatever type;
// zi_pkey_search_new looks it up with the same 0.
constexpr Z_RES_ITEM kModuleItem = {ZI_RES_PKEY, ZI_PKEY_OP_SEARCH, 0, &ZI_PROVIDER_DEFAULT,
                                    zi_res_get_plain, nullptr, &kMethod};

// Brings a search back to its unstarted state, for a restart as well as for the final release. The
// source object goes before the key it was made for. The filter pairs are left alone, so pairs
// added earlier still narrow the next start.
void dropResults(ZI_PKEY_SEARCH* search) {
    if (search->current != nullptr) zi_cb_obj_release(search->current);
    search->current = nullptr;
    zi_mem_free(search->mem, search->candidates);
    search->candidates = nullptr;
    search->position = 0;
    if (search->key != nullptr) Z_PKEY_free(search->key);
    search->key = nullptr;
}

[[nodiscard]] int searchNew(Z_PKEY_CTX* ctx, const Z_RES_ITEM*, Z_MEM* mem, ZI_PKEY_SEARCH** out) {
    if (ctx == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    // Without memory of its own the search lives in the context's memory, which is why searchFree
    // has to give up the context last.
    if (mem == nullptr) mem = ctx->mem;
    void* block = nullptr;
    int rc = zi_mem_alloc_zero(mem, sizeof(ZI_PKEY_SEARCH), &block);
    if (rc != 0) return rc;
    auto* search = static_cast<ZI_PKEY_SEARCH*>(block);
    search->method = &kMethod;
    search->mem = mem;
    // The context is stored only once its reference is taken; on failure the bare block is freed
    // and no reference is given back.
    rc = Z_PKEY_CTX_reference(ctx);
    if (rc != 0) {
        zi_mem_free(mem, search);
        return rc;
    }
    search->ctx = ctx;
    *out = search;
    return 0;
}

[[nodiscard]] int searchFree(ZI_PKEY_SEARCH* search) {
    dropResults(search);
    zi_mem_free(search->mem, search->pairs);
    // The context pointer is read out before the block that holds it is freed, and released after
    // it, because the block may come from the context's memory.
    Z_PKEY_CTX* ctx = search->ctx;
    zi_mem_free(search->mem, search);
    Z_PKEY_CTX_free(ctx);
    return 0;
}

// The candidates are copied into a block of their own: they outlive this call.
[[nodiscard]] int start(ZI_PKEY_SEARCH* search, Z_PKEY* key) {
    if (key == nullptr) return Z_ERR_NULL_ARG;
    // A start on a running search abandons the earlier walk: its source object, candidate list,
    // position and key all go first.
    dropResults(search);
    Z_RES_CRITERIA criteria{ZI_RES_KEY_SEARCH_SOURCE, ZI_RES_KEY_SEARCH_SOURCE_SUBTYPE, 0, nullptr,
                            search->pairCount, search->pairs};
    ZiCandidates<4> list(search->mem);
    int rc = zi_pkey_ctx_find_items(search->ctx, &criteria, search->mem, list.slot());
    if (rc == 0) {
        // Room for the header plus one pointer per candidate; only the pointers are copied, the
        // resource items themselves are shared.
        auto size = static_cast<std::uint32_t>(sizeof(Z_RES_CANDIDATES) + list->count * sizeof(const Z_RES_ITEM*));
        void* block = nullptr;
        rc = zi_mem_alloc(search->mem, size, &block);
        if (rc == 0) {
            auto* kept = static_cast<Z_RES_CANDIDATES*>(block);
            kept->count = list->count;
            for (std::int32_t i = 0; i < list->count; ++i) kept->items[i] = list->items[i];
            search->candidates = kept;
        }
    }
    // Nothing to find is an empty search, which reports Z_ERR_NOT_FOUND at the first step.
    if (rc == Z_ERR_NOT_FOUND) rc = 0;
    if (rc != 0) return rc;
    rc = Z_PKEY_reference(key);
    // The key is kept only after its reference is taken, so dropResults never releases one the
    // search does not own.
    if (rc == 0) search->key = key;
    return rc;
}

// Drains the current source, then opens the next candidate, until one yields an object or the list
// ends. Z_ERR_NOT_FOUND from a source means only that this source is exhausted; another error goes
// straight to the caller. A search that was never started has no candidates and ends at once.
[[nodiscard]] int next(ZI_PKEY_SEARCH* search, void** out) {
    if (out == nullptr) return Z_ERR_NULL_ARG;
    Z_LIB_CTX* lib = search->ctx->libCtx;
    for (;;) {
        if (search->current != nullptr) {
            int rc = zi_iterator_next(search->current, out);
            if (rc != Z_ERR_NOT_FOUND) return rc;
            zi_cb_obj_release(search->current);
            search->current = nullptr;
        }
        if (search->candidates == nullptr || search->position >= search->candidates->count) return Z_ERR_NOT_FOUND;
        // The position moves on before the source is opened, so after a failed open the next call
        // goes on with the following source.
        const Z_RES_ITEM* item = search->candidates->items[search->position++];
        int rc = zi_res_item_call(lib, search->mem, item, search->key, &search->current);
        if (rc != 0) return rc;
    }
}

[[nodiscard]] int searchControl(ZI_PKEY_SEARCH* search, std::int32_t command, void* argument) {
    switch (command) {
    case ZI_PKEY_SEARCH_START: return start(search, static_cast<Z_PKEY*>(argument));
    case ZI_PKEY_SEARCH_NEXT: return next(search, static_cast<void**>(argument));
    case ZI_PKEY_SEARCH_ADD_PAIR:
        // Pairs are read when a search starts, so one added during a walk takes effect at the next
        // start.
        return zi_filter_pairs_append(search->mem, &search->pairs, &search->pairCount,
                                      static_cast<const Z_RES_FILTER_PAIR*>(argument));
    default: return Z_ERR_BAD_TYPE;
    }
}

}  // namespace

const Z_RES_ITEM* zi_pkey_search_module_item() { return &kModuleItem; }

int zi_pkey_search_new(Z_PKEY_CTX* ctx, Z_MEM* mem, ZI_PKEY_SEARCH** out) {
    if (ctx == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    Z_RES_CRITERIA criteria{ZI_RES_PKEY, ZI_PKEY_OP_SEARCH, 0, nullptr, 0, nullptr};
    ZiCandidates<4> list(ctx->mem);
    int rc = zi_pkey_ctx_find_items(ctx, &criteria, ctx->mem, list.slot());
    // The first item found supplies the method table; any further ones are ignored.
    const Z_RES_ITEM* item = rc == 0 && list->count > 0 ? list->items[0] : nullptr;
    if (rc != 0) return rc;
    if (item == nullptr) return Z_ERR_NOT_FOUND;
    const ZI_PKEY_SEARCH_METHOD* table = nullptr;
    rc = Z_RES_ITEM_get_data(item, &table);
    if (rc != 0) return rc;
    if (table == nullptr || table->create == nullptr) return Z_ERR_NOT_SUPPORTED;
    // The caller's memory is passed on even when null, as searchNew then falls back to the
    // context's.
    return table->create(ctx, item, mem, out);
}

int zi_pkey_search_free(ZI_PKEY_SEARCH* search) {
    if (search == nullptr || search->method == nullptr) return 0;
    return search->method->free(search);
}
