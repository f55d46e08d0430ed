// The plug-in's threads under ThreadSanitizer: slot events while other threads iterate the
// tokens, ask for codes and refresh, and an event whose receiver calls into the plug-in while
// the host gives the plug-in back.

#include "PluginHost.h"

#include <thread>
#include <vector>

using namespace zel::test;

namespace {

using P11Threads = PluginHostTest;

TEST_F(P11Threads, SlotEventsWhileOtherThreadsIterateRefreshAndAskForCodes) {
    addTokenWithCodes(1, "STEADY", "111111,222222");
    addTokenWithCodes(2, "COMING", "333333");
    ZEL::Tavolix::DllInfo* info = ZEL_ZTP_GetDllInfo(&callback);
    ASSERT_NE(info, nullptr);
    auto* provider = ZEL_ZTP_CreateProviderInstance("device", &callback, nullptr);
    ASSERT_NE(provider, nullptr);
    ASSERT_EQ(provider->open(1), 0);
    ASSERT_TRUE(eventually([] { return fake_otp_waiting() == 1; }));

    constexpr int kRounds = 200;
    std::atomic<int> codes{0};
    std::thread iterate([&] {
        for (int i = 0; i < kRounds; ++i) {
            for (auto* t = provider->first(); t != nullptr; t = provider->next()) static_cast<void>(t->serialNumber());
            std::size_t count = 0;
            static_cast<void>(provider->tokenCount(&count));
            static_cast<void>(provider->isDone());
        }
    });
    std::thread ask([&] {
        for (int i = 0; i < kRounds; ++i) {
            int seconds = 0;
            Bytes code;
            if (provider->getTokenCode(bytesOf("STEADY"), bytesOf(""), &seconds, &code, false) == 0) ++codes;
        }
    });
    std::thread reader([&] {
        for (int i = 0; i < kRounds; ++i) {
            fake_otp_set_slot_state(2, i % 2 == 0 ? FAKE_OTP_SLOT_INVALID : FAKE_OTP_SLOT_PRESENT);
            fake_otp_post_event(2);
            static_cast<void>(info->first());
            static_cast<void>(info->isDone());
        }
    });
    iterate.join();
    ask.join();
    reader.join();
    EXPECT_EQ(codes.load(), kRounds);
    // The monitor still answers once the storm is over.
    fake_otp_set_slot_state(2, FAKE_OTP_SLOT_PRESENT);
    const std::size_t before = callback.notices().size();
    fake_otp_post_event(2);
    EXPECT_TRUE(callback.waitForNotices(before + 1, std::chrono::seconds(10)));
    ZEL_ZTP_ReleaseProviderInstance(provider);
    ZEL_ZTP_ReleaseDllInfoInstance(info);
}

// A receiver that calls back into the plug-in, as a host that refreshes at once would.
class ReenteringCallback final : public ZEL::IZelCallback {
public:
    bool notify(const int* code) override {
        static_cast<void>(ZEL::Brandle::dllInfoUseCount());  // takes the plug-in lock
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (code != nullptr) ++notices;
        return true;
    }
    std::atomic<int> notices{0};
};

TEST_F(P11Threads, AnEventDuringTheReleaseEndsWithoutDeadlock) {
    ReenteringCallback reentering;
    for (int round = 0; round < 20; ++round) {
        fake_otp_reset();
        addTokenWithCodes(1, "ONE", "1");
        ZEL::Tavolix::DllInfo* info = ZEL_ZTP_GetDllInfo(&reentering);
        ASSERT_NE(info, nullptr);
        ASSERT_TRUE(eventually([] { return fake_otp_waiting() == 1; }));
        fake_otp_post_event(1);
        if (round % 2 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const auto before = std::chrono::steady_clock::now();
        ZEL_ZTP_ReleaseDllInfoInstance(info);
        // A deadlock would hold the release for ever; the join alone is bounded by 2000 ms.
        EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(30)) << "round " << round;
        const int after = reentering.notices.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(reentering.notices.load(), after) << "no notice after the release returned";
    }
    EXPECT_GT(reentering.notices.load(), 0);
}

}  // namespace
