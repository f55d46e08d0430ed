// Notices from a plug-in's own threads against the objects that handed it its callbacks: a
// description callback kept after its description went, a release that waits for the
// plug-in's notifying thread while the notification lock is held (as closing a session does),
// and a thread that takes the lock in a tight loop while notices wait for it. Run under
// AddressSanitizer and ThreadSanitizer too.

#include "ScriptedPluginFixture.h"

#include "engine/manager/PluginAggTokenDatabase.h"
#include "engine/plugins/PluginInfo.h"
#include "engine/runtime/CallbackMutex.h"
#include "plugin/PluginExports.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>
#include <vector>

namespace {

using namespace ZEL::Tavolix;
using zel::test::kDeviceA;

constexpr auto kDeadlockLimit = std::chrono::seconds(20);

template <typename F>
F scriptedExport(const char* name) {
    void* handle = ::dlopen(ENGINE_TEST_SCRIPTED_PLUGIN, RTLD_NOW | RTLD_NOLOAD);
    return handle ? reinterpret_cast<F>(::dlsym(handle, name)) : nullptr;
}

// Runs `work` on a thread of its own; a run that does not end in time is a deadlock, which
// nothing can end but the process.
template <typename Work>
void endsInTime(const char* what, Work work) {
    auto done = std::async(std::launch::async, work);
    if (done.wait_for(kDeadlockLimit) != std::future_status::ready) {
        ADD_FAILURE() << what << " never ended";
        std::_Exit(1);
    }
    done.get();
}

class PluginNotices : public zel::test::ScriptedPluginTest {
protected:
    void SetUp() override {
        ScriptedPluginTest::SetUp();
        a = &state->addDevice(kDeviceA);
        a->tokens = {token("1000")};
        registerPlugin(ENGINE_TEST_SCRIPTED_PLUGIN);
    }
    scripted::Device* a = nullptr;
    const int devicesChanged = ZEL::kZtpNotifyDeviceArrived;
    const int tokensChanged = ZEL::kZtpNotifyTokensChanged;
};

// The plug-in keeps the callback its description was given; the description and the session
// go, the callback stays answerable, and reaches the next session's description.
TEST_F(PluginNotices, TheDescriptionCallbackOutlivesTheSessionThatGaveIt) {
    ZEL::IZelCallback* kept = nullptr;
    {
        PluginAggTokenDatabase session;
        kept = state->pluginCallback;
        ASSERT_NE(kept, nullptr);
        EXPECT_TRUE(kept->notify(&devicesChanged));
    }
    EXPECT_FALSE(kept->notify(&devicesChanged));  // nobody left to tell
    PluginAggTokenDatabase next;
    int refreshes = 0;
    QObject::connect(&next, &PluginAggTokenDatabase::NotifyRefresh, [&] { ++refreshes; });
    EXPECT_TRUE(kept->notify(&devicesChanged));
    EXPECT_EQ(refreshes, 1);
}

// Closing a session holds the notification lock while the plug-in's description goes back,
// and the plug-in's release waits for its notifying thread: the notice waiting for the lock
// gives up instead of waiting for ever.
TEST_F(PluginNotices, ASessionClosesWhileThePlugInsOwnThreadNotifies) {
    auto startNotices = scriptedExport<scripted::StartNoticesFn>(scripted::kStartNoticesExport);
    auto notices = scriptedExport<scripted::NoticesFn>(scripted::kNoticesExport);
    for (int round = 0; round < 5; ++round) {
        auto session = std::make_unique<PluginAggTokenDatabase>();
        ASSERT_NE(startNotices, nullptr);
        const int before = notices();
        startNotices(devicesChanged);
        while (notices() < before + 3) std::this_thread::yield();  // the thread is under way
        endsInTime("closing the session", [&] {
            std::lock_guard lock(pluginCallbackMutex());
            session.reset();
        });
    }
}

// A thread that takes the notification lock over and over, as one asking for codes in a loop
// does, lets a waiting notice in at its next turn: the notice never waits out thousands of
// the loop's turns. A notice still waiting after kGiveUpTurns turns fails the test at once
// (the loop then stops, which lets it in), so an unfair lock fails here instead of hanging.
TEST_F(PluginNotices, ATightLoopOnTheLockLetsWaitingNoticesIn) {
    constexpr long kFairTurns = 10;
    constexpr long kGiveUpTurns = 2000;
    PluginAggTokenDatabase session;
    ASSERT_NE(a->callback, nullptr);
    ASSERT_NE(state->pluginCallback, nullptr);
    std::atomic<long> turns{0};
    std::atomic<bool> stop{false};
    // Each turn holds the lock a while, as a code request does, and the next follows at once.
    std::thread loop([&] {
        while (!stop) {
            std::lock_guard lock(pluginCallbackMutex());
            const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(200);
            while (std::chrono::steady_clock::now() < until) {
            }
            ++turns;
        }
    });
    while (turns.load() < 100) std::this_thread::yield();
    // The loop's turns from the notice's start to its handling (which runs under the lock).
    std::atomic<long> handledAt{0};
    QObject::connect(&session, &PluginAggTokenDatabase::NotifyRefresh, [&] { handledAt = turns.load(); });
    struct Path {
        const char* name;
        ZEL::IZelCallback* callback;
        const int* code;
        std::vector<long> waited;
    };
    Path paths[] = {{"provider callback", a->callback, &tokensChanged, {}},
                    {"description callback", state->pluginCallback, &devicesChanged, {}}};
    for (int i = 0; i < 15 && !stop; ++i)
        for (Path& path : paths) {
            if (stop) break;
            handledAt = -1;
            // Counted from the notice's own start, not from the start of its thread.
            std::atomic<long> before{-1};
            std::atomic<bool> done{false};
            bool handled = false;
            std::thread notice([&] {
                before = turns.load();
                handled = path.callback->notify(path.code);
                done = true;
            });
            while (before.load() < 0) std::this_thread::yield();
            while (!done && turns.load() - before.load() < kGiveUpTurns) {
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
            if (!done) {
                ADD_FAILURE() << path.name << ": a notice still waits after " << kGiveUpTurns << " turns of the loop";
                stop = true;
            }
            notice.join();
            EXPECT_TRUE(handled) << path.name;
            EXPECT_GE(handledAt.load(), 0) << path.name;
            path.waited.push_back(handledAt.load() - before);
        }
    stop = true;
    loop.join();
    // First come, first served: a notice waits for the turn the loop holds and perhaps the one
    // it already drew. The median leaves room for a thread descheduled now and then, not for a
    // lock that lets the loop go first.
    for (Path& path : paths) {
        ASSERT_FALSE(path.waited.empty()) << path.name;
        std::sort(path.waited.begin(), path.waited.end());
        EXPECT_LT(path.waited[path.waited.size() / 2], kFairTurns) << path.name << ", longest wait " << path.waited.back();
    }
}

}  // namespace
