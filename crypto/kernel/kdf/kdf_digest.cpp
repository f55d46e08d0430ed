/*
 * Gives a derivation method a digest context made with the derivation context's memory object,
 * together with its output length. The previous digest context is freed first; if making the new
 * one fails, the caller is left with a null context and length 0, which the derive functions
 * refuse.
 */
#include "base/status.h"
#include "kernel/digest.h"
#include "kernel/kdf/kdf_util.h"

ZiStatus zi_kdf_make_digest(Z_KDF_CTX* ctx, const Z_DIGEST_METHOD* method, Z_DIGEST_CTX** digestCtx,
                            std::uint32_t* length) {
    if (method == nullptr) return ZI_ST_NULL_ARG;
    zi_release_done(zi_digest_ctx_free(*digestCtx));
    *digestCtx = nullptr;
    *length = 0;
    ZiStatus rc = zi_digest_ctx_new(digestCtx, method, ctx->mem);
    std::int32_t digestLength = 0;
    if (rc == ZI_ST_OK) rc = zi_digest_method_info(method, *digestCtx, ZI_DIGEST_INFO_DIGEST_LENGTH, &digestLength, nullptr);
    // The methods' state blocks hold 64 bytes and receive a whole digest.
    if (rc == ZI_ST_OK && (digestLength <= 0 || digestLength > 64)) rc = ZI_ST_BAD_PARAMETER;
    if (rc != ZI_ST_OK) {
        zi_release_done(zi_digest_ctx_free(*digestCtx));
        *digestCtx = nullptr;
        return rc;
    }
    *length = static_cast<std::uint32_t>(digestLength);
    return ZI_ST_OK;
}
