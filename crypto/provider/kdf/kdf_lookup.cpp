/*
 * Finds a digest or HMAC item in a key-derivation object's own context and takes the kernel
 * methods out of it. Both lookups share one helper that reads the context from the object and asks
 * it for the item. The digest lookup then sends a request to the item's get-data function, while
 * the HMAC lookup fetches the item's second element and calls the two accessors in it.
 */
#include "provider/kdf/kdf_lookup.h"

#include "base/status.h"
#include "z_cr.h"
#include "provider/item_data.h"

namespace {

[[nodiscard]] int itemOf(Z_CR* object, std::int32_t algorithm, const Z_RES_ITEM** item) {
    Z_CR_CTX* ctx = nullptr;
    int rc = Z_CR_get_info(object, Z_CR_INFO_CONTEXT, &ctx);
    if (rc != 0) return rc;
    return Z_CR_CTX_get_resource(ctx, nullptr, ZI_RES_CR_IMPL, algorithm, static_cast<std::uint32_t>(ZI_PROV_DEFAULT_SET),
                                 nullptr, 0, nullptr, item);
}

}  // namespace

int zi_prov_kdf_digest_method(Z_CR* object, std::int32_t algorithm, const Z_DIGEST_METHOD** out) {
    const Z_RES_ITEM* item = nullptr;
    int rc = itemOf(object, algorithm, &item);
    if (rc != 0) return rc;
    if (item->getData == nullptr) return Z_ERR_NOT_SUPPORTED;
    return item->getData(item, ZI_PROV_REQ_DIGEST_METHOD, out);
}

int zi_prov_kdf_hmac_methods(Z_CR* object, std::int32_t algorithm, const Z_DIGEST_METHOD** mac,
                             const Z_DIGEST_METHOD** digest) {
    const Z_RES_ITEM* item = nullptr;
    int rc = itemOf(object, algorithm, &item);
    if (rc != 0) return rc;
    const ZI_PROV_HMAC_DATA* data = nullptr;
    rc = Z_RES_ITEM_get_extra(item, &data);
    if (rc != 0) return rc;
    if (data == nullptr || data->mac == nullptr || data->digest == nullptr) return Z_ERR_METHOD_UNDEFINED;
    *mac = data->mac();
    *digest = data->digest();
    // The outputs are written before they are tested, so after Z_ERR_METHOD_UNDEFINED one of them
    // may be null and neither should be used.
    return *mac != nullptr && *digest != nullptr ? 0 : Z_ERR_METHOD_UNDEFINED;
}
