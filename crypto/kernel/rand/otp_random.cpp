// "One-Time-Pad Random": hands out bytes the caller seeded into it, each exactly once. With
// pad mode off it draws from a fallback context instead. The known-answer tests feed
// generators their entropy through it.

#include "base/mem.h"
#include "base/secure_mem.h"
#include "kernel/rand/rand_ids.h"
#include "kernel/rand/rand_methods.h"
#include "kernel/rand/rand_state.h"

#include <algorithm>
#include <cstring>

namespace {

// Arrives zeroed from zi_rand_ctx_construct, which otpInit relies on. position never exceeds
// padLength, so their difference is what is left to hand out.
struct OtpState {
    std::uint8_t* pad;
    std::uint32_t padLength;
    // Bytes before this offset are already handed out and wiped.
    std::uint32_t position;
    std::uint32_t total;   // bytes handed out, pad or fallback
    std::uint32_t stored;  // set_info 5, answered as the block length
    // Borrowed: cleanup does not free it, so its owner must keep it alive while pad mode is off.
    Z_RAND_CTX* fallback;
};

constexpr const char* kName = "One-Time-Pad Random";

OtpState* stateOf(Z_RAND_CTX* ctx) { return zi_rand_state<OtpState>(ctx); }
bool padMode(const Z_RAND_CTX* ctx) { return (ctx->flags & ZI_RAND_PAD_MODE) != 0; }

void dropPad(Z_RAND_CTX* ctx, OtpState* s) {
    zi_mem_free_wipe(ctx->mem, s->pad, s->padLength);
    s->pad = nullptr;
    s->padLength = s->position = 0;
}

ZiStatus otpInit(Z_RAND_CTX* ctx) {
    ctx->flags |= ZI_RAND_PAD_MODE;
    return ZI_ST_OK;
}

void otpCleanup(Z_RAND_CTX* ctx) { dropPad(ctx, stateOf(ctx)); }

// Appends to the pad; the old pad is wiped when the grown one replaces it.
ZiStatus append(Z_RAND_CTX* ctx, OtpState* s, const std::uint8_t* bytes, std::uint32_t length) {
    // Checked before the pointer, so an empty seed may come with a null pointer.
    if (length == 0) return ZI_ST_OK;
    if (bytes == nullptr) return ZI_ST_NULL_ARG;
    // Keeps the 32-bit sum below from wrapping, which would allocate too small a block for the
    // copies.
    if (length > UINT32_MAX - s->padLength) return ZI_ST_BAD_LENGTH;
    void* grown = nullptr;
    ZiStatus rc = zi_mem_call_alloc(&grown, s->padLength + length, ctx->mem, 0);
    // The old pad is still in place here, so a failed allocation loses nothing.
    if (rc != ZI_ST_OK) return rc;
    auto* bytesOut = static_cast<std::uint8_t*>(grown);
    // The used part is copied too, so position keeps its meaning: a pad of 10 with 4 used, grown
    // by 6, has length 16, position 4 and 12 bytes left.
    if (s->padLength != 0) std::memcpy(bytesOut, s->pad, s->padLength);
    std::memcpy(bytesOut + s->padLength, bytes, length);
    // Saved because dropPad resets it to zero.
    std::uint32_t position = s->position;
    std::uint32_t newLength = s->padLength + length;
    dropPad(ctx, s);
    s->pad = bytesOut;
    s->padLength = newLength;
    s->position = position;
    return ZI_ST_OK;
}

ZiStatus otpSeed(Z_RAND_CTX* ctx, const std::uint8_t* bytes, std::uint32_t length) {
    OtpState* s = stateOf(ctx);
    if (padMode(ctx)) return append(ctx, s, bytes, length);
    return zi_rand_ctx_seed(s->fallback, bytes, length);
}

ZiStatus otpGenerate(Z_RAND_CTX* ctx, std::uint8_t* out, std::uint32_t* outLength, std::uint32_t wanted) {
    OtpState* s = stateOf(ctx);
    if (!padMode(ctx)) {
        // Starts at zero so that total and *outLength stay right if the fallback fails without
        // reporting a length. With no fallback set, the status is ZI_ST_NULL_ARG.
        std::uint32_t got = 0;
        ZiStatus rc = zi_rand_ctx_generate(s->fallback, out, &got, wanted);
        s->total += got;
        if (outLength != nullptr) *outLength = got;
        return rc;
    }
    // May hand out less than asked and still succeed: with 10 bytes left, a request for 16 gets
    // 10, and the next one fails. Callers must look at the length.
    std::uint32_t count = std::min(wanted, s->padLength - s->position);
    if (count != 0) {
        if (out == nullptr) return ZI_ST_NULL_ARG;
        std::memcpy(out, s->pad + s->position, count);
        zi_mem_wipe(s->pad + s->position, count);  // handed out once: not kept
    }
    s->position += count;
    s->total += count;
    if (outLength != nullptr) *outLength = count;
    // A request for zero bytes fails as well, even with pad left.
    return count == 0 ? ZI_ST_FAILED : ZI_ST_OK;
}

// Accepts everything, including the uninstantiate call zi_rand_ctx_free sends; the pad itself is
// wiped in otpCleanup.
ZiStatus otpCtrl(Z_RAND_CTX*, std::int32_t, std::int32_t, void*) { return ZI_ST_OK; }

ZiStatus otpGetInfo(Z_RAND_CTX* ctx, std::int32_t id, std::int32_t argument, void* answer) {
    OtpState* s = stateOf(ctx);
    if (id == ZI_RAND_INFO_BLOCK_LENGTH) return zi_rand_answer(answer, s->stored);
    if (id == ZI_RAND_INFO_NAME) return zi_rand_answer_text(answer, kName);
    // The one-time-pad id serves both directions; the argument tells the total query apart from
    // the controls.
    if (id == ZI_RAND_SET_OTP && argument == ZI_RAND_OTP_TOTAL) return zi_rand_answer(answer, s->total);
    return ZI_ST_NOT_PROVIDED;
}

ZiStatus otpSetInfo(Z_RAND_CTX* ctx, std::int32_t id, std::int32_t argument, void* value) {
    OtpState* s = stateOf(ctx);
    if (id == ZI_RAND_SET_BLOCK_LENGTH) {
        s->stored = static_cast<std::uint32_t>(argument);
        return ZI_ST_OK;
    }
    // Unknown ids succeed silently here, while otpGetInfo answers ZI_ST_NOT_PROVIDED.
    if (id != ZI_RAND_SET_OTP) return ZI_ST_OK;
    switch (argument) {
    case ZI_RAND_OTP_FALLBACK: s->fallback = static_cast<Z_RAND_CTX*>(value); break;
    // The pad and its position survive, so switching pad mode back on resumes where it stopped.
    case ZI_RAND_OTP_PAD_OFF: ctx->flags &= ~ZI_RAND_PAD_MODE; break;
    case ZI_RAND_OTP_PAD_ON: ctx->flags |= ZI_RAND_PAD_MODE; break;
    // Leaves the mode and the running total as they are.
    case ZI_RAND_OTP_CLEAR: dropPad(ctx, s); break;
    default: break;
    }
    return ZI_ST_OK;
}

constexpr Z_RAND_METHOD kOtp = {
    otpInit, otpCleanup, otpGenerate, otpSeed, otpCtrl, otpGetInfo, otpSetInfo, nullptr, sizeof(OtpState),
};

}  // namespace

const Z_RAND_METHOD* zi_rand_otp_method() { return &kOtp; }
