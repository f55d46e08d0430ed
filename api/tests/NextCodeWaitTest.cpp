// A next-code request to a device that gives one code per request waits for the device's next
// interval, which can last a day. The library lets go of its lock while the device waits and
// takes it again to finish: another caller's request answers meanwhile, and the waiting
// request still answers with the device's next code. Run under ThreadSanitizer too.

#include "ApiTestFixture.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

namespace {

using zel::test::ApiTest;

// How long the device holds the next-code request before it answers all the same; the other
// request must have answered well before. Only a failing run waits this long.
inline constexpr std::chrono::seconds kDevicePatience{5};

// The device's side: the request reports that it waits, and waits until the test lets it
// answer (or its patience ends).
class HeldDevice {
public:
    void waitHere() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_waiting = true;
        m_changed.notify_all();
        m_releasedInTime = m_changed.wait_for(lock, kDevicePatience, [this] { return m_released; });
    }
    bool waitUntilWaiting() {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, kDevicePatience, [this] { return m_waiting; });
    }
    void release() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }
    bool releasedInTime() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_releasedInTime;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_waiting = false;
    bool m_released = false;
    bool m_releasedInTime = false;
};

struct Codes {
    BOOL ok = 0;
    INT seconds = 0;
    char passcode[KELBIN32_CODE_BUFFER] = {};
    char tokencode[KELBIN32_CODE_BUFFER] = {};
};

class NextCodeWait : public ApiTest {};

// Device B gives one code per request (its first flag is clear) and holds token 3000, which
// takes a PIN in front of the code; device A computes both codes and holds 1000 and 2000.
TEST_F(NextCodeWait, OtherCallsAnswerWhileANextCodeWaitsForItsDevice) {
    struct Case {
        const char* name;
        bool sameSession;  // the other request comes through the waiting request's own session
    };
    const Case cases[] = {{"another session", false}, {"the same session", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int waiting = open();
        const int other = c.sameSession ? waiting : open();
        HeldDevice device;
        b->whileGivingNextCode = [&device] { device.waitHere(); };

        Codes next;
        std::thread request(
            [&] { next.ok = GetNextCode(waiting, "3000", "ab12", &next.seconds, next.passcode, next.tokencode); });
        ASSERT_TRUE(device.waitUntilWaiting());
        Codes current;
        current.ok = GetCurrentCode(other, "1000", "", &current.seconds, current.passcode, current.tokencode);
        INT count = -1;
        INT selected = 0;
        UINT size = 0;
        static_cast<void>(EnumToken(other, &count, &selected, nullptr, &size));  // counts only
        device.release();
        request.join();
        b->whileGivingNextCode = nullptr;

        EXPECT_TRUE(device.releasedInTime()) << "the other requests waited for the device";
        EXPECT_EQ(current.ok, 1);
        EXPECT_STREQ(current.tokencode, "123456");
        EXPECT_EQ(count, 3);
        ASSERT_EQ(next.ok, 1);
        EXPECT_STREQ(next.tokencode, "222222");
        EXPECT_STREQ(next.passcode, "ab12222222");
        closeSessions();
    }
}

// A session closed while its next-code request waits: the request ends (the session it named
// is gone or answers), nothing it used is freed under it, and the library serves on.
TEST_F(NextCodeWait, ASessionClosedWhileItsNextCodeWaits) {
    const int waiting = open();
    HeldDevice device;
    b->whileGivingNextCode = [&device] { device.waitHere(); };
    Codes next;
    std::thread request(
        [&] { next.ok = GetNextCode(waiting, "3000", "ab12", &next.seconds, next.passcode, next.tokencode); });
    ASSERT_TRUE(device.waitUntilWaiting());
    const BOOL closed = CloseTokenService(waiting);
    device.release();
    request.join();
    b->whileGivingNextCode = nullptr;
    EXPECT_TRUE(device.releasedInTime()) << "the close waited for the device";
    EXPECT_EQ(closed, 1);
    if (next.ok == 1) {
        EXPECT_STREQ(next.tokencode, "222222");
    }

    const int later = open();
    Codes current;
    EXPECT_EQ(GetCurrentCode(later, "2000", "", &current.seconds, current.passcode, current.tokencode), 1);
    EXPECT_STREQ(current.tokencode, "123456");
}

}  // namespace
