// Changes made through one session reach the others' refresh callbacks once each, on
// threads other than the caller's, after the library-wide lock is free: a callback may call
// the API again.

#include "ApiTestFixture.h"

#include "ApiState.h"

#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <thread>
#include <mutex>
#include <vector>

namespace {

using zel::test::ApiTest;

struct Heard {
    int session = 0;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Qt::HANDLE> threads;
    std::vector<INT> countsSeen;  // what EnumToken reported from inside the callback

    // Callbacks of plug-in notices run on a thread of their own; a stuck one fails the test
    // after a generous bound instead of hanging it.
    bool waitFor(std::size_t calls) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(60), [&] { return threads.size() >= calls; });
    }
};

void onRefresh(void* context) {
    auto* heard = static_cast<Heard*>(context);
    INT count = -1;
    INT selected = 0;
    UINT size = 0;
    // Calls the API again; the size probe answers failure by design.
    static_cast<void>(EnumToken(heard->session, &count, &selected, nullptr, &size));
    std::lock_guard<std::mutex> lock(heard->mutex);
    heard->threads.push_back(QThread::currentThreadId());
    heard->countsSeen.push_back(count);
    heard->changed.notify_all();
}

TEST_F(ApiTest, SessionsSeeEachOthersChanges) {
    const int one = open();
    Heard two;
    Heard three;
    ClosesSessions closeFirst{this};
    two.session = open();
    three.session = open();
    ASSERT_EQ(SetRefreshCallback(two.session, onRefresh, &two), 1);
    ASSERT_EQ(SetRefreshCallback(three.session, onRefresh, &three), 1);

    ASSERT_EQ(DeleteToken(one, "2000"), 1);
    for (Heard* h : {&two, &three}) {
        ASSERT_EQ(h->threads.size(), 1u);
        EXPECT_NE(h->threads[0], QThread::currentThreadId());
        EXPECT_EQ(h->countsSeen[0], 2);  // reloaded before the callback ran
    }
    ASSERT_EQ(SetTokenLabel(one, "1000", "renamed"), 1);
    EXPECT_EQ(two.threads.size(), 2u);
    EXPECT_EQ(three.threads.size(), 2u);
    tagTOKENEXTENDEDINFO record;
    ASSERT_EQ(GetTokenExtendedInfo(two.session, "1000", &record), 1);
    EXPECT_STREQ(record.label, "renamed");

    // A failed change tells no one.
    EXPECT_EQ(DeleteToken(one, "4000"), 0);
    EXPECT_EQ(two.threads.size(), 2u);
}

TEST_F(ApiTest, RefreshCallbackArguments) {
    const int h = open();
    Heard heard;
    ClosesSessions closeFirst{this};
    EXPECT_EQ(SetRefreshCallback(0, onRefresh, &heard), 0);
    EXPECT_EQ(SetRefreshCallback(h, nullptr, &heard), 0);
    EXPECT_EQ(SetRefreshCallback(h + 1000, onRefresh, &heard), 0);
    EXPECT_EQ(lastError(h), 0);
}

TEST_F(ApiTest, ALaterCallbackReplacesTheEarlierOne) {
    const int one = open();
    Heard first;
    Heard second;
    ClosesSessions closeFirst{this};
    first.session = second.session = open();
    ASSERT_EQ(SetRefreshCallback(first.session, onRefresh, &first), 1);
    ASSERT_EQ(SetRefreshCallback(first.session, onRefresh, &second), 1);
    ASSERT_EQ(SetTokenLabel(one, "1000", "x"), 1);
    EXPECT_EQ(first.threads.size(), 0u);
    EXPECT_EQ(second.threads.size(), 1u);
}

TEST_F(ApiTest, APluginNoticeReachesTheCallback) {
    Heard heard;
    ClosesSessions closeFirst{this};
    heard.session = open();
    ASSERT_EQ(SetRefreshCallback(heard.session, onRefresh, &heard), 1);
    a->tokens.push_back(token("1500"));
    const int tokensChanged = ZEL::kZtpNotifyTokensChanged;
    ASSERT_NE(a->callback, nullptr);
    EXPECT_TRUE(a->callback->notify(&tokensChanged));
    ASSERT_TRUE(heard.waitFor(1));
    std::lock_guard<std::mutex> lock(heard.mutex);
    EXPECT_EQ(heard.countsSeen.back(), 4);
    EXPECT_NE(heard.threads.back(), QThread::currentThreadId());
}

// A plug-in's notice never takes the library-wide lock: while another thread holds it, the
// notice is handled and returns, and its callback, which calls the API again, runs once the
// lock is free. (Run on the notifying thread, the callback would wait for the library-wide
// lock while holding the engines' notification lock, which API calls take under that same
// lock.)
TEST_F(ApiTest, ANoticeNeverWaitsForTheLibraryWideLock) {
    Heard heard;
    ClosesSessions closeFirst{this};
    heard.session = open();
    ASSERT_EQ(SetRefreshCallback(heard.session, onRefresh, &heard), 1);
    std::promise<void> locked;
    std::promise<void> noticeReturned;
    std::future<void> returned = noticeReturned.get_future();
    bool returnedUnderTheLock = false;
    std::thread inCall([&] {
        QMutexLocker lock(&ZEL::Tavolix::Api::apiMutex());
        locked.set_value();
        returnedUnderTheLock = returned.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    });
    locked.get_future().wait();
    const int tokensChanged = ZEL::kZtpNotifyTokensChanged;
    EXPECT_TRUE(a->callback->notify(&tokensChanged));
    noticeReturned.set_value();
    inCall.join();
    EXPECT_TRUE(returnedUnderTheLock);
    ASSERT_TRUE(heard.waitFor(1));
}

void countCall(void* context) { ++*static_cast<std::atomic<int>*>(context); }

TEST_F(ApiTest, AClosedSessionsCallbackIsNeverCalledAgain) {
    std::atomic<int> calls{0};
    Heard later;
    ClosesSessions closeFirst{this};
    const int h = open();
    ASSERT_EQ(SetRefreshCallback(h, countCall, &calls), 1);
    const int tokensChanged = ZEL::kZtpNotifyTokensChanged;
    scripted::Device* device = a;
    EXPECT_TRUE(device->callback->notify(&tokensChanged));
    ASSERT_EQ(CloseTokenService(h), 1);
    opened.clear();
    const int seen = calls.load();  // the notice may or may not have come through by now
    // Another session's notice path runs afterwards; the closed one stays silent.
    later.session = open();
    ASSERT_EQ(SetRefreshCallback(later.session, onRefresh, &later), 1);
    EXPECT_TRUE(a->callback->notify(&tokensChanged));
    ASSERT_TRUE(later.waitFor(1));
    EXPECT_EQ(calls.load(), seen);
}

}  // namespace
