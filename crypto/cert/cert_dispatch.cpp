/*
 * Forwards calls to operations that are looked up in an object's method table at run time. The
 * dispatchers find the table with tableOf, or with ocspTable where a module record lies in
 * between, then read a numbered slot and cast it to the signature that operation takes. Slot
 * number and cast belong together, because the compiler cannot check one against the other. An
 * empty slot becomes an error code, or no action where the function returns nothing. Resource
 * lookup stands apart: it runs a library context's search and hands back the first item.
 */
#include "cert_dispatch.h"

#include "base/object_model.h"
#include "cert_internal.h"
#include "dispatch/res_query.h"
#include "lookup/lib_ctx_internal.h"
#include "z_err.h"
#include "z_lib_ctx.h"

namespace {

constexpr int kOcspGetInfo = 15;
constexpr int kOcspSetInfo = 7;
constexpr int kCmsControlV1 = 11;
constexpr int kCmsControl = 5;
constexpr int kStoreFind = 17;
constexpr int kProviderRelease = 8;
constexpr int kDuplicate = 2;
constexpr std::int32_t kVersionOne = 1;
constexpr int kFoundRoom = 7;
ZI_SLOT_AT(ZI_CERT_OBJ_METHOD, duplicate, kDuplicate);

const void* tableOf(const void* object) { return object != nullptr ? zi_obj_method(object) : nullptr; }

// The table behind an OCSP object: its first field is its module record, whose first word is it.
const void* ocspTable(void* object) {
    // The object must be non-null here, which both callers check first. A null module record ends
    // the walk with null, and the callers turn that into Z_ERR_NOT_SUPPORTED.
    const void* module = zi_obj_method(object);
    return module != nullptr ? zi_obj_method(module) : nullptr;
}

}  // namespace

int Z_OCSP_RESP_get_info(void* object, std::int32_t id, void* out) {
    if (object == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    const void* table = ocspTable(object);
    if (table == nullptr) return Z_ERR_NOT_SUPPORTED;
    auto fn = reinterpret_cast<int (*)(void*, std::int32_t, void*)>(zi_method_slot(table, kOcspGetInfo));
    return fn != nullptr ? fn(object, id, out) : Z_ERR_NOT_SUPPORTED;
}

int zi_ocsp_set_info(void* object, std::int32_t id, void* value) {
    if (object == nullptr) return Z_ERR_NULL_ARG;
    const void* table = ocspTable(object);
    if (table == nullptr) return Z_ERR_NOT_SUPPORTED;
    auto fn = reinterpret_cast<int (*)(void*, std::int32_t, void*)>(zi_method_slot(table, kOcspSetInfo));
    return fn != nullptr ? fn(object, id, value) : Z_ERR_NOT_SUPPORTED;
}

int zi_cms_obj_ctrl(void* object, std::int32_t id, void* argument) {
    if (object == nullptr) return Z_ERR_NULL_ARG;
    const auto* header = static_cast<const Z_METHOD_HEADER*>(tableOf(object));
    if (header == nullptr) return Z_ERR_NOT_SUPPORTED;
    // The version has to be known before the cast, because the two layouts differ in argument
    // count as well as in slot. Calling one through the other's type would put the argument in the
    // wrong place.
    if (header->version == kVersionOne) {
        auto fn = reinterpret_cast<int (*)(void*, std::int32_t, void*)>(zi_method_slot(header, kCmsControlV1));
        return fn != nullptr ? fn(object, id, argument) : Z_ERR_NOT_AVAILABLE;
    }
    auto fn = reinterpret_cast<int (*)(void*, std::int32_t, std::int32_t, void*)>(zi_method_slot(header, kCmsControl));
    return fn != nullptr ? fn(object, id, 0, argument) : Z_ERR_NOT_SUPPORTED;
}

int zi_cert_store_search_find(void* search, std::int32_t criterion, void* data) {
    if (search == nullptr || data == nullptr) return Z_ERR_NULL_ARG;
    auto fn = reinterpret_cast<int (*)(void*, std::int32_t, void*)>(zi_method_slot(tableOf(search), kStoreFind));
    return fn != nullptr ? fn(search, criterion, data) : Z_ERR_NOT_SUPPORTED;
}

void zi_crl_entry_release(void* provider, void* data) {
    if (provider == nullptr || data == nullptr || tableOf(provider) == nullptr) return;
    auto fn = reinterpret_cast<void (*)(void*)>(zi_method_slot(tableOf(provider), kProviderRelease));
    // The provider serves only to find the function; the operation itself receives the data alone.
    if (fn != nullptr) fn(data);
}

int zi_obj_dup(void* object, std::int32_t flag, void** out) {
    if (object == nullptr || out == nullptr || tableOf(object) == nullptr) return Z_ERR_NULL_ARG;
    // Called through the duplicate slot's own type: only certificate objects are copied here.
    auto fn = reinterpret_cast<decltype(ZI_CERT_OBJ_METHOD::duplicate)>(zi_method_slot(tableOf(object), kDuplicate));
    if (fn == nullptr) return Z_ERR_NOT_SUPPORTED;
    // The copy lands in a local first, so *out keeps its old value when the operation fails.
    Z_CERT* copy = nullptr;
    int rc = fn(static_cast<Z_CERT*>(object), nullptr, flag, &copy);
    if (rc == 0) *out = copy;
    return rc;
}

void zi_cert_free_cb(void* certificate) {
    if (certificate != nullptr) static_cast<void>(Z_CERT_free(certificate));
}

int zi_res_find_first(Z_LIB_CTX* lib, Z_MEM* mem, std::int32_t type, std::int32_t subtype, std::uint32_t flags,
                      const Z_RES_ITEM** out) {
    if (lib == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    if (mem == nullptr) {
        // The default replaces a null mem for both uses below, the candidate list and the search.
        int rc = zi_lib_ctx_default_mem(lib, &mem);
        if (rc != 0) return rc;
    }
    Z_RES_CRITERIA criteria{type, subtype, flags, nullptr, 0, nullptr};
    ZiCandidates<kFoundRoom> found(mem);
    int rc = Z_LIB_CTX_find_resources(lib, &criteria, mem, found.slot());
    if (rc != 0) return rc;
    // A search that succeeds with no items still becomes Z_ERR_NOT_FOUND, which also keeps
    // items[0] from being read in an empty list.
    if (found->count < 1) return Z_ERR_NOT_FOUND;
    *out = found->items[0];
    return 0;
}
