/*
 * Maps key types to selection bits and looks up resources through a key context's own method table
 * instead of calling the lookup directly. A lookup packs its criteria, memory and result address
 * into one record and hands it to the context's control slot. The data lookup builds on this: it
 * asks the context for its memory, runs the find and reads the data of the first candidate.
 */
#include "keys/pkey_services.h"

#include "base/object_model.h"
#include "base/status.h"

namespace {

// Key contexts answer through slots typed for their own record; calling them through a
// pointer of another type would be undefined.
using GetInfoFn = int (*)(Z_PKEY_CTX* ctx, std::int32_t id, void* out);
using ControlFn = int (*)(Z_PKEY_CTX* ctx, std::int32_t command, void* argument);

}  // namespace

int zi_pkey_type_to_flag(std::int32_t keyType, std::uint32_t* out) {
    if (out == nullptr) return Z_ERR_NULL_ARG;
    switch (keyType) {
    case -1: *out = 0x1; return 0;
    case 6: *out = 0x2; return 0;
    case 116: *out = 0x4; return 0;
    case 1001: *out = 0x8; return 0;
    case 28: *out = 0x10; return 0;
    case 178: *out = 0x20; return 0;
    case 1002: *out = 0x40; return 0;
    // An unknown type leaves the output untouched, so the result must be checked before the flag
    // is used.
    default: return Z_ERR_BAD_TYPE;
    }
}

int zi_pkey_ctx_find_items(void* keyCtx, const Z_RES_CRITERIA* criteria, Z_MEM* mem, Z_RES_CANDIDATES** candidates) {
    if (keyCtx == nullptr || criteria == nullptr || mem == nullptr || candidates == nullptr) return Z_ERR_NULL_ARG;
    if (zi_obj_method(keyCtx) == nullptr) return Z_ERR_NULL_ARG;
    auto control = reinterpret_cast<ControlFn>(zi_method_slot(zi_obj_method(keyCtx), 5));
    if (control == nullptr) return Z_ERR_NOT_SUPPORTED;
    // The record lives on this stack frame and is valid only during the control call.
    ZI_PKEY_FIND_RECORD record{criteria, mem, candidates};
    return control(static_cast<Z_PKEY_CTX*>(keyCtx), ZI_PKEY_CTX_CTRL_FIND, &record);
}

int zi_ctx_find_resource_data(void* keyCtx, std::int32_t type, std::int32_t subtype, std::uint32_t mask,
                              const void* lookupData, void* out) {
    if (keyCtx == nullptr || out == nullptr || zi_obj_method(keyCtx) == nullptr) return Z_ERR_NULL_ARG;
    auto getInfo = reinterpret_cast<GetInfoFn>(zi_method_slot(zi_obj_method(keyCtx), 3));
    if (getInfo == nullptr) return Z_ERR_NOT_SUPPORTED;
    Z_MEM* mem = nullptr;
    // The candidate list needs memory, and the caller gives none, so the context's own is used.
    int rc = getInfo(static_cast<Z_PKEY_CTX*>(keyCtx), ZI_PKEY_CTX_INFO_MEM, &mem);
    if (rc != 0) return rc;
    Z_RES_CRITERIA criteria{type, subtype, mask, lookupData, 0, nullptr};
    ZiCandidates<4> list(mem);
    rc = zi_pkey_ctx_find_items(keyCtx, &criteria, mem, list.slot());
    // An empty list that came with success is still reported as not found.
    if (rc == 0) rc = list->count > 0 ? Z_RES_ITEM_get_data(list->items[0], out) : Z_ERR_NOT_FOUND;
    return rc;
}
