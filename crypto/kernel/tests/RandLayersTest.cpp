// Random contexts and the generic layers: the context record's calls, the lock, block-buffer,
// pass-through and continuous-test layers, the one-time pad, the callback random and the
// entropy random, each over a scripted generator whose requests the test can see.

#include "RandTestSupport.h"

#include "base/mem.h"
#include "base/status.h"
#include "kernel/rand/entropy_source.h"
#include "kernel/rand/rand_ids.h"
#include "kernel/rand/rand_methods.h"
#include "kernel/rand/rand_ctx.h"

#include "KernelTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <numeric>

namespace {

using zel::test::Bytes;
using zel::test::draw;
using zel::test::pushScripted;
using zel::test::RandStack;
using zel::test::Script;
using zel::test::TestMem;

// A generator whose output is one running byte counter, so the bytes a layer hands out show
// exactly which part of the generator's stream they came from.
Script counterScript(std::uint32_t blockLength) {
    Script s;
    s.blockLength = blockLength;
    // The lambda outlives this function and is copied along with the script; a shared counter lets
    // all copies continue one stream. It is a byte, so it goes from 255 back to 0.
    auto next = std::make_shared<std::uint8_t>(0);
    s.produce = [next](std::uint32_t wanted) {
        Bytes out(wanted);
        for (auto& b : out) b = (*next)++;
        return out;
    };
    return s;
}

// The bytes counterScript yields at a given position in its stream: from 10 with count 3 gives 10,
// 11, 12.
Bytes counterRange(std::uint8_t from, std::size_t count) {
    Bytes out(count);
    std::iota(out.begin(), out.end(), from);
    return out;
}

// ---- the context record --------------------------------------------------------------------

TEST(RandContext, ConstructReportsTheRecordSize) {
    std::uint32_t size = 0;
    // With neither a slot nor a buffer the call is a pure size query, so it needs no memory
    // object.
    EXPECT_EQ(zi_rand_ctx_construct(nullptr, zi_rand_lock_method(), nullptr, &size, nullptr), ZI_ST_OK);
    EXPECT_EQ(size, sizeof(Z_RAND_CTX));

    TestMem mem;
    // The record is placed directly in this array, so the array needs the record's alignment as
    // well as its size.
    alignas(Z_RAND_CTX) unsigned char buffer[sizeof(Z_RAND_CTX)];
    // One byte too few: the needed size replaces the value passed in and the caller's slot keeps
    // its null.
    std::uint32_t small = sizeof(Z_RAND_CTX) - 1;
    Z_RAND_CTX* ctx = nullptr;
    EXPECT_EQ(zi_rand_ctx_construct(&ctx, zi_rand_lock_method(), buffer, &small, mem.get()), ZI_RAND_ST_SMALL_BUFFER);
    EXPECT_EQ(small, sizeof(Z_RAND_CTX));
    EXPECT_EQ(ctx, nullptr);

    std::uint32_t exact = sizeof(Z_RAND_CTX);
    ASSERT_EQ(zi_rand_ctx_construct(&ctx, zi_rand_lock_method(), buffer, &exact, mem.get()), ZI_ST_OK);
    EXPECT_EQ(ctx, reinterpret_cast<Z_RAND_CTX*>(buffer));
    EXPECT_EQ(ctx->flags & ZI_RAND_CTX_OWNED, 0u) << "a caller's buffer is not owned";
    EXPECT_NE(ctx->state, nullptr);
    // The record lives on the stack, so the missing owned flag has to keep this call from
    // releasing it, while the state still needs the call.
    zi_release_done(zi_rand_ctx_free(ctx));
}

TEST(RandContext, NewNeedsAMemoryObjectAndReusesTheOldOne) {
    Z_RAND_CTX* ctx = nullptr;
    // The slot is empty here, so there is no earlier context to borrow a memory object from.
    EXPECT_EQ(zi_rand_ctx_new(&ctx, zi_rand_lock_method(), nullptr), ZI_ST_NO_ALLOCATOR);
    TestMem mem;
    ASSERT_EQ(zi_rand_ctx_new(&ctx, zi_rand_lock_method(), mem.get()), ZI_ST_OK);
    EXPECT_TRUE(ctx->flags & ZI_RAND_CTX_OWNED);
    Z_RAND_CTX* first = ctx;
    // Re-creating in the slot frees the first context (the sanitizer build sees a leak if not).
    ASSERT_EQ(zi_rand_ctx_new(&ctx, zi_rand_otp_method(), nullptr), ZI_ST_OK);
    // Null was passed for the memory object, so the new context took over that of the context it
    // replaced.
    EXPECT_EQ(ctx->mem, mem.get());
    EXPECT_EQ(ctx->method, zi_rand_otp_method());
    (void)first;
    zi_release_done(zi_rand_ctx_free(ctx));
    EXPECT_EQ(zi_rand_ctx_free(nullptr), ZI_ST_OK);
}

TEST(RandContext, DispatchersCheckContextAndMethod) {
    std::uint32_t got = 0;
    std::uint8_t byte = 0;
    // The context is checked first; a null one is reported before any method is looked up.
    EXPECT_EQ(zi_rand_ctx_generate(nullptr, &byte, &got, 1), ZI_ST_NULL_ARG);
    EXPECT_EQ(zi_rand_ctx_seed(nullptr, &byte, 1), ZI_ST_NULL_ARG);
    EXPECT_EQ(zi_rand_ctx_ctrl(nullptr, 0, 0, nullptr), ZI_ST_NULL_ARG);
    EXPECT_EQ(zi_rand_ctx_get_info(nullptr, 0, 0, nullptr), ZI_ST_NULL_ARG);
    EXPECT_EQ(zi_rand_ctx_set_info(nullptr, 0, 0, nullptr), ZI_ST_NULL_ARG);
    // Value-initialised, so its method pointer is null and the calls get past the context check to
    // the method check.
    Z_RAND_CTX bare{};
    EXPECT_EQ(zi_rand_ctx_generate(&bare, &byte, &got, 1), ZI_ST_NO_METHOD);
    EXPECT_EQ(zi_rand_ctx_seed(&bare, &byte, 1), ZI_ST_NO_METHOD);
    EXPECT_EQ(zi_rand_ctx_ctrl(&bare, 0, 0, nullptr), ZI_ST_NO_METHOD);
    // A method without the slot: ctrl, get_info and set_info succeed without effect.
    TestMem mem;
    RandStack stack(mem.get());
    Z_RAND_CTX* entropy = stack.push(zi_rand_entropy_method());
    EXPECT_EQ(zi_rand_ctx_get_info(entropy, ZI_RAND_INFO_BLOCK_LENGTH, 0, &got), ZI_ST_OK);
}

TEST(RandContext, FreeStackFreesEveryLevel) {
    TestMem mem;
    Z_RAND_CTX* top = nullptr;
    // Builds from the bottom up. Each new context gets the previous top as its next, null for the
    // first, so the lock layer ends on top.
    for (const Z_RAND_METHOD* m : {zi_rand_otp_method(), zi_rand_ctest_method(), zi_rand_buffer_method(),
                                   zi_rand_lock_method()}) {
        // The slot must be fresh in each pass: zi_rand_ctx_new frees a context it finds in the
        // slot, and the previous one is already part of the stack.
        Z_RAND_CTX* made = nullptr;
        ASSERT_EQ(zi_rand_ctx_new(&made, m, mem.get()), ZI_ST_OK);
        static_cast<void>(zi_rand_ctx_set_next(made, top));
        top = made;
    }
    zi_rand_ctx_free_stack(top);  // the sanitizer build reports anything left behind
}

// ---- lock layer ------------------------------------------------------------------------------

TEST(LockLayer, WithoutANextContext) {
    TestMem mem;
    RandStack stack(mem.get());
    Z_RAND_CTX* lock = stack.push(zi_rand_lock_method());
    ZiStatus rc;
    // A lock layer with nothing below has no generator to pass calls to. The status differs by
    // call, so callers cannot test for one common code.
    draw(lock, 4, &rc);
    EXPECT_EQ(rc, ZI_ST_FAILED);
    std::uint8_t byte = 1;
    EXPECT_EQ(zi_rand_ctx_seed(lock, &byte, 1), ZI_RAND_ST_NO_SEED_BELOW);
    std::uint32_t answer = 0;
    EXPECT_EQ(zi_rand_ctx_get_info(lock, ZI_RAND_INFO_BLOCK_LENGTH, 0, &answer), ZI_ST_NULL_ARG);
    EXPECT_EQ(zi_rand_ctx_ctrl(lock, ZI_RAND_CTRL_DISCARD, 0, nullptr), ZI_ST_FAILED);
    EXPECT_EQ(zi_rand_ctx_set_info(lock, ZI_RAND_SET_TEST, 1, nullptr), ZI_ST_FAILED);
}

struct LockLog {
    std::vector<std::int32_t> operations;
};

ZiStatus recordingLock(ZI_RAND_LOCK_RECORD* record, std::int32_t operation, std::int32_t, std::int32_t) {
    // lockData carries the log, so the function needs no globals. Operation 1 takes the lock and 0
    // releases it, as the sequence expected below shows.
    static_cast<LockLog*>(record->lockData)->operations.push_back(operation);
    return ZI_ST_OK;
}

TEST(LockLayer, EveryCallRunsBetweenTakeAndRelease) {
    TestMem mem;
    RandStack stack(mem.get());
    Script script = counterScript(16);
    pushScripted(stack, script);
    Z_RAND_CTX* lock = stack.push(zi_rand_lock_method());
    LockLog log;
    ZI_RAND_LOCK_RECORD record = {nullptr, recordingLock, 0, &log};
    // The setting is refused because of its argument, before the lock function is in use, so
    // nothing is logged for it.
    EXPECT_EQ(zi_rand_ctx_set_info(lock, ZI_RAND_SET_LOCK, 2, &record), ZI_ST_FAILED) << "argument must be 1";
    ASSERT_EQ(zi_rand_ctx_set_info(lock, ZI_RAND_SET_LOCK, 1, &record), ZI_ST_OK);
    ZiStatus rc;
    EXPECT_EQ(draw(lock, 3, &rc), counterRange(0, 3));
    EXPECT_EQ(rc, ZI_ST_OK);
    std::uint8_t byte = 9;
    EXPECT_EQ(zi_rand_ctx_seed(lock, &byte, 1), ZI_ST_OK);
    std::uint32_t block = 0;
    EXPECT_EQ(zi_rand_ctx_get_info(lock, ZI_RAND_INFO_BLOCK_LENGTH, 0, &block), ZI_ST_OK);
    EXPECT_EQ(block, 16u);
    EXPECT_EQ(zi_rand_ctx_set_info(lock, ZI_RAND_SET_PREDICTION, 1, nullptr), ZI_ST_OK);
    // The status is dropped on purpose: what counts is that this call takes and releases the lock
    // too.
    static_cast<void>(zi_rand_ctx_ctrl(lock, ZI_RAND_CTRL_DISCARD, 0, nullptr));
    // Five calls follow the lock's installation: draw, seed, get info, set info and control. Each
    // adds one 1 and one 0, and a missing release or a nested take would break the alternation.
    const std::vector<std::int32_t> expected = {1, 0, 1, 0, 1, 0, 1, 0, 1, 0};
    EXPECT_EQ(log.operations, expected);
    // One entry means both attempts to set the lock were handled by the layer itself; the
    // prediction setting alone went down.
    ASSERT_EQ(script.setInfos.size(), 1u);
    EXPECT_EQ(script.setInfos[0].first, ZI_RAND_SET_PREDICTION);
}

// ---- block-buffer layer ------------------------------------------------------------------------

TEST(BufferLayer, ServesShortRequestsFromWholeBlocks) {
    TestMem mem;
    RandStack stack(mem.get());
    Script script = counterScript(30);
    pushScripted(stack, script);
    Z_RAND_CTX* buffer = stack.push(zi_rand_buffer_method());
    ZiStatus rc;
    std::uint32_t reported = 0;
    // 10 bytes over a 30-byte generator: 30 asked for, 20 kept.
    EXPECT_EQ(draw(buffer, 10, &rc, &reported), counterRange(0, 10));
    EXPECT_EQ(rc, ZI_ST_OK);
    EXPECT_EQ(reported, 10u);
    // The recorded request shows the rounding up to the generator's block length, which the
    // returned bytes cannot.
    EXPECT_EQ(script.requests, std::vector<std::uint32_t>({30}));
    // 25 more: the 20 kept, then a refill of 30 of which 25 are kept.
    EXPECT_EQ(draw(buffer, 25, &rc, &reported), counterRange(10, 25));
    // 20 kept bytes leave 5 to find; the refill covers 30 to 59, so 35 to 59 remain for the next
    // draw.
    EXPECT_EQ(reported, 25u);
    EXPECT_EQ(script.requests, std::vector<std::uint32_t>({30, 30}));
    // 25 more come from the buffer alone.
    EXPECT_EQ(draw(buffer, 25, &rc), counterRange(35, 25));
    EXPECT_EQ(script.requests.size(), 2u);
    // A request that is a whole number of blocks still asks for one block more.
    EXPECT_EQ(draw(buffer, 60, &rc), counterRange(60, 60));
    // The requests seen fit whole blocks in the missing length plus one: 10 and 5 bytes ask for
    // 30, and 60 bytes ask for 90.
    EXPECT_EQ(script.requests.back(), 90u);
}

TEST(BufferLayer, DiscardAndPassStraightMode) {
    TestMem mem;
    RandStack stack(mem.get());
    Script script = counterScript(16);
    pushScripted(stack, script);
    Z_RAND_CTX* buffer = stack.push(zi_rand_buffer_method());
    ZiStatus rc;
    // Takes bytes 0 to 3 of a 16-byte block. Without the discard the next draw would begin at 4.
    draw(buffer, 4, &rc);
    ASSERT_EQ(zi_rand_ctx_ctrl(buffer, ZI_RAND_CTRL_DISCARD, 0, nullptr), ZI_ST_OK);
    EXPECT_EQ(draw(buffer, 4, &rc), counterRange(16, 4)) << "the 12 kept bytes were dropped";
    ASSERT_EQ(zi_rand_ctx_ctrl(buffer, ZI_RAND_CTRL_SET_MODE, 1, nullptr), ZI_ST_OK);
    // Clears the earlier requests so that the comparison sees the mode 1 request alone.
    script.requests.clear();
    draw(buffer, 5, &rc);
    EXPECT_EQ(script.requests, std::vector<std::uint32_t>({5})) << "mode 1 passes requests straight down";
}

TEST(BufferLayer, WithoutANextContext) {
    TestMem mem;
    RandStack stack(mem.get());
    Z_RAND_CTX* buffer = stack.push(zi_rand_buffer_method());
    ZiStatus rc;
    draw(buffer, 4, &rc);
    // The buffer is empty at first, so even a short draw needs the layer below and fails without
    // one.
    EXPECT_EQ(rc, ZI_ST_FAILED);
    std::uint8_t byte = 0;
    EXPECT_EQ(zi_rand_ctx_seed(buffer, &byte, 1), ZI_RAND_ST_NO_SEED_BELOW);
}

// ---- pass-through layer -----------------------------------------------------------------------

TEST(PassThroughLayer, PlugsInAndReplacesItsGenerator) {
    TestMem mem;
    RandStack stack(mem.get());
    // The socket goes in first and the lock above it, so calls made at the top of the stack must
    // travel down to reach the socket.
    Z_RAND_CTX* socket = stack.push(zi_rand_passthrough_method());
    stack.push(zi_rand_lock_method());
    ZiStatus rc;
    draw(stack.top(), 4, &rc);
    EXPECT_EQ(rc, ZI_ST_NULL_ARG) << "nothing plugged in yet";
    // The first pass fills an empty socket; the second replaces a generator that is already in
    // use.
    for (std::uint8_t fill : {0x11, 0x22}) {
        // A slot declared outside the loop would still hold the plugged-in pad, and
        // zi_rand_ctx_new would free it while the socket points to it.
        Z_RAND_CTX* pad = nullptr;
        ASSERT_EQ(zi_rand_ctx_new(&pad, zi_rand_otp_method(), mem.get()), ZI_ST_OK);
        Bytes bytes(8, fill);
        ASSERT_EQ(zi_rand_ctx_seed(pad, bytes.data(), 8), ZI_ST_OK);
        // Sent to the top of the stack; the old generator is freed (the sanitizer build would
        // report it otherwise).
        ASSERT_EQ(zi_rand_ctx_set_info(stack.top(), ZI_RAND_SET_NEXT, 1, pad), ZI_ST_OK);
        EXPECT_EQ(socket->next, pad);
        // Each pad holds exactly the eight bytes drawn, so the value shows which generator
        // answered.
        EXPECT_EQ(draw(stack.top(), 8, &rc), bytes);
    }
    Z_RAND_CTX* kept = socket->next;
    // An argument of 1 plugs a generator in. With 2 the call still returns success, so the status
    // does not tell whether anything changed.
    EXPECT_EQ(zi_rand_ctx_set_info(stack.top(), ZI_RAND_SET_NEXT, 2, nullptr), ZI_ST_OK);
    EXPECT_EQ(socket->next, kept) << "another argument is ignored";
}

// ---- continuous-test layer -----------------------------------------------------------------------

TEST(ContinuousTestLayer, LearnsTheBlockLengthAndSwitchesTheTestBelowOff) {
    TestMem mem;
    RandStack stack(mem.get());
    Script script = counterScript(20);
    pushScripted(stack, script);
    Z_RAND_CTX* ctest = stack.push(zi_rand_ctest_method());
    ZiStatus rc;
    EXPECT_EQ(draw(ctest, 10, &rc), counterRange(0, 10));
    // The first draw took half of a 20-byte block. This one uses the ten bytes left and five of a
    // second block, so the generator sees two requests of 20.
    EXPECT_EQ(draw(ctest, 15, &rc), counterRange(10, 15));
    EXPECT_EQ(script.requests, std::vector<std::uint32_t>({20, 20}));
    ASSERT_FALSE(script.setInfos.empty());
    // The pair is the setting and its argument: the layer turned the test below it off, so the
    // stream is not tested twice.
    EXPECT_EQ(script.setInfos[0], std::make_pair(std::int32_t{ZI_RAND_SET_TEST}, 0));
}

TEST(ContinuousTestLayer, UnansweredBlockLengthMeans64) {
    TestMem mem;
    RandStack stack(mem.get());
    // A block length of 0 stands for a generator that gives no answer. The one-byte draw below
    // then asks for the fallback length of 64.
    Script script = counterScript(0);
    pushScripted(stack, script);
    Z_RAND_CTX* ctest = stack.push(zi_rand_ctest_method());
    ZiStatus rc;
    draw(ctest, 1, &rc);
    EXPECT_EQ(script.requests, std::vector<std::uint32_t>({64}));
}

TEST(ContinuousTestLayer, ARepeatedBlockFailsUntilTheFlagIsCleared) {
    TestMem mem;
    RandStack stack(mem.get());
    Script script;
    script.blockLength = 20;
    // Captured by reference, which works because the counter is declared before everything that
    // calls the lambda.
    int block = 0;
    // Blocks 1 and 2 are equal; the rest differ.
    script.produce = [&block](std::uint32_t wanted) {
        ++block;
        // Calls 1 and 2 both return ones and call 3 returns threes, so exactly one repeat occurs.
        return Bytes(wanted, static_cast<std::uint8_t>(block == 2 ? 1 : block));
    };
    pushScripted(stack, script);
    Z_RAND_CTX* ctest = stack.push(zi_rand_ctest_method());
    ZiStatus rc;
    EXPECT_EQ(draw(ctest, 20, &rc), Bytes(20, 1));
    EXPECT_EQ(rc, ZI_ST_OK);
    draw(ctest, 20, &rc);
    EXPECT_EQ(rc, ZI_ST_FAILED) << "the second block repeats the first";
    std::uint32_t failed = 0;
    ASSERT_EQ(zi_rand_ctx_get_info(ctest, ZI_RAND_INFO_TEST_FAILED, 1, &failed), ZI_ST_OK);
    EXPECT_EQ(failed, 1u);
    const int callsAfterFailure = script.calls;
    draw(ctest, 5, &rc);
    EXPECT_EQ(rc, ZI_ST_FAILED) << "the failure latches";
    EXPECT_EQ(script.calls, callsAfterFailure) << "a failed layer does not ask below";
    // The flag is cleared by passing a pointer to zero, not by the argument 1.
    std::uint32_t clear = 0;
    ASSERT_EQ(zi_rand_ctx_set_info(ctest, ZI_RAND_SET_TEST_FAILED, 1, &clear), ZI_ST_OK);
    // Threes show that this is the third call to the generator: none was used up while the failure
    // was latched.
    EXPECT_EQ(draw(ctest, 20, &rc), Bytes(20, 3));
    EXPECT_EQ(rc, ZI_ST_OK);
}

TEST(ContinuousTestLayer, SettingsItKeepsAndSettingsItPasses) {
    TestMem mem;
    RandStack stack(mem.get());
    Script script = counterScript(20);
    pushScripted(stack, script);
    Z_RAND_CTX* ctest = stack.push(zi_rand_ctest_method());
    // 19 is refused by this layer, yet the script below still receives it, as the expected list
    // shows. An error here does not mean that nothing changed further down.
    EXPECT_EQ(zi_rand_ctx_set_info(ctest, ZI_RAND_SET_BLOCK_LENGTH, 19, nullptr), ZI_ST_BAD_PARAMETER);
    EXPECT_EQ(zi_rand_ctx_set_info(ctest, ZI_RAND_SET_BLOCK_LENGTH, 32, nullptr), ZI_ST_OK);
    EXPECT_EQ(zi_rand_ctx_set_info(ctest, ZI_RAND_SET_TEST, 0, nullptr), ZI_ST_OK);
    // Starts at 9 so that the 0 read back must have been written by the call.
    std::uint32_t on = 9;
    ASSERT_EQ(zi_rand_ctx_get_info(ctest, ZI_RAND_INFO_TEST_ON, 0, &on), ZI_ST_OK);
    EXPECT_EQ(on, 0u);
    // Block lengths pass down (both tries); the test switch does not.
    std::vector<std::pair<std::int32_t, std::int32_t>> expected = {{ZI_RAND_SET_BLOCK_LENGTH, 19},
                                                                   {ZI_RAND_SET_BLOCK_LENGTH, 32}};
    EXPECT_EQ(script.setInfos, expected);
    // With the test off requests pass straight down.
    ZiStatus rc;
    draw(ctest, 7, &rc);
    // With the test on, this draw would have asked for a whole block instead of 7.
    EXPECT_EQ(script.requests.back(), 7u);
}

// ---- one-time pad ------------------------------------------------------------------------------

TEST(OneTimePad, HandsOutItsBytesOnce) {
    TestMem mem;
    RandStack stack(mem.get());
    Z_RAND_CTX* pad = stack.push(zi_rand_otp_method());
    EXPECT_TRUE(pad->flags & ZI_RAND_PAD_MODE);
    const Bytes seeded = zel::test::randomBytes(16, 1);
    ASSERT_EQ(zi_rand_ctx_seed(pad, seeded.data(), 16), ZI_ST_OK);
    ZiStatus rc;
    std::uint32_t reported = 0;
    // 40 bytes are asked for and 16 are there. The pad hands over what it has and still reports
    // success, so a caller must read the returned length; the error comes when nothing is left.
    EXPECT_EQ(draw(pad, 40, &rc, &reported), seeded);
    EXPECT_EQ(rc, ZI_ST_OK);
    EXPECT_EQ(reported, 16u);
    draw(pad, 1, &rc, &reported);
    EXPECT_EQ(rc, ZI_ST_FAILED);
    EXPECT_EQ(reported, 0u);
    const char* name = nullptr;
    ASSERT_EQ(zi_rand_ctx_get_info(pad, ZI_RAND_INFO_NAME, 0, &name), ZI_ST_OK);
    EXPECT_STREQ(name, "One-Time-Pad Random");
}

TEST(OneTimePad, FallsBackAndCountsWhatItHandsOut) {
    TestMem mem;
    // Declared before the pad's own stack, so it is destroyed after it and the pad does not
    // outlive the generator it refers to.
    RandStack fallback(mem.get());
    Script script = counterScript(16);
    pushScripted(fallback, script);
    RandStack stack(mem.get());
    Z_RAND_CTX* pad = stack.push(zi_rand_otp_method());
    // The fallback sits beside the pad, not below it as its next context, and is set through the
    // pad's own setting.
    ASSERT_EQ(zi_rand_ctx_set_info(pad, ZI_RAND_SET_OTP, ZI_RAND_OTP_FALLBACK, fallback.top()), ZI_ST_OK);
    Bytes padBytes(6, 0xAB);
    static_cast<void>(zi_rand_ctx_seed(pad, padBytes.data(), 6));
    ZiStatus rc;
    // Four of the six pad bytes go out; the two left behind matter once pad mode returns.
    EXPECT_EQ(draw(pad, 4, &rc), Bytes(4, 0xAB));
    ASSERT_EQ(zi_rand_ctx_set_info(pad, ZI_RAND_SET_OTP, ZI_RAND_OTP_PAD_OFF, nullptr), ZI_ST_OK);
    // With pad mode off the draw comes from the fallback's first byte, although two pad bytes
    // remain.
    EXPECT_EQ(draw(pad, 5, &rc), counterRange(0, 5));
    Bytes seed = {1, 2, 3};
    static_cast<void>(zi_rand_ctx_seed(pad, seed.data(), 3));
    EXPECT_EQ(script.seeds, std::vector<Bytes>({seed})) << "with pad mode off seeds go to the fallback";
    std::uint32_t total = 0;
    ASSERT_EQ(zi_rand_ctx_get_info(pad, ZI_RAND_SET_OTP, ZI_RAND_OTP_TOTAL, &total), ZI_ST_OK);
    // Four bytes from the pad and five from the fallback: the total counts both sources.
    EXPECT_EQ(total, 9u);
    // Switching pad mode on again brings back the unused bytes, so they are cleared explicitly.
    // The draw then fails although a fallback is set, which shows that an empty pad in pad mode
    // does not turn to it.
    ASSERT_EQ(zi_rand_ctx_set_info(pad, ZI_RAND_SET_OTP, ZI_RAND_OTP_PAD_ON, nullptr), ZI_ST_OK);
    ASSERT_EQ(zi_rand_ctx_set_info(pad, ZI_RAND_SET_OTP, ZI_RAND_OTP_CLEAR, nullptr), ZI_ST_OK);
    draw(pad, 2, &rc);
    EXPECT_EQ(rc, ZI_ST_FAILED) << "the two pad bytes left were dropped";
    ASSERT_EQ(zi_rand_ctx_set_info(pad, ZI_RAND_SET_BLOCK_LENGTH, 24, nullptr), ZI_ST_OK);
    std::uint32_t stored = 0;
    ASSERT_EQ(zi_rand_ctx_get_info(pad, ZI_RAND_INFO_BLOCK_LENGTH, 0, &stored), ZI_ST_OK);
    // The pad answers with the value it was given, which is how a layer above can learn a block
    // length from it.
    EXPECT_EQ(stored, 24u);
}

// The pad, the continuous test and the lock: the one-time-pad stack of the provider.
TEST(OneTimePad, UnderAContinuousTestSeesRepeats) {
    TestMem mem;
    RandStack stack(mem.get());
    Z_RAND_CTX* pad = stack.push(zi_rand_otp_method());
    // Gives the continuous test above a 20-byte block to compare, so that the 40 seeded bytes make
    // exactly two equal blocks.
    static_cast<void>(zi_rand_ctx_set_info(pad, ZI_RAND_SET_BLOCK_LENGTH, 20, nullptr));
    stack.push(zi_rand_ctest_method());
    stack.push(zi_rand_lock_method());
    Bytes twice(40, 0x5C);
    // The seed enters at the top and has to pass the lock and the test layer to reach the pad.
    static_cast<void>(zi_rand_ctx_seed(stack.top(), twice.data(), 40));
    ZiStatus rc;
    EXPECT_EQ(draw(stack.top(), 20, &rc), Bytes(20, 0x5C));
    draw(stack.top(), 20, &rc);
    EXPECT_EQ(rc, ZI_ST_FAILED);
}

// ---- callback and entropy randoms ---------------------------------------------------------------

struct CallbackLog {
    std::vector<std::uint32_t> generated;
    Bytes seeded;
};

ZiStatus logGenerate(void* argument, std::uint8_t* out, std::uint32_t* outLength, std::uint32_t wanted) {
    // The argument is the log pointer stored first in the callback record; the random hands it
    // back unchanged.
    static_cast<CallbackLog*>(argument)->generated.push_back(wanted);
    std::fill(out, out + wanted, 0x77);
    *outLength = wanted;
    return ZI_ST_OK;
}

ZiStatus logSeed(void* argument, const std::uint8_t* bytes, std::uint32_t length) {
    auto* log = static_cast<CallbackLog*>(argument);
    log->seeded.insert(log->seeded.end(), bytes, bytes + length);
    // A status other than plain success, so the test can tell whether the layer returns it or
    // replaces it.
    return ZI_RAND_ST_NOTHING_NEW;
}

TEST(CallbackRandom, CallsTheCallersFunctions) {
    TestMem mem;
    RandStack stack(mem.get());
    Z_RAND_CTX* callback = stack.push(zi_rand_callback_method());
    ZiStatus rc;
    // Starts at 9, so the zero checked afterwards cannot be a leftover.
    std::uint32_t reported = 9;
    draw(callback, 3, &rc, &reported);
    EXPECT_EQ(rc, ZI_ST_OK) << "without functions the calls succeed without effect";
    EXPECT_EQ(reported, 0u);
    CallbackLog log;
    ZI_RAND_CALLBACK record = {&log, logGenerate, logSeed};
    ASSERT_EQ(zi_rand_ctx_set_info(callback, ZI_RAND_SET_CALLBACK, 1, &record), ZI_ST_OK);
    EXPECT_EQ(draw(callback, 3, &rc), Bytes(3, 0x77));
    Bytes seed = {4, 5};
    EXPECT_EQ(zi_rand_ctx_seed(callback, seed.data(), 2), ZI_RAND_ST_NOTHING_NEW) << "the function's status is returned";
    // One entry: the draw made before the functions were set left no trace here.
    EXPECT_EQ(log.generated, std::vector<std::uint32_t>({3}));
    EXPECT_EQ(log.seeded, seed);
}

struct SourceLog {
    std::vector<std::uint32_t> bitsWanted;
};

ZiStatus fakeCollect(Z_ENTROPY_SOURCE* source, std::uint32_t bitsWanted, std::uint8_t* buffer, std::uint32_t size,
                     std::uint32_t* bytesOut, std::uint32_t* bitsOut) {
    // The source's state is room for one pointer, which the test points at its log; the state is
    // therefore read as a pointer to a pointer.
    static_cast<SourceLog*>(*static_cast<void**>(source->state))->bitsWanted.push_back(bitsWanted);
    // For a buffer of 8 this gives 4 bytes, while all the wanted bits are reported as collected.
    // Byte count and bit count are separate answers, and the test checks that the bytes decide the
    // reported length.
    std::uint32_t n = size / 2;  // produces half of what is asked
    std::fill(buffer, buffer + n, 0x42);
    *bytesOut = n;
    *bitsOut = bitsWanted;
    return ZI_ST_OK;
}

// The collect slot is the one function given. The last field sizes the state, here a single
// pointer.
const Z_ENTROPY_METHOD kFakeSource = {nullptr, nullptr, fakeCollect, nullptr, nullptr, nullptr, sizeof(void*)};

TEST(EntropyRandom, CollectsTheBitsWantedFromItsChain) {
    TestMem mem;
    Z_ENTROPY_SOURCE* source = nullptr;
    // The test makes this source and keeps ownership of it. Its state must be pointed at the log
    // before the first collection, since fakeCollect follows that pointer unchecked.
    ASSERT_EQ(zi_entropy_source_new(&source, &kFakeSource, mem.get()), ZI_ST_OK);
    SourceLog log;
    *static_cast<void**>(source->state) = &log;
    RandStack stack(mem.get());
    Z_RAND_CTX* entropy = stack.push(zi_rand_entropy_method());
    ZiStatus rc;
    // Fails before reaching any source, so it leaves no entry in the log.
    draw(entropy, 8, &rc);
    EXPECT_EQ(rc, ZI_ST_NULL_ARG) << "no chain yet";
    EXPECT_EQ(zi_rand_ctx_ctrl(entropy, ZI_RAND_CTRL_SET_SOURCES, 0, source), ZI_ST_OK);
    std::uint32_t reported = 0;
    EXPECT_EQ(draw(entropy, 8, &rc, &reported), Bytes(4, 0x42));
    EXPECT_EQ(reported, 4u) << "the bytes the chain produced";
    ASSERT_EQ(zi_rand_ctx_set_info(entropy, ZI_RAND_SET_STRENGTH, 256, nullptr), ZI_ST_OK);
    draw(entropy, 8, &rc);
    // The bits wanted come from the strength setting and not from the length drawn: both draws ask
    // for 8 bytes, yet the requests are 128 by default and 256 once set.
    EXPECT_EQ(log.bitsWanted, std::vector<std::uint32_t>({128, 256}));
    std::uint8_t byte = 0;
    EXPECT_EQ(zi_rand_ctx_seed(entropy, &byte, 1), ZI_ST_OK);
    // The chain is freed here, before the stack's destructor runs, so the entropy context neither
    // owns its sources nor may use them while it is being freed.
    zi_entropy_source_free(source);
}

}  // namespace
