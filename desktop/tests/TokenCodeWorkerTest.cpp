// The tokencode worker over a scripted accessor and a stepped clock: when it goes to the
// library and when it republishes a counted-down code, the PIN and mode it asks with, and the
// ways a cycle can go wrong (negative seconds, a failing call, a call that outlasts the stop,
// a request that cannot get in).

#include "WorkerFixture.h"

#include <future>

namespace {

using namespace ZEL::Tavolix;
using namespace zel::test;
using namespace std::chrono_literals;

class Worker : public testing::Test {
protected:
    ScriptedAccessor accessor;
    WorkerFixture f{[this] { return &accessor; }};
};

TEST_F(Worker, OneCallPerPeriodWhileTheSecondsCountDown) {
    accessor.timeLeft = [] { return 5; };
    for (int period = 0; period < 3; ++period) {
        for (int left = 5; left >= 1; --left) {
            const TransPasscodePtr code = f.tick("S1");
            ASSERT_TRUE(code);
            EXPECT_EQ(code->GetTimeLeft(), left);
            EXPECT_EQ(code->GetTokencode(), ScriptedAccessor::codeFor("S1", period + 1));
            ++f.clock->seconds;
        }
    }
    EXPECT_EQ(accessor.log.count(), 3);
}

// Each of these comes after one fetch and one republished second; the table says whether the
// next request goes to the library.
TEST_F(Worker, TheLibraryIsAskedAgainWhenTheClockDoesNotMoveByOneOrTwo) {
    const struct {
        const char* what;
        int step;  // seconds the clock moves before the request
        bool fetches;
    } cases[] = {
        {"same second", 0, true}, {"one second", 1, false}, {"two seconds", 2, false},
        {"three seconds late", 3, true}, {"five back", -5, true}, {"five ahead", 5, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        (void)f.worker->forceNewTokencode("S1", {}, 60);
        waitUntil([&] { return f.worker->code() != nullptr; });
        ASSERT_TRUE(f.tick("S1", {}, 60, true));
        ++f.clock->seconds;
        ASSERT_TRUE(f.tick("S1"));
        const int calls = accessor.log.count();
        f.clock->seconds += c.step;
        ASSERT_TRUE(f.tick("S1"));
        EXPECT_EQ(accessor.log.count() - calls, c.fetches ? 1 : 0);
    }
}

TEST_F(Worker, AForcedRequestFetchesWithinTheCountdownAndAPlainOneKeepsThePinForLater) {
    ASSERT_TRUE(f.tick("S1", "1111"));
    ++f.clock->seconds;
    ASSERT_TRUE(f.tick("S1", "2222"));
    EXPECT_EQ(accessor.log.count(), 1) << "a new PIN alone waits for the next library call";
    ++f.clock->seconds;
    const TransPasscodePtr forced = f.tick("S1", "3333", 60, true);
    ASSERT_EQ(accessor.log.count(), 2);
    EXPECT_EQ(accessor.log.calls().last().pin, "3333");
    EXPECT_EQ(forced->GetPasscode(), "3333" + ScriptedAccessor::codeFor("S1", 2));
}

TEST_F(Worker, ATokenChangeNeverRepublishesTheOldCode) {
    ASSERT_TRUE(f.tick("S1"));
    ++f.clock->seconds;
    const TransPasscodePtr other = f.tick("S2");
    ASSERT_TRUE(other);
    EXPECT_EQ(other->GetTokencode(), ScriptedAccessor::codeFor("S2", 2));
    EXPECT_EQ(accessor.log.calls().last().serial, "S2");
    ++f.clock->seconds;
    EXPECT_EQ(f.tick("S2")->GetTokencode(), ScriptedAccessor::codeFor("S2", 2));
    EXPECT_EQ(accessor.log.count(), 2);
}

TEST_F(Worker, NextCodeModeAsksForTheNextCode) {
    f.worker->setNextTokencode(true);
    ASSERT_TRUE(f.tick("S1"));
    f.worker->setNextTokencode(false);
    ASSERT_TRUE(f.tick("S1"));  // same second: fetched again
    const QList<CodeCall> calls = accessor.log.calls();
    ASSERT_EQ(calls.size(), 2);
    EXPECT_TRUE(calls[0].next);
    EXPECT_FALSE(calls[1].next);
}

// The code is published with the library's own seconds; the countdown after it starts from
// the interval of the request that started the thread.
TEST_F(Worker, NegativeSecondsCountDownFromTheInterval) {
    accessor.timeLeft = [] { return -1; };
    EXPECT_EQ(f.tick("S1", {}, 30)->GetTimeLeft(), -1);
    ++f.clock->seconds;
    EXPECT_EQ(f.tick("S1", {}, 90)->GetTimeLeft(), 29);
    ++f.clock->seconds;
    EXPECT_EQ(f.tick("S1", {}, 90)->GetTimeLeft(), 28);
    EXPECT_EQ(accessor.log.count(), 1);
}

TEST_F(Worker, AFailingCallSignalsAnErrorAndTheNextRequestTriesAgain) {
    accessor.failing = true;
    EXPECT_FALSE(f.tick("S1"));
    EXPECT_EQ(f.errors, 1);
    EXPECT_EQ(f.published, 0);
    accessor.failing = false;
    ++f.clock->seconds;
    EXPECT_TRUE(f.tick("S1"));
    EXPECT_EQ(accessor.log.count(), 2);
}

// While a library call holds the worker, a request gives up after its 50 ms and changes
// nothing: the token it named is never fetched.
TEST_F(Worker, ARequestThatCannotGetInIsDropped) {
    ASSERT_TRUE(f.tick("S1"));
    accessor.closeGate();
    (void)f.worker->forceNewTokencode("S1", {}, 60);
    ASSERT_TRUE(accessor.waitForHeldCall(30s));
    const auto started = std::chrono::steady_clock::now();
    (void)f.worker->requestNewTokencode("S2", "9999", 60);
    EXPECT_GE(std::chrono::steady_clock::now() - started, 50ms);
    accessor.openGate();
    ASSERT_TRUE(waitUntil([&] { return f.published == 2; }));
    ++f.clock->seconds;
    ASSERT_TRUE(f.tick("S1"));
    for (const CodeCall& call : accessor.log.calls()) EXPECT_EQ(call.serial, "S1");
}

// The stop comes while a call runs and both its wakes are lost: the thread must still end
// once the call returns, and the destructor with it.
TEST_F(Worker, ACallOutlastingBothWaitsStillEnds) {
    ASSERT_TRUE(f.tick("S1"));
    accessor.closeGate();
    (void)f.worker->forceNewTokencode("S1", {}, 60);
    ASSERT_TRUE(accessor.waitForHeldCall(30s));
    // The stop waits (3000 ms) are 30 ms here; the call is let go well after both.
    auto opener = std::async(std::launch::async, [&] {
        std::this_thread::sleep_for(300ms);
        accessor.openGate();
    });
    auto destroyed = std::async(std::launch::async, [&] { f.worker.reset(); });
    EXPECT_EQ(destroyed.wait_for(30s), std::future_status::ready) << "the destructor waits for good";
    opener.get();
}

}  // namespace
