// The tokencode worker under ThreadSanitizer: requests every millisecond from the GUI side
// with token switches, resets, mode changes and reads of the last code while a second thread
// moves the clock, and workers destroyed in the middle of a library call.

#include "WorkerFixture.h"

#include <future>

namespace {

using namespace ZEL::Tavolix;
using namespace zel::test;
using namespace std::chrono_literals;

TEST(WorkerThreads, RequestsSwitchesAndResetsEveryMillisecond) {
    ScriptedAccessor accessor;
    accessor.timeLeft = [] { return 7; };
    WorkerFixture f([&] { return &accessor; });
    std::atomic<bool> done{false};
    auto ticker = std::async(std::launch::async, [&] {
        while (!done) {
            ++f.clock->seconds;
            std::this_thread::sleep_for(3ms);
        }
    });
    for (int i = 0; i < 1500; ++i) {
        const QString serial = (i / 50) % 2 == 0 ? QStringLiteral("S1") : QStringLiteral("S2");
        if (i % 37 == 0)
            (void)f.worker->forceNewTokencode(serial, QStringLiteral("1234"), 30);
        else
            (void)f.worker->requestNewTokencode(serial, {}, 30);
        if (i % 101 == 0) f.worker->setNextTokencode(!f.worker->nextTokencode());
        if (const TransPasscodePtr code = f.worker->code()) {
            EXPECT_FALSE(code->GetTokencode().isEmpty());
        }
        std::this_thread::sleep_for(1ms);
    }
    done = true;
    ticker.get();
    EXPECT_GT(f.published, 0);
    EXPECT_EQ(f.errors, 0);
}

TEST(WorkerThreads, DestroyedInTheMiddleOfACall) {
    for (int round = 0; round < 20; ++round) {
        ScriptedAccessor accessor;
        auto f = std::make_unique<WorkerFixture>([&] { return &accessor; });
        ASSERT_TRUE(f->tick("S1"));
        accessor.closeGate();
        (void)f->worker->forceNewTokencode("S1", {}, 60);
        ASSERT_TRUE(accessor.waitForHeldCall(30s));
        auto opener = std::async(std::launch::async, [&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(round % 5));
            accessor.openGate();
        });
        f.reset();
        opener.get();
    }
}

}  // namespace
