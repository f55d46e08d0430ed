/*
 * Both public functions go through askItem, which finds the implementation item for an algorithm
 * id in the crypto context and has that item's own getData write the answer to the caller's
 * pointer. They differ only in the request number.
 */
#include "pk_lookup.h"

#include "base/status.h"
#include "z_cr.h"
#include "provider/item_data.h"

namespace {

[[nodiscard]] int askItem(Z_CR_CTX* ctx, std::int32_t algorithm, std::int32_t request, const void* out) {
    if (ctx == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    const Z_RES_ITEM* item = nullptr;
    int rc = Z_CR_CTX_get_resource(ctx, nullptr, ZI_RES_CR_IMPL, algorithm, ZI_PROV_LOOKUP_SET, nullptr, 0, nullptr,
                                   &item);
    if (rc != 0) return rc;
    if (item == nullptr) return Z_ERR_NULL_ARG;
    if (item->getData == nullptr) return Z_ERR_NOT_SUPPORTED;
    // getData takes a writable pointer, hence the cast.
    return item->getData(item, request, const_cast<void*>(out));
}

}  // namespace

int zi_cr_ctx_item_data(Z_CR_CTX* ctx, std::int32_t algorithm, const void* out) {
    return askItem(ctx, algorithm, ZI_PROV_REQ_CIPHER_METHOD, out);
}

int zi_cr_random_new_by_id(Z_CR_CTX* ctx, std::int32_t algorithm, const void* out) {
    return askItem(ctx, algorithm, ZI_PROV_REQ_DIGEST_METHOD, out);
}
