/*
 * Asks the name for its context, then its kind, and passes both to the context's method lookup;
 * the first step that fails decides the result.
 */
#include "cert_name_method.h"

#include "cert_name.h"
#include "z_err.h"

int zi_cert_name_get_method(void* name, std::int32_t method, const void** out) {
    if (name == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    Z_CERT_CTX* ctx = nullptr;
    std::int32_t type = 0;
    int rc = Z_CERT_get_info(name, ZI_NAME_INFO_CTX, &ctx);
    if (rc == 0) rc = Z_CERT_get_info(name, ZI_NAME_INFO_TYPE, &type);
    if (rc != 0) return rc;
    return zi_cert_ctx_get_method(ctx, method, type, out);
}
