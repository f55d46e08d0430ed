/*
 * Narrows a list of resource items to those that accept an object identifier and hands back the
 * first one left. The search appends its own filter to the caller's, runs the library's resource
 * query with the combined list and turns an empty result into Z_ERR_NOT_FOUND. The filter itself
 * does not fail: it shortens the candidate list in place and leaves judging an empty list to the
 * search. A separate small reader tests one bit of the validation parameters' flags.
 */
#include "cms_lookup.h"

#include "lookup/lib_ctx_internal.h"
#include "pkix/verify/verify.h"

#include "z_err.h"
#include "z_lib_ctx.h"

#include <vector>

namespace {

constexpr int kFoundRoom = 7;
constexpr std::uint32_t kStrictConsistency = 0x10000;

}  // namespace

// The extern declaration in the header gives this constant external linkage; a const defined
// without it would be private to this file.
const Z_RES_FILTER zi_cms_oid_filter = {1, "CMS OID Filter", zi_res_oid_filter, nullptr};

int zi_res_oid_filter(const Z_RES_FILTER*, const Z_RES_CRITERIA*, const void* oid, const void*,
                      Z_RES_CANDIDATES* candidates) {
    if (oid == nullptr || candidates == nullptr) return 0;
    std::int32_t kept = 0;
    // Kept items move down in place and in order; kept never passes i, so no unread entry is
    // overwritten. With A, B, C and B refusing, the array becomes A, C, C and the count 2. An item
    // without a get-data function is dropped.
    for (std::int32_t i = 0; i < candidates->count; ++i) {
        const Z_RES_ITEM* item = candidates->items[i];
        // The item reads the OID record through its out argument and leaves it as it is.
        const bool accepts = item->getData != nullptr &&
                             item->getData(item, ZI_RES_REQ_MATCH_BYTES, const_cast<void*>(oid)) == 0;
        if (accepts) candidates->items[kept++] = item;
    }
    candidates->count = kept;
    return 0;
}

int zi_res_find_by_oid(Z_LIB_CTX* lib, Z_MEM* mem, std::int32_t type, std::int32_t subtype, std::uint32_t flags,
                       const ZI_CMS_OID* oid, std::int32_t filterCount, const Z_RES_FILTER_PAIR* filters,
                       const Z_RES_ITEM** out) {
    if (lib == nullptr || out == nullptr || filterCount < 0 || (filterCount > 0 && filters == nullptr)) {
        return Z_ERR_NULL_ARG;
    }
    int rc = zi_lib_ctx_default_mem(lib, &mem);
    if (rc != 0) return rc;
    std::vector<Z_RES_FILTER_PAIR> pairs(filters, filters + filterCount);
    pairs.push_back({&zi_cms_oid_filter, oid});
    // Built after push_back, because the criteria hold a pointer into the vector and growing it
    // could move the pairs.
    Z_RES_CRITERIA criteria{type, subtype, flags, nullptr, static_cast<std::int32_t>(pairs.size()), pairs.data()};
    ZiCandidates<kFoundRoom> found(mem);
    rc = Z_LIB_CTX_find_resources(lib, &criteria, mem, found.slot());
    if (rc != 0) return rc;
    if (found->count < 1) return Z_ERR_NOT_FOUND;
    *out = found->items[0];
    return 0;
}

int zi_verify_params_strict_17(Z_VERIFY_PARAMS* params, std::int32_t* out) {
    if (params == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    std::uint32_t flags = 0;
    const int rc = zi_verify_params_get_flags(params, &flags);
    if (rc != 0) return rc;
    *out = (flags & kStrictConsistency) != 0 ? 1 : 0;
    return 0;
}
