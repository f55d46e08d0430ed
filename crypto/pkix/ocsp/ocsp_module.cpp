// The OCSP module: its context (the certificate, crypto and time contexts its messages use)
// and the 22-slot table, handed up as the resource item (4600, 1).

#include "ocsp_internal.h"
#include "ocsp_items.h"

#include "dispatch/providers.h"
#include "lookup/lib_ctx_internal.h"
#include "z_alg.h"
#include "z_cr.h"
#include "z_err.h"
#include "z_ocsp.h"
#include "z_time.h"

namespace {

// Flags run from 0 to 15, the range of the low four bits; ctxSetInfo refuses 16 and above.
constexpr std::int32_t kLargestFlags = 15;

bool knownHash(std::int32_t algorithm) {
    return algorithm == Z_ALG_MD5 || algorithm == Z_ALG_SHA1 || algorithm == Z_ALG_SHA256 ||
           algorithm == Z_ALG_SHA384 || algorithm == Z_ALG_SHA512;
}

// Builds a context in memory from mem or the library default. The item is optional: when it
// carries a method table the context uses that, otherwise the built-in one. On failure the partial
// context is released and *out is left untouched.
[[nodiscard]] int ctxNew(Z_LIB_CTX* lib, const void* item, Z_MEM* mem, Z_OCSP_CTX** out) {
    if (lib == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    int rc = zi_lib_ctx_default_mem(lib, &mem);
    if (rc != 0) return rc;
    void* block = nullptr;
    // Zeroed memory is relied on: the cleanup below tests certs for null, and zi_ocsp_ctx_times
    // takes a null times field as not yet created.
    rc = zi_mem_alloc_zero(mem, sizeof(Z_OCSP_CTX), &block);
    if (rc != 0) return rc;
    auto* ctx = static_cast<Z_OCSP_CTX*>(block);
    ctx->lib = lib;
    ctx->mem = mem;
    const ZI_OCSP_METHOD* table = nullptr;
    // A failure here is held in rc, which skips both constructors below and ends in the shared
    // cleanup.
    if (item != nullptr) rc = Z_RES_ITEM_get_data(static_cast<const Z_RES_ITEM*>(item), &table);
    ctx->method = table != nullptr ? table : zi_ocsp_method();
    if (rc == 0) rc = Z_CERT_CTX_new_mem(lib, mem, &ctx->certs);
    if (rc == 0) rc = Z_CR_CTX_new_mem(lib, mem, &ctx->crypto);
    if (rc != 0) {
        // The crypto context is created last, so after a failure only the certificate context can
        // need freeing.
        if (ctx->certs != nullptr) static_cast<void>(Z_CERT_CTX_free(ctx->certs));
        zi_mem_free(mem, ctx);
        return rc;
    }
    ctx->hashAlgorithm = Z_ALG_SHA1;
    *out = ctx;
    return 0;
}

// Results of the inner frees are dropped so that one failure does not keep the rest from being
// released. The library and memory contexts are borrowed and stay alive.
[[nodiscard]] int ctxFree(Z_OCSP_CTX* ctx) {
    if (ctx == nullptr) return Z_ERR_NULL_ARG;
    static_cast<void>(Z_TIME_CTX_free(ctx->times));
    static_cast<void>(Z_CR_CTX_free(ctx->crypto));
    static_cast<void>(Z_CERT_CTX_free(ctx->certs));
    zi_mem_free(ctx->mem, ctx);
    return 0;
}

// The id decides what out must point to: a 32-bit integer for the first three, a pointer for the
// others. Returned pointers still belong to the context.
[[nodiscard]] int ctxGetInfo(void* object, std::uint32_t id, void* out) {
    auto* ctx = static_cast<Z_OCSP_CTX*>(object);
    if (ctx == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    switch (static_cast<std::int32_t>(id)) {
    case Z_OCSP_CTX_INFO_HASH_ALG: *static_cast<std::int32_t*>(out) = ctx->hashAlgorithm; return 0;
    case Z_OCSP_CTX_INFO_VALUE: *static_cast<std::int32_t*>(out) = ctx->value; return 0;
    case Z_OCSP_CTX_INFO_FLAGS: *static_cast<std::int32_t*>(out) = ctx->flags; return 0;
    case Z_OCSP_CTX_INFO_LIB_CTX: *static_cast<Z_LIB_CTX**>(out) = ctx->lib; return 0;
    case Z_OCSP_CTX_INFO_CERT_CTX: *static_cast<Z_CERT_CTX**>(out) = ctx->certs; return 0;
    case Z_OCSP_CTX_INFO_CR_CTX: *static_cast<Z_CR_CTX**>(out) = ctx->crypto; return 0;
    case Z_OCSP_CTX_INFO_MEM: *static_cast<Z_MEM**>(out) = ctx->mem; return 0;
    default: return Z_ERR_BAD_VALUE;
    }
}

[[nodiscard]] int ctxSetInfo(Z_OCSP_CTX* ctx, std::int32_t id, void* value) {
    if (ctx == nullptr || value == nullptr) return Z_ERR_NULL_ARG;
    // The value is read before the id is checked, so it must point to a readable 32-bit integer
    // even for an id that is then refused.
    const std::int32_t v = *static_cast<const std::int32_t*>(value);
    switch (id) {
    case Z_OCSP_CTX_INFO_HASH_ALG:
        if (!knownHash(v)) return Z_ERR_BAD_VALUE;
        ctx->hashAlgorithm = v;
        return 0;
    case Z_OCSP_CTX_INFO_VALUE:
        if (v < 0) return Z_ERR_BAD_VALUE;
        ctx->value = v;
        return 0;
    case Z_OCSP_CTX_INFO_FLAGS:
        if (v < 0 || v > kLargestFlags) return Z_ERR_BAD_VALUE;
        ctx->flags = v;
        return 0;
    default: return Z_ERR_BAD_VALUE;
    }
}

// Initialised by position, so the order must match the fields of ZI_OCSP_METHOD. Requests and
// responses share zi_ocsp_msg_free, in slots 6 and 15.
const ZI_OCSP_METHOD kMethod = {
    ctxNew,          ctxFree,          ctxGetInfo,         ctxSetInfo,         zi_ocsp_req_new,
    zi_ocsp_msg_free, zi_ocsp_req_get_info, zi_ocsp_req_set_info, zi_ocsp_req_sign, zi_ocsp_req_verify,
    zi_ocsp_req_decode, zi_ocsp_req_encode, zi_ocsp_req_print, zi_ocsp_resp_new, zi_ocsp_msg_free,
    zi_ocsp_resp_get_info, zi_ocsp_resp_set_info, zi_ocsp_resp_sign, zi_ocsp_resp_verify, zi_ocsp_resp_decode,
    zi_ocsp_resp_encode, zi_ocsp_resp_print,
};
// Catches an added or dropped slot, but not two slots of the same type swapped.
static_assert(sizeof(ZI_OCSP_METHOD) == 22 * sizeof(void*), "the module table has 22 slots");

const Z_RES_ITEM kModule = {ZI_RES_OCSP, ZI_RES_OCSP_MODULE, 0, &ZI_PROVIDER_DEFAULT, zi_res_get_plain, nullptr,
                            &kMethod};
const Z_RES_ITEM* const kItems[] = {&kModule, nullptr};

}  // namespace

const ZI_OCSP_METHOD* zi_ocsp_method() { return &kMethod; }

Z_RES_LIST zi_ocsp_items() { return kItems; }

// Created on first use and kept, so later calls return the same object. The caller borrows it;
// ctxFree releases it.
int zi_ocsp_ctx_times(Z_OCSP_CTX* ctx, Z_TIME_CTX** out) {
    if (ctx->times == nullptr) {
        const int rc = Z_TIME_CTX_new(ctx->lib, ctx->mem, &ctx->times);
        if (rc != 0) return rc;
    }
    *out = ctx->times;
    return 0;
}

int Z_OCSP_RESP_set_info(Z_OCSP_RESP* response, std::int32_t id, void* value) {
    if (response == nullptr || value == nullptr) return Z_ERR_NULL_ARG;
    const ZI_OCSP_METHOD* table = response->ctx != nullptr ? response->ctx->method : nullptr;
    // The call goes through the context's own table, so a table supplied by a resource item is
    // honoured. A response without a context, table or slot gives Z_ERR_NOT_SUPPORTED.
    if (table == nullptr || table->respSetInfo == nullptr) return Z_ERR_NOT_SUPPORTED;
    return table->respSetInfo(response, id, value);
}
