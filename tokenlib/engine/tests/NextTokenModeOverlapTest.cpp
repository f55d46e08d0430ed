// Two passcode requests of the next-tokencode mode that overlap: the second comes while the
// first waits for the device's next code. The choice each makes reads the time of the last
// request and writes it back; made one at a time, in VPN mode the first fetches the next code
// and the second, within five seconds, repeats what the first gave out. The device's wait is
// held by a latch in the engine; the second request's wait is seen through the thread's
// device-wait lender, never through a sleep. Run under ThreadSanitizer too.

#include "EngineTestSupport.h"

#include "engine/codes/TokenCalculators.h"
#include "engine/runtime/DeviceWait.h"
#include "engine/runtime/EngineClock.h"

#include <QDateTime>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>

namespace {

using namespace ZEL::Tavolix;
using namespace ZEL::Tavolix::TokenHelpers;

// How long a latch waits for the other side before the test gives up; only a failing run
// waits this long.
inline constexpr std::chrono::seconds kPatience{10};

inline constexpr const char* kCurrent = "123456";
inline constexpr const char* kNext = "654321";
inline constexpr const char* kStale = "999999";  // the codes given out before the test's requests

// What the test waits for: the device holding next-code requests, and a request letting go of
// its caller's lock to wait for another.
class Events {
public:
    void freshRequest() {
        std::unique_lock<std::mutex> lock(m_mutex);
        ++m_fresh;
        m_changed.notify_all();
        m_changed.wait_for(lock, kPatience, [this] { return m_released; });
    }
    void letGo() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_letGo = true;
        m_changed.notify_all();
    }
    template <typename Condition>
    bool waitFor(Condition done) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, kPatience, [&] { return done(m_fresh, m_letGo); });
    }
    void release() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }
    int fresh() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_fresh;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_fresh = 0;
    bool m_letGo = false;
    bool m_released = false;
};

// A device that gives one code per request: the next code comes when the test lets it.
class LatchedEngine final : public zel::test::CodeOnlyEngine {
public:
    LatchedEngine(Events& events, bool nextFails) : m_events(events), m_nextFails(nextFails) {}
    QString tokenCode(bool next) override {
        if (!next) return QString::fromLatin1(kCurrent);
        m_events.freshRequest();
        if (m_nextFails) throw ClientEngineException(kEngineGeneral, "the device failed");
        return QString::fromLatin1(kNext);
    }
    int secondsRemaining() override { return -1; }

private:
    Events& m_events;
    const bool m_nextFails;
};

// The library lock of the second request's thread: letting it go (or being asked to, when it
// is held too deeply to) is what the test waits for.
class WatchedLender final : public DeviceWaitLender {
public:
    WatchedLender(Events& events, bool letsGo) : m_events(events), m_letsGo(letsGo) {}
    bool letGo() override {
        m_events.letGo();
        return m_letsGo;
    }
    void takeAgain() noexcept override {}

private:
    Events& m_events;
    const bool m_letsGo;
};

// A clock that stands still; the pauses it is asked for are added up.
class StillClock final : public EngineClock {
public:
    explicit StillClock(QDateTime now) : m_now(std::move(now)) {}
    QDateTime now() const override { return m_now; }
    void sleep(std::chrono::milliseconds pause) const override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_slept += pause;
    }
    std::chrono::milliseconds slept() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_slept;
    }

private:
    const QDateTime m_now;
    mutable std::mutex m_mutex;
    mutable std::chrono::milliseconds m_slept{0};
};

struct Outcome {
    bool failed = false;
    QString tokencode, nextTokencode;
};

Outcome passcodeRequest(IClientEngine& engine, DeviceWaitLender* lender) {
    DeviceWaitLender* before = lendToDeviceWaits(lender);
    Outcome outcome;
    try {
        auto passcode =
            TokenCalculateNextTokenMode<PinRemover>(std::shared_ptr<IClientEngine>(&engine, [](IClientEngine*) {
            })).calculate(QString(), kPasscodeRequest);
        outcome.tokencode = passcode->tokencode();
        outcome.nextTokencode = passcode->nextTokencode();
    } catch (const ClientEngineException&) {
        outcome.failed = true;
    }
    lendToDeviceWaits(before);
    return outcome;
}

class NextTokenModeOverlap : public zel::test::EngineClockTest {
protected:
    std::shared_ptr<const EngineClock> engineClock() const override { return clock; }

    const QDateTime now = QDateTime(QDate(2024, 5, 1), QTime(12, 0, 0), Qt::UTC);
    std::shared_ptr<StillClock> clock = std::make_shared<StillClock>(now);
};

// In VPN mode (trigger 90 s) the last request lies 30 s back, so the first request fetches the
// next code. The second comes while the device holds that fetch: it is a repeat within five
// seconds of the first, so it never fetches a code of its own nor gives out the codes stored
// before; it waits for the first and gives out the same code after its pause. When the device
// fails the first, the repeat has nothing to repeat and fails too, and the time of the last
// request is back where it was, as if neither had come. A repeat whose library lock is held
// too deeply to be let go cannot wait for a fetch that needs that lock to finish: it fails at
// once, and the first still answers.
TEST_F(NextTokenModeOverlap, TwoOverlappingVpnRequestsFetchTheNextCodeOnce) {
    struct Case {
        const char* name;
        bool nextFails;
        bool secondLetsGo;  // the second request's library lock can be let go
        bool firstAnswers, secondAnswers;
        const char* windows;  // the codes stored at the end
        bool previousIsNow;   // the time of the last request at the end: now, or as it was
    };
    const Case cases[] = {
        {"the device answers", false, true, true, true, kNext, true},
        {"the device fails", true, true, false, false, kStale, false},
        {"the second's lock cannot be let go", false, false, true, false, kNext, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QDateTime previous = now.addSecs(-30);
        {
            auto p = policies();
            p.setValue("VpnMode", true);
            p.sync();
            auto user = libraryUser();
            user.clear();
            user.setValue("NextTokencodeTrigger", 90);
            user.setValue("PreviousTokencodeRequest", previous);
            user.sync();
        }
        writeProtectedCode("Window1", QString::fromLatin1(kStale));
        writeProtectedCode("Window2", QString::fromLatin1(kStale));
        const auto sleptBefore = clock->slept();

        Events events;
        LatchedEngine engine(events, c.nextFails);
        WatchedLender lender(events, c.secondLetsGo);
        auto first = std::async(std::launch::async, [&] { return passcodeRequest(engine, nullptr); });
        const bool firstWaits = events.waitFor([](int fresh, bool) { return fresh == 1; });
        std::future<Outcome> second;
        bool secondWaits = false;
        if (firstWaits) {
            second = std::async(std::launch::async, [&] { return passcodeRequest(engine, &lender); });
            // Either it turns to wait for the first (right), or it fetches a code of its own.
            secondWaits = events.waitFor([](int fresh, bool letGo) { return letGo || fresh == 2; });
        }
        events.release();
        const Outcome one = first.get();
        ASSERT_TRUE(firstWaits) << "the first request never asked for the next code";
        const Outcome two = second.get();
        ASSERT_TRUE(secondWaits) << "the second request neither waited nor asked the device";

        EXPECT_EQ(events.fresh(), 1) << "both requests fetched the next code";
        EXPECT_EQ(!one.failed, c.firstAnswers);
        EXPECT_EQ(!two.failed, c.secondAnswers);
        if (c.firstAnswers) {
            EXPECT_EQ(one.tokencode, kNext);
        }
        if (c.secondAnswers) {
            EXPECT_EQ(two.tokencode, kNext) << "the repeat gives out what the first gave out";
            EXPECT_EQ(two.nextTokencode, kNext);
        }
        EXPECT_EQ(clock->slept() - sleptBefore, c.secondAnswers ? kRepeatRequestPause : std::chrono::milliseconds(0))
            << "only a repeat that answers pauses";
        EXPECT_EQ(readProtectedCode("Window1"), c.windows);
        EXPECT_EQ(readProtectedCode("Window2"), c.windows);
        EXPECT_EQ(libraryUser().value("PreviousTokencodeRequest").toDateTime(), c.previousIsNow ? now : previous);
    }
}

}  // namespace
