// The refresh thread: a write by another process is reported once at the next check and
// not before, the provider's own writes are not reported, a forced report comes at the next
// wake even while suspended, the callback runs on the thread and not the caller's, and a
// stop ends the thread within one wake. The wakes are stepped by the test; nothing sleeps.

#include "PluginTestSupport.h"

#include "plugin/TokenRefreshThread.h"

#include <QDateTime>

#include <fstream>

namespace {

using namespace plugin_test;

std::vector<std::string> listed(ZTPTokenProvider& provider) {
    std::vector<std::string> serials;
    for (auto* t = provider.first(); t != nullptr; t = provider.next()) serials.push_back(store_test::text(t->serialNumber()));
    return serials;
}

class RefreshThread : public PluginTest {
protected:
    // A watched file whose modification time the test sets.
    void SetUp() override {
        PluginTest::SetUp();
        watched = dir / "watched";
        std::ofstream(watched) << "x";
        setTime(0);
    }
    void setTime(int secondsAfterBase) {
        std::filesystem::last_write_time(watched, base + std::chrono::seconds(secondsAfterBase));
    }
    void startThread(TokenRefreshThread& thread) {
        thread.watch(&callback, QString::fromStdString(watched.string()));
        thread.start();
    }
    static bool stops(TokenRefreshThread& thread) { return thread.waitForEnd(QDeadlineTimer(60000)); }

    std::filesystem::path watched;
    std::filesystem::file_time_type base = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
};

TEST_F(RefreshThread, AChangeIsReportedAtTheTenthWakeOnlyAndOnceForTwoWrites) {
    TokenRefreshThread thread(wakes);
    startThread(thread);
    setTime(5);
    setTime(7);  // a second write before the check is reported with the first
    ASSERT_TRUE(wakes->wake(kWakesPerCheck - 1));
    EXPECT_EQ(callback.count(), 0);
    EXPECT_FALSE(thread.hasChanged());
    ASSERT_TRUE(wakes->wake());
    EXPECT_EQ(callback.codes(), std::vector<int>{ZEL::kZtpNotifyTokensChanged});
    EXPECT_TRUE(thread.hasChanged());
    EXPECT_FALSE(callback.cameOnThread(std::this_thread::get_id()));
    // No further change: the next checks report nothing, and the flag stays.
    ASSERT_TRUE(wakes->wake(2 * kWakesPerCheck));
    EXPECT_EQ(callback.count(), 1);
    EXPECT_TRUE(thread.hasChanged());
    thread.requestStop();
    EXPECT_TRUE(stops(thread));
}

TEST_F(RefreshThread, WritesBetweenSuspendAndResumeAreNotReported) {
    TokenRefreshThread thread(wakes);
    startThread(thread);
    thread.suspend();
    setTime(10);
    ASSERT_TRUE(wakes->wake(kWakesPerCheck));  // suspended: the periodic check is skipped
    thread.resume();                           // takes the new time as known
    ASSERT_TRUE(wakes->wake(kWakesPerCheck));
    EXPECT_EQ(callback.count(), 0);
    EXPECT_FALSE(thread.hasChanged());
    thread.requestStop();
    EXPECT_TRUE(stops(thread));
}

TEST_F(RefreshThread, AForcedReportComesAtTheNextWakeEvenWhileSuspended) {
    TokenRefreshThread thread(wakes);
    startThread(thread);
    thread.suspend();
    thread.forceReport();  // no change on disk
    ASSERT_TRUE(wakes->wake());
    EXPECT_EQ(callback.count(), 1);
    EXPECT_TRUE(thread.hasChanged());
    // Once only: the force is used up.
    ASSERT_TRUE(wakes->wake(kWakesPerCheck));
    EXPECT_EQ(callback.count(), 1);
    thread.resume();
    thread.requestStop();
    EXPECT_TRUE(stops(thread));
}

TEST_F(RefreshThread, AStopEndsTheThreadWithinOneWake) {
    TokenRefreshThread thread(wakes);
    startThread(thread);
    ASSERT_TRUE(wakes->wake(3));
    const int waits = wakes->waitsEntered();
    setTime(20);
    thread.forceReport();
    thread.requestStop();  // while the thread waits for its next wake
    ASSERT_TRUE(stops(thread));
    EXPECT_EQ(wakes->waitsEntered(), waits);  // it did not wait again
    EXPECT_EQ(callback.count(), 0);           // nor report to a provider that is going away
}

TEST_F(RefreshThread, WithoutACallbackAChangeIsOnlyMarked) {
    TokenRefreshThread thread(wakes);
    thread.watch(nullptr, QString::fromStdString(watched.string()));
    thread.start();
    setTime(30);
    ASSERT_TRUE(wakes->wake(kWakesPerCheck));
    EXPECT_TRUE(thread.hasChanged());
    thread.requestStop();
    EXPECT_TRUE(stops(thread));
}

TEST_F(RefreshThread, TheProviderHearsAnotherProcessesWriteButNotItsOwn) {
    storeToken("1000");
    auto provider = makeProvider();
    ASSERT_EQ(provider->login(), kProviderOk);
    ASSERT_EQ(provider->addToken(importToken("2000").get()), kProviderOk);
    ASSERT_EQ(provider->setTokenLabel(store_test::bytes("2000"), store_test::bytes("mine")), kProviderOk);
    ASSERT_EQ(provider->deleteToken(store_test::bytes("1000")), kProviderOk);
    ASSERT_TRUE(wakes->wake(kWakesPerCheck));
    EXPECT_EQ(callback.count(), 0);

    child({"add", "3000"});
    ASSERT_TRUE(wakes->wake(kWakesPerCheck));
    EXPECT_EQ(callback.codes(), std::vector<int>{ZEL::kZtpNotifyTokensChanged});
    EXPECT_FALSE(callback.cameOnThread(std::this_thread::get_id()));
    // The next listing reads the store again and shows the other process's token.
    EXPECT_EQ(listed(*provider), (std::vector<std::string>{"2000", "3000"}));
    std::size_t count = 0;
    ASSERT_EQ(provider->tokenCount(&count), kProviderOk);
    EXPECT_EQ(count, 2u);
}

TEST_F(RefreshThread, DestroyingTheProviderStopsItsThread) {
    auto provider = makeProvider();
    ASSERT_TRUE(wakes->wake(2));
    const int waits = wakes->waitsEntered();
    provider.reset();  // returns only once the thread has ended
    EXPECT_EQ(wakes->waitsEntered(), waits);
}

TEST_F(RefreshThread, ListingDuringAReportIsSafe) {
    // The engine answers a report by listing the tokens again, on the refresh thread, while
    // its own threads ask for codes and a session lists them too.
    storeToken("1000");
    auto provider = makeProvider();
    ASSERT_EQ(provider->login(), kProviderOk);
    struct Relister final : ZEL::IZelCallback {
        ZTPTokenProvider* provider = nullptr;
        std::atomic<int> listings{0};
        bool notify(const int*) override {
            for (auto* t = provider->first(); t != nullptr; t = provider->next()) {
            }
            ++listings;
            return true;
        }
    } relister;
    relister.provider = provider.get();
    ZTPTokenProvider* p = provider.get();
    // The refresh thread's callback is the one given at creation; this test makes its own
    // thread with the relisting callback on the same store.
    auto ownWakes = std::make_shared<SteppedWakes>();
    TokenRefreshThread thread(ownWakes);
    thread.watch(&relister, QString::fromStdString(storeFile().string()));
    thread.start();
    std::thread codes([&] {
        for (int i = 0; i < 50; ++i) {
            int seconds = 0;
            ZtpBytes code;
            EXPECT_EQ(p->getTokenCode(store_test::bytes("1000"), ZtpBytes(), &seconds, &code, false), kProviderOk);
        }
    });
    std::thread session([&] {
        for (int i = 0; i < 50; ++i) {
            for (auto* t = p->first(); t != nullptr; t = p->next()) EXPECT_EQ(store_test::text(t->serialNumber()), "1000");
        }
    });
    for (int i = 0; i < 5; ++i) {
        thread.forceReport();
        ASSERT_TRUE(ownWakes->wake());
    }
    codes.join();
    session.join();
    EXPECT_EQ(relister.listings.load(), 5);
    thread.requestStop();
    EXPECT_TRUE(stops(thread));
}

}  // namespace
