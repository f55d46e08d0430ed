// Closing a session through the API while the plug-in's own thread sends device notices: the
// close releases the plug-in, whose release waits for its notifying thread, while that thread
// waits for the notification lock. The close ends, every time. Run under ThreadSanitizer too.

#include "ApiTestFixture.h"

#include "plugin/Iterator.h"

#include <dlfcn.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

namespace {

using zel::test::ApiTest;

constexpr auto kDeadlockLimit = std::chrono::seconds(20);
constexpr int kRounds = 5;

template <typename F>
F scriptedExport(const char* name) {
    void* handle = ::dlopen(ENGINE_TEST_SCRIPTED_PLUGIN, RTLD_NOW | RTLD_NOLOAD);
    return handle ? reinterpret_cast<F>(::dlsym(handle, name)) : nullptr;
}

TEST_F(ApiTest, ClosingASessionWhileThePlugInsOwnThreadNotifies) {
    auto startNotices = scriptedExport<scripted::StartNoticesFn>(scripted::kStartNoticesExport);
    auto notices = scriptedExport<scripted::NoticesFn>(scripted::kNoticesExport);
    ASSERT_NE(startNotices, nullptr);
    ASSERT_NE(notices, nullptr);
    for (int round = 0; round < kRounds; ++round) {
        INT handle = 0;
        ASSERT_EQ(OpenTokenService(&handle), 1);
        const int before = notices();
        startNotices(ZEL::kZtpNotifyDeviceArrived);
        while (notices() < before + 3) std::this_thread::yield();  // the thread is under way
        auto closed = std::async(std::launch::async, [handle] { return CloseTokenService(handle); });
        if (closed.wait_for(kDeadlockLimit) != std::future_status::ready) {
            ADD_FAILURE() << "closing the session never ended, round " << round;
            std::_Exit(1);  // a deadlocked thread cannot be ended
        }
        EXPECT_EQ(closed.get(), 1) << "round " << round;
    }
}

}  // namespace
