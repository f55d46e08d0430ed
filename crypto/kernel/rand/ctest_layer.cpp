// Continuous-test layer: draws whole blocks from the context below it and fails, for good,
// the first time a block equals the one before it. Short requests are served from the part
// of the last block not yet handed out.

#include "base/secure_mem.h"
#include "kernel/rand/rand_ids.h"
#include "kernel/rand/rand_methods.h"
#include "kernel/rand/rand_state.h"

#include <algorithm>
#include <cstring>

namespace {

// The block in `last` serves two purposes: its unread tail answers the next request, and its whole
// content is what the next block is compared with. ctestGenerate hands out the tail first, then
// draws block by block from the context below, learning the block length on first use. A repeated
// block sets a flag that makes later generate calls fail until ctestSetInfo clears it. Settings
// and queries that this layer does not answer itself go to the context below.
struct CtestState {
    std::uint8_t last[ZI_RAND_MAX_BLOCK];
    std::uint32_t unread;       // bytes at the end of `last` not handed out yet
    std::uint32_t blockLength;  // 0 until known
    std::uint32_t flags;
};

constexpr std::uint32_t kTestOn = 0x1;
constexpr std::uint32_t kFailed = 0x2;
constexpr std::uint32_t kHasPrevious = 0x4;
// This is also the upper limit, because `last` and the copy in ctestGenerate hold no more.
constexpr std::uint32_t kDefaultBlock = ZI_RAND_MAX_BLOCK;
// Applies to lengths set through ZI_RAND_SET_BLOCK_LENGTH; a length learned from below may be
// shorter.
constexpr std::uint32_t kMinimumBlock = 20;

CtestState* stateOf(Z_RAND_CTX* ctx) { return zi_rand_state<CtestState>(ctx); }

ZiStatus ctestInit(Z_RAND_CTX* ctx) {
    stateOf(ctx)->flags = kTestOn;
    return ZI_ST_OK;
}

// The block length of the context below, whose own test is switched off: this layer's
// test replaces it.
void learnBlockLength(Z_RAND_CTX* ctx, CtestState* s) {
    // A layer below without a test of its own has nothing to switch off.
    static_cast<void>(zi_rand_ctx_set_info(ctx->next, ZI_RAND_SET_TEST, 0, nullptr));
    std::uint32_t block = 0;
    ZiStatus rc = zi_rand_ctx_get_info(ctx->next, ZI_RAND_INFO_BLOCK_LENGTH, 0, &block);
    // Zero stands for a length not yet known, so it cannot be kept as an answer.
    if (rc != ZI_ST_OK || block == 0) block = kDefaultBlock;
    s->blockLength = std::min(block, kDefaultBlock);
}

ZiStatus ctestGenerate(Z_RAND_CTX* ctx, std::uint8_t* out, std::uint32_t* outLength, std::uint32_t wanted) {
    CtestState* s = stateOf(ctx);
    if ((s->flags & kFailed) || ctx->next == nullptr) return ZI_ST_FAILED;
    if (s->blockLength == 0) learnBlockLength(ctx, s);
    // With the test off, the request bypasses the stored block, and its unread tail stays where it
    // is.
    if (!(s->flags & kTestOn)) return zi_rand_ctx_generate(ctx->next, out, outLength, wanted);
    if (outLength != nullptr) *outLength = 0;
    if (wanted != 0 && out == nullptr) return ZI_ST_NULL_ARG;

    const std::uint32_t block = s->blockLength;
    std::uint32_t done = std::min(s->unread, wanted);
    // The unread bytes are the end of the block: with 20-byte blocks and 5 unread, the copy starts
    // at offset 15.
    std::memcpy(out, s->last + (block - s->unread), done);
    s->unread -= done;

    // Each draw overwrites `last`, so the block before it has to be kept here for the comparison.
    std::uint8_t previous[ZI_RAND_MAX_BLOCK];
    bool hasPrevious = (s->flags & kHasPrevious) != 0;
    if (hasPrevious) std::memcpy(previous, s->last, block);
    ZiStatus rc = ZI_ST_OK;
    while (done < wanted) {
        std::uint32_t got = 0;
        rc = zi_rand_ctx_generate(ctx->next, s->last, &got, block);
        // A short block counts as a failure, since the comparison needs all its bytes.
        if (rc == ZI_ST_OK && got != block) rc = ZI_ST_FAILED;
        if (rc != ZI_ST_OK) {
            // The failed draw may have overwritten part of `last`, so none of it may be handed out
            // later.
            s->unread = 0;
            break;
        }
        // The first block has nothing to be compared with; it is remembered and also handed out.
        if (!hasPrevious) {
            s->flags |= kHasPrevious;
        } else if (std::memcmp(previous, s->last, block) == 0) {
            // The repeated block itself is not copied out, and its tail is given up.
            s->flags |= kFailed;
            s->unread = 0;
            rc = ZI_ST_FAILED;
            break;
        }
        // With 20-byte blocks, 5 bytes unread and 50 wanted, the tail gives 5 and the draws give
        // 20, 20 and 5, which leaves 15 unread.
        std::uint32_t take = std::min(block, wanted - done);
        std::memcpy(out + done, s->last, take);
        done += take;
        s->unread = block - take;
        std::memcpy(previous, s->last, block);
        hasPrevious = true;
    }
    // The copy holds bytes that were handed out as random output, so it must not stay on the
    // stack.
    zi_mem_wipe(previous, sizeof previous);
    // After a failure the length counts the bytes already written to the output, which may be more
    // than zero.
    if (outLength != nullptr) *outLength = rc == ZI_ST_OK ? wanted : done;
    return rc;
}

ZiStatus ctestSeed(Z_RAND_CTX* ctx, const std::uint8_t* bytes, std::uint32_t length) {
    if (ctx->next == nullptr) return ZI_ST_FAILED;
    return zi_rand_ctx_seed(ctx->next, bytes, length);
}

ZiStatus ctestCtrl(Z_RAND_CTX* ctx, std::int32_t id, std::int32_t argument, void* pointer) {
    return zi_rand_ctx_ctrl(ctx->next, id, argument, pointer);
}

ZiStatus ctestGetInfo(Z_RAND_CTX* ctx, std::int32_t id, std::int32_t argument, void* answer) {
    CtestState* s = stateOf(ctx);
    if (id == ZI_RAND_INFO_TEST_ON) return zi_rand_answer(answer, (s->flags & kTestOn) ? 1 : 0);
    // With another argument the question is about a context further down and is passed on.
    if (id == ZI_RAND_INFO_TEST_FAILED && argument == 1) return zi_rand_answer(answer, (s->flags & kFailed) ? 1 : 0);
    return zi_rand_ctx_get_info(ctx->next, id, argument, answer);
}

ZiStatus ctestSetInfo(Z_RAND_CTX* ctx, std::int32_t id, std::int32_t argument, void* value) {
    CtestState* s = stateOf(ctx);
    switch (id) {
    case ZI_RAND_SET_TEST:
        // The setting stops here, so the test below stays off once learnBlockLength has switched
        // it off.
        if (argument != 0) s->flags |= kTestOn;
        else s->flags &= ~kTestOn;
        return ZI_ST_OK;
    case ZI_RAND_SET_TEST_FAILED:
        if (argument == 1) {
            std::uint32_t failed = 0;
            // The value is read before the flag is touched, so one that cannot be read changes
            // nothing. A value of zero lets a failed layer generate again.
            if (ZiStatus rc = zi_rand_given(value, &failed)) return rc;
            if (failed != 0) s->flags |= kFailed;
            else s->flags &= ~kFailed;
            return ZI_ST_OK;
        }
        break;
    case ZI_RAND_SET_BLOCK_LENGTH: {
        ZiStatus own = ZI_ST_OK;
        if (argument >= static_cast<std::int32_t>(kMinimumBlock) && argument <= static_cast<std::int32_t>(kDefaultBlock)) {
            s->blockLength = static_cast<std::uint32_t>(argument);
            s->unread = 0;  // the tail of a block of another length is not handed out
        } else {
            own = ZI_ST_BAD_PARAMETER;
        }
        // The context below gets the length even when this layer refuses it, but this layer's
        // error is the one reported.
        ZiStatus below = zi_rand_ctx_set_info(ctx->next, id, argument, value);
        return own != ZI_ST_OK ? own : below;
    }
    case ZI_RAND_SET_OTP:
        // The pad setting also switches this layer's test, and then goes on to the context below.
        if (argument == ZI_RAND_OTP_PAD_OFF) s->flags &= ~kTestOn;
        else if (argument == ZI_RAND_OTP_PAD_ON) s->flags |= kTestOn;
        break;
    default:
        break;
    }
    return zi_rand_ctx_set_info(ctx->next, id, argument, value);
}

constexpr Z_RAND_METHOD kCtest = {
    ctestInit, nullptr, ctestGenerate, ctestSeed, ctestCtrl, ctestGetInfo, ctestSetInfo, nullptr, sizeof(CtestState),
};

}  // namespace

const Z_RAND_METHOD* zi_rand_ctest_method() { return &kCtest; }
