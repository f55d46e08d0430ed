// The entropy-source collectors of the entropy random objects: whitened chains of the
// provider's entropy-source items, as the object's crypto context lists them.

#include "base/mem.h"
#include "base/status.h"
#include "z_cr.h"
#include "z_data.h"
#include "kernel/kdf/kdf_ctx.h"
#include "provider/entropy/entropy_items.h"
#include "provider/entropy/entropy_sources.h"
#include "provider/item_data.h"
#include "provider/random/random_glue.h"

#include <cstdlib>

namespace {

// Builds the chains of entropy sources behind the entropy random objects. For the ordinary object
// a digest is picked through the object's crypto context, the entropy-source items are listed
// once, and zi_entropy_collector_build runs twice over that list: with the wide mask for the
// seeding chain, with the narrow one for the fast chain. A collector is a whitening source with
// the selected sources linked behind it. For the fixed-bytes object one source serves as both
// chains. The caller owns the chains it receives.
constexpr std::uint32_t kAllSources = 3;
// Masks are matched by bitwise and: an item with flags 2 passes 3 but gives 2 & 1 = 0 here, so it
// joins the seeding chain and not the fast one.
constexpr std::uint32_t kFastSources = 1;
constexpr std::int32_t kWhiteningDigests[] = {162, 163, 164, 64};  // SHA256, SHA384, SHA512, SHA1
constexpr int kListedRoom = 4;

// Turns a failed lookup into null, which listSources answers with Z_ERR_NULL_ARG.
Z_CR_CTX* contextOf(Z_CR* object) {
    Z_CR_CTX* ctx = nullptr;
    if (Z_CR_get_info(object, Z_CR_INFO_CONTEXT, &ctx) != 0) return nullptr;
    return ctx;
}

// The first whitening digest the context offers; a missing one moves on, other errors stop.
[[nodiscard]] int whiteningDigest(Z_CR* object, const Z_DIGEST_METHOD** out) {
    Z_CR_CTX* ctx = contextOf(object);
    // Array order is preference order: with SHA256 missing and SHA384 offered, the first pass sees
    // Z_ERR_NOT_FOUND and the second returns the method of 163.
    for (std::int32_t id : kWhiteningDigests) {
        const Z_RES_ITEM* item = nullptr;
        int rc = Z_CR_CTX_get_resource(ctx, object->mem, ZI_RES_CR_IMPL, id, static_cast<std::uint32_t>(ZI_PROV_DEFAULT_SET),
                                       nullptr, 0, nullptr, &item);
        if (rc == Z_ERR_NOT_FOUND) continue;
        if (rc != 0) return rc;
        // The item exists but cannot hand out its method; the search ends here and does not fall
        // back to a later digest.
        if (item->getData == nullptr) return Z_ERR_NOT_SUPPORTED;
        return item->getData(item, ZI_PROV_REQ_DIGEST_METHOD, out);
    }
    return Z_ERR_NOT_FOUND;
}

// The entropy-source items through the context, in list order; the caller frees a list that
// is not the buffer it gave.
[[nodiscard]] int listSources(Z_CR* object, Z_RES_CANDIDATES** list) {
    Z_CR_CTX* ctx = contextOf(object);
    if (ctx == nullptr || ctx->method == nullptr) return Z_ERR_NULL_ARG;
    Z_RES_CRITERIA criteria{ZI_RES_ENTROPY_SOURCE, ZI_RES_ENTROPY_SOURCE_SUBTYPE, 0, nullptr, 0, nullptr};
    return ctx->method->find(ctx, object->mem, &criteria, list);
}

}  // namespace

// Sets up the whitener first, then adds the items whose flags share a bit with `mask`. Past the
// argument check *out is null unless the whole chain was built. Null items with count 0 are
// accepted, but end in Z_ERR_NOT_FOUND because no source was added.
int zi_entropy_collector_build(Z_CR* object, const Z_DIGEST_METHOD* digest, const Z_RES_ITEM* const* items,
                               std::int32_t count, std::uint32_t mask, Z_ENTROPY_SOURCE** out) {
    if (object == nullptr || digest == nullptr || out == nullptr || (items == nullptr && count != 0)) {
        return Z_ERR_NULL_ARG;
    }
    *out = nullptr;
    Z_ENTROPY_SOURCE* whitener = nullptr;
    int rc = zi_err_map_status(zi_entropy_source_new(&whitener, zi_entropy_whiten_method(), object->mem));
    if (rc == 0) {
        rc = zi_err_map_status(zi_entropy_source_set_info(whitener, ZI_ENTROPY_WHITEN, ZI_ENTROPY_ARG_WHITEN_METHOD,
                                                          const_cast<Z_KDF_METHOD*>(zi_kdf_hash_df_method())));
    }
    if (rc == 0) {
        rc = zi_err_map_status(zi_entropy_source_set_info(whitener, ZI_ENTROPY_WHITEN, ZI_ENTROPY_ARG_WHITEN_DIGEST,
                                                          const_cast<Z_DIGEST_METHOD*>(digest)));
    }
    int added = 0;
    // If items A, B, C all pass the mask, the finished chain is whitener, C, B, A.
    for (std::int32_t i = 0; rc == 0 && i < count; ++i) {
        if ((items[i]->flags & mask) == 0) continue;
        ZI_ENTROPY_METHOD_FN method = nullptr;
        // The item yields an accessor function; calling it below gives the method for the new
        // source.
        rc = Z_RES_ITEM_get_data(items[i], &method);
        if (rc != 0) break;
        Z_ENTROPY_SOURCE* source = nullptr;
        rc = zi_err_map_status(zi_entropy_source_new(&source, method(), object->mem));
        if (rc != 0) break;
        // Each goes directly after the whitener: the chain runs in reverse list order.
        rc = zi_err_map_status(zi_entropy_source_add(whitener, source));
        if (rc != 0) {
            // The source did not get into the chain, so freeing the whitener would not reach it.
            zi_entropy_source_free(source);
            break;
        }
        ++added;
    }
    if (rc == 0 && added == 0) rc = Z_ERR_NOT_FOUND;
    if (rc == 0) {
        const char* named = std::getenv(ZI_ENTROPY_FILE_VARIABLE);
        rc = zi_err_map_status(zi_entropy_source_set_info(whitener, ZI_ENTROPY_FILE, ZI_ENTROPY_ARG_FILE_NAME,
                                                          const_cast<char*>(named != nullptr ? named
                                                                                             : ZI_ENTROPY_FILE_DEFAULT)));
    }
    if (rc != 0) {
        zi_entropy_source_free(whitener);
        return rc;
    }
    *out = whitener;
    return 0;
}

// `list` is written once both chains exist; on an error it keeps what the caller had in it.
int zi_entropy_sources_build(Z_CR* object, ZI_ENTROPY_SOURCE_LIST* list) {
    if (object == nullptr || list == nullptr) return Z_ERR_NULL_ARG;
    const Z_DIGEST_METHOD* digest = nullptr;
    int rc = whiteningDigest(object, &digest);
    if (rc != 0) return rc;
    ZiCandidates<kListedRoom> listed(object->mem);
    rc = listSources(object, listed.slot());
    Z_ENTROPY_SOURCE* seeding = nullptr;
    Z_ENTROPY_SOURCE* fast = nullptr;
    if (rc == 0) rc = zi_entropy_collector_build(object, digest, listed->items, listed->count, kAllSources, &seeding);
    if (rc == 0) rc = zi_entropy_collector_build(object, digest, listed->items, listed->count, kFastSources, &fast);
    if (rc != 0) {
        // If the second build fails, the first chain is complete and still belongs to this
        // function.
        zi_entropy_source_free(seeding);
        return rc;
    }
    list->seeding = seeding;
    list->fast = fast;
    return 0;
}

// Both fields receive the same pointer, so whoever frees the list must compare them and free once,
// as freeChains does.
int zi_entropy_single_source_build(Z_CR* object, ZI_ENTROPY_SOURCE_LIST* list) {
    if (object == nullptr || list == nullptr) return Z_ERR_NULL_ARG;
    Z_ENTROPY_SOURCE* source = nullptr;
    int rc = zi_err_map_status(zi_entropy_source_new(&source, zi_entropy_fixed_method(), object->mem));
    if (rc != 0) return rc;
    list->seeding = source;
    list->fast = source;
    return 0;
}

const ZI_ENTROPY_BUILDER zi_entropy_sources_builder = {zi_entropy_sources_build};
// entropyAttach recognises the fixed-bytes object by this record's address.
const ZI_ENTROPY_BUILDER zi_entropy_single_source_builder = {zi_entropy_single_source_build};
