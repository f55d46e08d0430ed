#include "lookup/bio_resource.h"

#include "base/status.h"
#include "lookup/lib_ctx_internal.h"

int zi_bio_new_from_resource(Z_LIB_CTX* lib, Z_MEM* mem, std::int32_t value, std::int32_t subtype,
                             std::uint32_t flags, void* data, Z_BIO** out) {
    if (out == nullptr) return Z_ERR_NULL_ARG;
    const Z_BIO_METHOD* method = nullptr;
    int rc = zi_lib_ctx_get_resource_data(lib, ZI_RES_BIO_METHOD, subtype, flags, nullptr, &method);
    if (rc != 0) return rc;
    Z_BIO* stream = Z_BIO_new(method, mem);
    if (stream == nullptr) return Z_ERR_ALLOC_FAILURE;
    ZI_BIO_FILTER_INIT block{lib, value, data};
    if (Z_BIO_ctrl(stream, Z_BIO_CTRL_FILTER_INIT, 0, &block) == 0) {
        Z_BIO_free(stream);
        return Z_ERR_FAILED;
    }
    *out = stream;
    return 0;
}
