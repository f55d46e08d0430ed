#include "provider/kdf/kdf_lookup.h"

#include "base/status.h"
#include "z_cr.h"
#include "kernel/digest.h"
#include "kernel/sha/sha_methods.h"
#include "provider/item_data.h"

namespace {

int itemOf(Z_CR* object, std::int32_t algorithm, const Z_RES_ITEM** item) {
    Z_CR_CTX* ctx = nullptr;
    int rc = Z_CR_get_info(object, Z_CR_INFO_CONTEXT, &ctx);
    if (rc != 0) return rc;
    return Z_CR_CTX_get_resource(ctx, nullptr, ZI_RES_CR_IMPL, algorithm, static_cast<std::uint32_t>(ZI_PROV_DEFAULT_SET),
                                 nullptr, 0, nullptr, item);
}

// The portable SHA records and the processor's choice for the same digest: the derivations
// run thousands of compressions per key, on the fastest record that gives the same result.
struct Faster {
    const Z_DIGEST_METHOD* (*portable)();
    const Z_DIGEST_METHOD* (*choice)();
};

constexpr Faster kFaster[] = {
    {zi_method_sha1_c_small32, zi_digest_sha1_cpu_method},
    {zi_method_sha224_c_small, zi_digest_sha224_cpu_method},
    {zi_method_sha256_c_small, zi_digest_sha256_cpu_method},
};

const Z_DIGEST_METHOD* fastest(const Z_DIGEST_METHOD* method) {
    for (const Faster& f : kFaster) {
        if (f.portable() == method) return f.choice();
    }
    return method;
}

}  // namespace

int zi_prov_kdf_digest_method(Z_CR* object, std::int32_t algorithm, const Z_DIGEST_METHOD** out) {
    const Z_RES_ITEM* item = nullptr;
    int rc = itemOf(object, algorithm, &item);
    if (rc != 0) return rc;
    if (item->getData == nullptr) return Z_ERR_NOT_SUPPORTED;
    rc = item->getData(item, ZI_PROV_REQ_DIGEST_METHOD, out);
    if (rc == 0) *out = fastest(*out);
    return rc;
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
    *digest = fastest(data->digest());
    return *mac != nullptr && *digest != nullptr ? 0 : Z_ERR_METHOD_UNDEFINED;
}
