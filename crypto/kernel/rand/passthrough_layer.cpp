// Pass-through layer: a socket at the bottom of a stack whose real generator is plugged in
// later (set_info 4241 sent to the top of the stack). Everything else passes down.

#include "kernel/rand/rand_ids.h"
#include "kernel/rand/rand_methods.h"
#include "kernel/rand/rand_state.h"

namespace {

ZiStatus passGenerate(Z_RAND_CTX* ctx, std::uint8_t* out, std::uint32_t* outLength, std::uint32_t wanted) {
    return zi_rand_ctx_generate(ctx->next, out, outLength, wanted);
}

ZiStatus passSeed(Z_RAND_CTX* ctx, const std::uint8_t* bytes, std::uint32_t length) {
    return zi_rand_ctx_seed(ctx->next, bytes, length);
}

ZiStatus passCtrl(Z_RAND_CTX* ctx, std::int32_t id, std::int32_t argument, void* pointer) {
    return zi_rand_ctx_ctrl(ctx->next, id, argument, pointer);
}

ZiStatus passGetInfo(Z_RAND_CTX* ctx, std::int32_t id, std::int32_t argument, void* answer) {
    return zi_rand_ctx_get_info(ctx->next, id, argument, answer);
}

ZiStatus passSetInfo(Z_RAND_CTX* ctx, std::int32_t id, std::int32_t argument, void* value) {
    if (id == ZI_RAND_SET_NEXT) {
        if (argument != 1) return ZI_ST_OK;
        Z_RAND_CTX* old = ctx->next;
        ctx->next = static_cast<Z_RAND_CTX*>(value);
        if (old != ctx->next) zi_release_done(zi_rand_ctx_free(old));
        return ZI_ST_OK;
    }
    return zi_rand_ctx_set_info(ctx->next, id, argument, value);
}

constexpr Z_RAND_METHOD kPassThrough = {
    nullptr, nullptr, passGenerate, passSeed, passCtrl, passGetInfo, passSetInfo, nullptr, 0,
};

}  // namespace

const Z_RAND_METHOD* zi_rand_passthrough_method() { return &kPassThrough; }
