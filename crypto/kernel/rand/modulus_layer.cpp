// Modulus layer: turns the bytes of the generator below it into numbers below q. Each value
// is read as twice q's length and reduced modulo q, so its bias is negligible; it goes out
// big-endian in the last bytes of the caller's buffer. With its continuous test on, a value
// equal to the one before latches a failure.

#include "asn1/item.h"
#include "base/secure_mem.h"
#include "kernel/mpb/mpb.h"
#include "kernel/mpb/mpb_mod.h"
#include "kernel/rand/rand_ids.h"
#include "kernel/rand/rand_methods.h"
#include "kernel/rand/rand_state.h"

namespace {

// set_info 4225 takes the modulus only with this argument.
constexpr std::int32_t kModulusArgument = 32776;

// Lives in the context's state block. previous and value hold reduced numbers; work holds the
// unreduced one, up to twice as long as q.
struct ModulusState {
    Z_MPB_INT q;
    Z_MPB_INT previous;
    Z_MPB_INT value;
    Z_MPB_INT work;
    // Null whenever qlen is 0; setModulus keeps the two in step.
    std::uint8_t* buffer;  // 2 qlen bytes
    // Length of q in bytes without leading zeros. 0 means no modulus is set, and generate then
    // just forwards to the context below.
    std::uint32_t qlen;
    Z_MPB_CTX ctx;
};

ModulusState* stateOf(Z_RAND_CTX* ctx) { return zi_rand_state<ModulusState>(ctx); }

// Must run while qlen still has the value the buffer was allocated with, because the wipe length
// is worked out from it.
void dropBuffer(Z_RAND_CTX* ctx, ModulusState* st) {
    if (st->buffer == nullptr) return;
    zi_mem_wipe(st->buffer, 2 * static_cast<std::size_t>(st->qlen));
    (void)zi_mem_call_free(st->buffer, ctx->mem);
    st->buffer = nullptr;
}

ZiStatus modulusInit(Z_RAND_CTX* ctx) {
    ModulusState* st = stateOf(ctx);
    zi_mpb_init(&st->q, ctx->mem);
    zi_mpb_init(&st->previous, ctx->mem);
    zi_mpb_init(&st->value, ctx->mem);
    zi_mpb_init(&st->work, ctx->mem);
    st->buffer = nullptr;
    st->qlen = 0;
    zi_mpb_ctx_init(&st->ctx, ctx->mem);
    return ZI_ST_OK;
}

void modulusCleanup(Z_RAND_CTX* ctx) {
    ModulusState* st = stateOf(ctx);
    dropBuffer(ctx, st);
    zi_mpb_free(&st->q, ZI_MPB_WIPE);
    zi_mpb_free(&st->previous, ZI_MPB_WIPE);
    zi_mpb_free(&st->value, ZI_MPB_WIPE);
    zi_mpb_free(&st->work, ZI_MPB_WIPE);
    zi_mpb_ctx_free(&st->ctx, ZI_MPB_WIPE);
}

// One value below q from 2 qlen bytes of the context below.
ZiStatus makeValue(Z_RAND_CTX* ctx, ModulusState* st, Z_MPB_INT* out) {
    // For a 20-byte q this asks for 40 bytes, so a number of up to 320 bits is reduced modulo one
    // of at most 160.
    const std::uint32_t wanted = 2 * st->qlen;
    std::uint32_t got = 0;
    ZiStatus rc = zi_rand_ctx_generate(ctx->next, st->buffer, &got, wanted);
    // A short answer counts as a failure, since the rest of the buffer would not hold random
    // bytes.
    if (rc == 0 && got < wanted) rc = ZI_ST_FAILED;
    if (rc == 0) {
        // Each value starts afresh: a failure left behind by an earlier one is forgotten.
        st->ctx.status = ZI_ST_OK;
        if (zi_mpb_from_bytes(&st->work, st->buffer, wanted, &st->ctx) != 0 ||
            zi_mpb_mod(out, &st->work, &st->q, &st->ctx) != 0) {
            rc = ZI_ST_FAILED;
        }
    }
    // Wiped on success and on failure alike: the raw bytes determine the value.
    zi_mem_wipe(st->buffer, wanted);
    // Whatever status came from below, the caller sees only ZI_ST_FAILED.
    return rc != 0 ? ZiStatus{ZI_ST_FAILED} : ZI_ST_OK;
}

// The flag is negative, so a fresh context, whose flags start at zero, has the test on.
bool testOn(const Z_RAND_CTX* ctx) { return (ctx->flags & ZI_RAND_TEST_OFF) == 0; }

// Makes one value per call, however large wanted is. previous carries the last value from one call
// to the next for the continuous test.
ZiStatus modulusGenerate(Z_RAND_CTX* ctx, std::uint8_t* out, std::uint32_t* outLength, std::uint32_t wanted) {
    ModulusState* st = stateOf(ctx);
    if (st->qlen == 0) return zi_rand_ctx_generate(ctx->next, out, outLength, wanted);
    // Fewer than qlen bytes could not hold every value below q.
    if (wanted < st->qlen) return ZI_ST_FAILED;
    // The first value under the test is kept only as a reference and not output, so that call
    // draws 4 qlen bytes from below instead of 2 qlen. The flag is set after success, so a failed
    // draw is tried again next time.
    if (testOn(ctx) && (ctx->flags & ZI_RAND_FIRST_BLOCK_HELD) == 0) {
        if (ZiStatus rc = makeValue(ctx, st, &st->previous)) return rc;
        ctx->flags |= ZI_RAND_FIRST_BLOCK_HELD;
    }
    if (ZiStatus rc = makeValue(ctx, st, &st->value)) return rc;
    // Zero-filled, the value right-aligned in the caller's buffer.
    std::uint32_t length = 0;
    (void)zi_mpb_to_bytes(&length, nullptr, 0, &st->value, &st->ctx);
    for (std::uint32_t i = 0; i < wanted; ++i) out[i] = 0;
    // length counts the value's significant bytes. As value < q, it is at most qlen and so at most
    // wanted, and the subtraction cannot wrap. With wanted 24 and a 19-byte value, 5 zero bytes
    // come first.
    if (zi_mpb_to_bytes(&length, out + (wanted - length), length, &st->value, &st->ctx) != 0) return ZI_ST_FAILED;
    if (testOn(ctx)) {
        // Once latched, the failure repeats on each call made with the test on, until set_info
        // clears the flag.
        if ((ctx->flags & ZI_RAND_TEST_FAILED) != 0) return ZI_ST_FAILED;
        if (zi_mpb_cmp(&st->value, &st->previous, &st->ctx) == 0) {
            ctx->flags |= ZI_RAND_TEST_FAILED;
            return ZI_ST_FAILED;
        }
        // Only neighbours are compared: with 5 held, the values 7, 5 pass, while 7, 7 fail at the
        // second.
        if (zi_mpb_copy(&st->previous, &st->value, &st->ctx) != 0) return ZI_ST_FAILED;
    }
    *outLength = st->qlen;
    return ZI_ST_OK;
}

ZiStatus modulusSeed(Z_RAND_CTX* ctx, const std::uint8_t* bytes, std::uint32_t length) {
    return zi_rand_ctx_seed(ctx->next, bytes, length);
}

ZiStatus modulusCtrl(Z_RAND_CTX* ctx, std::int32_t id, std::int32_t argument, void* pointer) {
    return zi_rand_ctx_ctrl(ctx->next, id, argument, pointer);
}

ZiStatus modulusGetInfo(Z_RAND_CTX* ctx, std::int32_t id, std::int32_t argument, void* answer) {
    return zi_rand_ctx_get_info(ctx->next, id, argument, answer);
}

ZiStatus setModulus(Z_RAND_CTX* ctx, const Z_ITEM* item) {
    if (item == nullptr || item->length < 0 || (item->length > 0 && item->data == nullptr)) return ZI_ST_BAD_PARAMETER;
    ModulusState* st = stateOf(ctx);
    // Clears a failure left by earlier arithmetic, as makeValue does.
    st->ctx.status = ZI_ST_OK;
    if (zi_mpb_from_bytes(&st->q, item->data, static_cast<std::uint32_t>(item->length), &st->ctx) != 0) {
        return ZI_ST_FAILED;
    }
    // Has to come before qlen changes, as dropBuffer wipes by the old length.
    dropBuffer(ctx, st);
    // Rounds bits up to bytes: 160 bits give 20, 161 give 21, and a zero q gives 0.
    st->qlen = static_cast<std::uint32_t>((zi_mpb_num_bits(&st->q) + 7) / 8);
    if (st->qlen == 0) return ZI_ST_OK;
    void* block = nullptr;
    if (ZiStatus rc = zi_mem_call_alloc(&block, 2 * st->qlen, ctx->mem, 0)) {
        // Puts qlen back in step with the missing buffer, so generate does not reach for it.
        st->qlen = 0;
        return rc;
    }
    st->buffer = static_cast<std::uint8_t*>(block);
    return ZI_ST_OK;
}

ZiStatus modulusSetInfo(Z_RAND_CTX* ctx, std::int32_t id, std::int32_t argument, void* value) {
    if (id == ZI_RAND_SET_MODULUS) {
        // Other arguments are accepted and ignored; they are not passed down.
        if (argument != kModulusArgument) return ZI_ST_OK;
        return setModulus(ctx, static_cast<const Z_ITEM*>(value));
    }
    if (id == ZI_RAND_SET_TEST) {
        // Both bits are cleared first, so any setting also lifts a latched failure. 0 then turns
        // the test off, and 2 leaves it on but already failed. The id stops here, so a test layer
        // further down does not see it.
        ctx->flags &= ~(ZI_RAND_TEST_OFF | ZI_RAND_TEST_FAILED);
        if (argument == 0) ctx->flags |= ZI_RAND_TEST_OFF;
        if (argument == 2) ctx->flags |= ZI_RAND_TEST_FAILED;
        return ZI_ST_OK;
    }
    return zi_rand_ctx_set_info(ctx->next, id, argument, value);
}

constexpr Z_RAND_METHOD kModulus = {
    modulusInit,    modulusCleanup, modulusGenerate, modulusSeed, modulusCtrl,
    modulusGetInfo, modulusSetInfo, nullptr,         sizeof(ModulusState),
};

}  // namespace

const Z_RAND_METHOD* zi_rand_modulus_method() { return &kModulus; }
