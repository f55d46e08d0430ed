#include "kernel/rand/rand_ctx.h"

#include "base/status.h"

int zi_rand_ctx_generate(Z_RAND_CTX* ctx, std::uint8_t* out, std::uint32_t* outLength,
                         std::uint32_t wanted) {
    if (ctx == nullptr) return ZI_ST_NULL_ARG;
    if (ctx->method == nullptr) return ZI_ST_NO_METHOD;
    return ctx->method->generate(ctx, out, outLength, wanted);
}

int zi_rand_ctx_seed(Z_RAND_CTX* ctx, const std::uint8_t* bytes, std::uint32_t length) {
    if (ctx == nullptr) return ZI_ST_NULL_ARG;
    if (ctx->method == nullptr) return ZI_ST_NO_METHOD;
    return ctx->method->seed(ctx, bytes, length);
}
