// The next-code wait lets go of the plug-in lock while it pauses, so other requests answer
// meanwhile. What the wait compares the device's value with is its own: a current-code request
// that runs during the pause, of another key or of the waiting key itself, neither answers for
// the wait nor hides the change from it. The pause is held by a latch in the plug-in's sleep,
// never by a real sleep. Run under ThreadSanitizer too.

#include "PluginHost.h"

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>

using namespace zel::test;

namespace {

// How long a latch waits for the other side before the test gives up; only a failing run
// waits this long.
inline constexpr std::chrono::seconds kPatience{10};

// The interval a key claims when its next value may take for ever.
inline constexpr unsigned long kLongestIntAnInterval = 2147483647ul;
// What the wait allows such a key: a day and the margin, in milliseconds.
inline constexpr long long kLongestWaitMs = (86400 + 2) * 1000LL;

// The plug-in's first pause holds until the test lets it go; every later pause passes at
// once.
class HeldPause {
public:
    void pause() {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_paused) return;
        m_paused = true;
        m_changed.notify_all();
        m_changed.wait_for(lock, kPatience, [this] { return m_released; });
    }
    bool waitUntilPaused() {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, kPatience, [this] { return m_paused; });
    }
    void release() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_paused = false;
    bool m_released = false;
};

struct Answer {
    int result;
    std::string code;
};

Answer codeOf(ZEL::Tavolix::IZelTokenProvider* provider, const std::string& serial, bool next) {
    int seconds = 0;
    Bytes code;
    const int result = provider->getTokenCode(bytesOf(serial), bytesOf(""), &seconds, &code, next);
    return {result, textOf(code)};
}

using P11NextCodeWait = PluginHostTest;

// The waiting key WAITING answers its current code first (as a next-code request of the
// engine does), then its next code; during the wait's first pause a current-code request of
// `meanwhile` runs. The device's values come one per request, in the order of the script.
TEST_F(P11NextCodeWait, ACurrentCodeMeanwhileNeitherAnswersForTheWaitNorHidesTheChange) {
    struct Case {
        const char* name;
        unsigned long interval;
        const char* waitingCodes;  // current, first look of the wait, then what follows
        const char* meanwhile;     // whose current code is asked during the pause
        const char* meanwhileCode;
        int result;
        const char* code;
        long long slept;  // the pauses of the wait in all, in milliseconds
    };
    const Case cases[] = {
        // The device still shows 111111 after the pause: the wait goes on until 222222.
        {"another key's current code", 30, "111111,111111,111111,222222", "OTHER", "333333", 0, "222222", 2000},
        // The other request reads the change first; the wait still answers it.
        {"the waiting key's own current code", 30, "111111,111111,222222", "WAITING", "222222", 0, "222222", 1000},
        // A value that never changes is never the next code, however long the key's interval:
        // the wait ends only at its bound.
        {"another key's, a value that never changes", kLongestIntAnInterval, "777777", "OTHER", "333333", 10, "",
         kLongestWaitMs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake_otp_reset();
        fake_otp_add_slot(1, FAKE_OTP_SLOT_PRESENT);
        const unsigned long waitingKey =
            fake_otp_add_key(1, kOtpKeyTypeNumber, "WAITING", "waiting", c.interval, 6, kFarAhead, kLongAgo, 0);
        fake_otp_script_codes(waitingKey, c.waitingCodes);
        addTokenWithCodes(2, "OTHER", "333333");
        s_slept = 0;
        s_sleeps = 0;
        auto held = std::make_shared<HeldPause>();
        ZEL::Brandle::setPluginClock({[] { return s_now.load(); },
                                      [held](std::chrono::milliseconds length) {
                                          s_slept += length.count();
                                          ++s_sleeps;
                                          held->pause();
                                      }});
        {
            HeldProvider plugin(&callback);
            ASSERT_NE(plugin.provider, nullptr);
            ASSERT_EQ(plugin.provider->open(1), 0);
            const std::string first = std::string(c.waitingCodes).substr(0, 6);
            ASSERT_EQ(codeOf(plugin.provider, "WAITING", false).code, first);

            auto waiting = std::async(std::launch::async, [&] { return codeOf(plugin.provider, "WAITING", true); });
            const bool paused = held->waitUntilPaused();
            const Answer meanwhile = codeOf(plugin.provider, c.meanwhile, false);
            held->release();
            const Answer next = waiting.get();

            ASSERT_TRUE(paused) << "the wait never paused";
            EXPECT_EQ(meanwhile.result, 0);
            EXPECT_EQ(meanwhile.code, c.meanwhileCode);
            EXPECT_EQ(next.result, c.result);
            EXPECT_EQ(next.code, c.code);
            EXPECT_EQ(s_slept.load(), c.slept);
        }
    }
}

}  // namespace
