// The session table: handles, lookups, and a change spread to the other sessions with each
// one's refresh callback on a worker thread of its own.

#include "ScriptedPluginFixture.h"

#include "ServiceHandleManager.h"
#include "ThreadedCommandWorker.h"

#include "engine/manager/KelbinTokenManager.h"

#include <QThread>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using namespace ZEL::Tavolix;

// Each test starts from one device holding tokens 1000 and 2000; `device` stays reachable so that
// a test can add a token after its sessions have loaded.
class SessionTable : public zel::test::ScriptedPluginTest {
protected:
    void SetUp() override {
        ScriptedPluginTest::SetUp();
        device = &state->addDevice(zel::test::kDeviceA);
        device->tokens = {token("1000"), token("2000")};
        registerPlugin(ENGINE_TEST_SCRIPTED_PLUGIN);
    }
    // Returns a new manager with its list already loaded, so a token added to the device later
    // shows in it only after a reload. The check is an EXPECT because an ASSERT cannot be used in
    // a function that returns a value.
    std::shared_ptr<KelbinTokenManager> manager() {
        auto m = std::make_shared<KelbinTokenManager>(nullptr);
        EXPECT_EQ(m->loadTokens(), ZEL::Tavolix::kTokenManagerOk);
        return m;
    }
    scripted::Device* device = nullptr;
};

TEST_F(SessionTable, HandlesFollowOneCounterForEveryTable) {
    ServiceHandleManager first;
    const int one = first.addSession(manager());
    ServiceHandleManager second;
    const int two = second.addSession(manager());
    // The second table goes on from the first one's number, and removing a handle does not free
    // it: if `one` is 5, `two` is 6 and the next handle is 7.
    EXPECT_EQ(two, one + 1);
    EXPECT_EQ(first.removeSession(one), 1);
    EXPECT_EQ(first.addSession(manager()), two + 1);
    EXPECT_TRUE(second.contains(two));
    EXPECT_FALSE(second.contains(one));
}

TEST_F(SessionTable, UnknownHandlesThrow) {
    ServiceHandleManager table;
    const int h = table.addSession(manager());
    // The shared counter has just reached h, so h + 100 has not been handed out by any table.
    EXPECT_THROW(table.session(h + 100), std::out_of_range);
    EXPECT_THROW(table.removeSession(h + 100), std::out_of_range);
    EXPECT_THROW(table.setRefreshCallback(h + 100, [] {}), std::out_of_range);
    auto kept = table.session(h);
    table.removeSession(h);
    EXPECT_THROW(table.removeSession(h), std::out_of_range);
    EXPECT_TRUE(kept->hasToken("1000"));  // a holder keeps the manager alive after removal
}

TEST_F(SessionTable, ASingleSessionHasNoOneToTell) {
    ServiceHandleManager table;
    const int h = table.addSession(manager());
    int calls = 0;
    table.setRefreshCallback(h, [&] { ++calls; });
    table.refreshOtherSessions(h);
    EXPECT_EQ(calls, 0);
}

TEST_F(SessionTable, OtherSessionsReloadThenHearOnceEachOnOtherThreads) {
    ServiceHandleManager table;
    const int one = table.addSession(manager());
    const int two = table.addSession(manager());
    const int three = table.addSession(manager());
    const int silent = table.addSession(manager());  // no callback: still reloaded
    // These vectors have no lock: the test relies on the callbacks running one after another and
    // being finished when refreshOtherSessions returns.
    std::vector<int> heard;
    std::vector<Qt::HANDLE> threads;
    std::vector<bool> listedOnCall;
    for (int h : {one, two, three}) {
        // `h` is captured by value because the loop variable changes. The callback looks its
        // session up in the table from the worker thread, so the table must allow lookups while a
        // refresh is under way.
        table.setRefreshCallback(h, [&, h] {
            heard.push_back(h);
            threads.push_back(QThread::currentThreadId());
            listedOnCall.push_back(table.session(h)->hasToken("3000"));
        });
    }
    // All four managers have loaded by now, so finding 3000 in one of them proves a reload.
    device->tokens.push_back(token("3000"));
    table.refreshOtherSessions(one);
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_NE(heard[0], heard[1]);
    for (int h : heard) EXPECT_TRUE(h == two || h == three);
    // The worker threads are compared with the test's thread, not with each other, since a thread
    // id may be used again once its thread has ended.
    for (Qt::HANDLE t : threads) EXPECT_NE(t, QThread::currentThreadId());
    for (bool listed : listedOnCall) EXPECT_TRUE(listed);  // the list was reloaded first
    EXPECT_TRUE(table.session(silent)->hasToken("3000"));
    EXPECT_FALSE(table.session(one)->hasToken("3000"));  // the caller's own list is its business
}

TEST_F(SessionTable, ReplacingAndRemovingACallback) {
    ServiceHandleManager table;
    const int one = table.addSession(manager());
    const int two = table.addSession(manager());
    int first = 0;
    int second = 0;
    table.setRefreshCallback(two, [&] { ++first; });
    table.setRefreshCallback(two, [&] { ++second; });
    table.refreshOtherSessions(one);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    // A null function takes the callback away, so the next refresh leaves the count at 1.
    table.setRefreshCallback(two, nullptr);
    table.refreshOtherSessions(one);
    EXPECT_EQ(second, 1);
}

TEST_F(SessionTable, APluginNoticeQueuesTheCallbackForTheNoticeThread) {
    ServiceHandleManager table;
    const int h = table.addSession(manager());
    std::promise<Qt::HANDLE> ran;
    // A promise takes one value, so a second run of this callback would throw from set_value.
    table.setRefreshCallback(h, [&] { ran.set_value(QThread::currentThreadId()); });
    EXPECT_TRUE(table.session(h)->invokeRefreshCallback());  // the manager's forwarder
    std::future<Qt::HANDLE> thread = ran.get_future();
    // The limit turns a callback that never runs into a failure instead of a hang.
    ASSERT_EQ(thread.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_NE(thread.get(), QThread::currentThreadId());
    // The callback refers to the local `ran`, so the slot is closed before that goes out of scope.
    table.refreshCallback(h)->close();
}

TEST_F(SessionTable, ClosingACallbackWaitsForItsRunAndSilencesIt) {
    ServiceHandleManager table;
    const int h = table.addSession(manager());
    // The slot is fetched before a callback is set; the one set later through the table runs
    // through this same slot.
    auto slot = table.refreshCallback(h);
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> runs{0};
    std::atomic<bool> closed{false};
    table.setRefreshCallback(h, [&] {
        // The first run blocks here until released, which holds a run open while close() is called
        // from another thread.
        if (++runs == 1) {
            entered.set_value();
            released.wait();
        }
        EXPECT_FALSE(closed.load());
    });
    std::thread runner([&] { slot->invoke(); });
    // Waits until the callback is inside its run, so that close() meets a run under way and not an
    // idle slot.
    entered.get_future().wait();
    std::thread closer([&] {
        slot->close();
        // Set after close() returns: had close() not waited for the run, the callback could see
        // true at its last check.
        closed = true;
    });
    release.set_value();
    runner.join();
    closer.join();
    EXPECT_TRUE(closed.load());
    EXPECT_FALSE(slot->invoke());
    EXPECT_EQ(runs.load(), 1);
}

TEST_F(SessionTable, TheDueCallbacksComeBackUntilTheCallerRunsThem) {
    ServiceHandleManager table;
    const int one = table.addSession(manager());
    const int two = table.addSession(manager());
    int calls = 0;
    table.setRefreshCallback(two, [&] { ++calls; });
    // The first half of a refresh: the lists are reloaded, and the callbacks are handed back
    // instead of run. One is due, as the caller's own session is left out.
    PendingRefreshes due = table.reloadOtherSessions(one);
    ASSERT_EQ(due.size(), 1u);
    EXPECT_EQ(calls, 0);
    table.removeSession(two);  // the due callback keeps what it needs alive
    ServiceHandleManager::runRefreshCallbacks(due);
    EXPECT_EQ(calls, 1);
}

TEST(ThreadedCommandWorker, RunsItsFunctionOnItsOwnThread) {
    Qt::HANDLE ran = nullptr;
    ThreadHelper::ThreadedCommandWorker<bool> worker([&] {
        ran = QThread::currentThreadId();
        return true;
    });
    worker.start();
    // The wait must come before `ran` and the result are read, since the worker thread writes
    // them.
    worker.wait();
    EXPECT_TRUE(worker.result());
    EXPECT_NE(ran, QThread::currentThreadId());
    // With an empty function there is nothing to call, and the result is expected to be false.
    ThreadHelper::ThreadedCommandWorker<bool> empty{std::function<bool()>()};
    empty.start();
    empty.wait();
    EXPECT_FALSE(empty.result());
}

}  // namespace
