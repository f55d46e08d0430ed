// The PEM module's entry points: the module is found through the library context and called
// through its table; an empty slot answers 10009.

#include "pem.h"

#include "dispatch/res_item.h"
#include "z_err.h"
#include "z_lib_ctx.h"

#include <atomic>

namespace {

// Null means no callback is installed. The pointer is atomic because it is shared by the whole
// process, so one thread may replace it while another is calling through it.
std::atomic<ZI_PEM_PASSPHRASE_FN> g_passphrase{nullptr};

}  // namespace

int Z_PEM_CTX_new(Z_LIB_CTX* lib, Z_MEM* mem, std::int32_t, Z_PEM_CTX** out) {
    if (lib == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    *out = nullptr;
    const Z_RES_ITEM* item = nullptr;
    int rc = Z_LIB_CTX_get_resource(lib, ZI_RES_PEM_MODULE, ZI_RES_PEM_MODULE_SUBTYPE, 0, nullptr, &item);
    if (rc != 0) return rc;
    const Z_PEM_METHOD* method = nullptr;
    rc = Z_RES_ITEM_get_data(item, &method);
    if (rc != 0) return rc;
    // The version is compared before create is looked at, as the slots have a known layout only
    // for version 1. Only create is required here; the other slots may be empty, and each entry
    // point tests its own.
    if (method == nullptr || method->header.version != 1 || method->create == nullptr) return Z_ERR_NOT_AVAILABLE;
    if (mem == nullptr) {
        rc = Z_LIB_CTX_get_info(lib, Z_LIB_CTX_INFO_MEM, &mem);
        if (rc != 0) return rc;
    }
    // The new context stays in a local until both checks pass, so *out is still null after any
    // failure from here on.
    Z_PEM_CTX* made = nullptr;
    rc = method->create(lib, mem, &made);
    if (rc != 0) return rc;
    if (made == nullptr) return Z_ERR_FAILED;
    // Later calls reach the module only through this pointer, so it is set before the caller sees
    // the context.
    made->method = method;
    *out = made;
    return 0;
}

int Z_PEM_CTX_free(Z_PEM_CTX* ctx) {
    if (ctx == nullptr) return Z_ERR_NULL_ARG;
    if (ctx->method == nullptr || ctx->method->free == nullptr) return Z_ERR_NOT_AVAILABLE;
    return ctx->method->free(ctx);
}

int zi_pem_read_block(Z_PEM_CTX* ctx, Z_BIO* stream, const char* label, std::uint8_t** data, std::int32_t* length) {
    if (ctx == nullptr || stream == nullptr || label == nullptr) return Z_ERR_NULL_ARG;
    if (ctx->method == nullptr || ctx->method->readBlock == nullptr) return Z_ERR_NOT_AVAILABLE;
    return ctx->method->readBlock(ctx, stream, label, data, length);
}

int zi_pem_write_block(Z_PEM_CTX* ctx, Z_BIO* stream, const char* label, const std::uint8_t* data,
                       std::int32_t length, const char* cipher) {
    if (ctx == nullptr || stream == nullptr || label == nullptr || data == nullptr) return Z_ERR_NULL_ARG;
    if (ctx->method == nullptr || ctx->method->writeBlock == nullptr) return Z_ERR_NOT_AVAILABLE;
    return ctx->method->writeBlock(ctx, stream, label, data, length, cipher);
}

ZI_PEM_PASSPHRASE_FN zi_pem_set_passphrase_callback(ZI_PEM_PASSPHRASE_FN callback) {
    return g_passphrase.exchange(callback);
}

int zi_pem_passphrase_call(char* buffer, std::int32_t size, const char* prompt, std::int32_t verify) {
    // Loaded once, so the pointer tested is the pointer called even if another thread swaps it in
    // between.
    ZI_PEM_PASSPHRASE_FN callback = g_passphrase.load();
    if (callback == nullptr) return Z_ERR_NOT_AVAILABLE;
    return callback(buffer, size, prompt, verify);
}
