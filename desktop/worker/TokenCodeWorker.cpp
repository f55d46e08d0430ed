/*
 * Runs one cycle per wake: a request stores serial, PIN and interval and starts or wakes the
 * thread, run() then republishes the running countdown or fetches from the library, and a signal
 * tells that a result can be collected through code(). Request and result sit behind one mutex,
 * which the running loop lets go only while it sleeps on the condition. Requests made before the
 * thread wakes merge into one cycle with the newest values.
 */
#include "worker/TokenCodeWorker.h"

#include "DesktopClock.h"
#include "engine/policy/SettingsStores.h"
#include "translation/TranslationFactories.h"

#include <ZelLogger/Logger.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace ZEL::Tavolix {
namespace {

using namespace std::chrono_literals;

constexpr auto kRequestLockWait = 50ms;
constexpr auto kStopWait = 3000ms;

void trace(const char* text) { ZelLogger::Logger::logDebug(kLibraryCategory, text); }

template <typename... Values>
void tracef(const char* format, Values... values) {
    char line[256];
    std::snprintf(line, sizeof line, format, values...);
    trace(line);
}

// The wall clock as the countdown reads it: the low 32 bits of the seconds since the epoch.
int wallSeconds() { return static_cast<int>(static_cast<quint32>(desktopClock()->secondsNow())); }

constexpr auto kLockPoll = 1ms;

// Tries at least once, even with a limit of 0, and returns false with the lock not held.
bool tryLockFor(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!lock.try_lock()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(kLockPoll);
    }
    return true;
}

}  // namespace

TokenCodeWorker::TokenCodeWorker(QObject* parent, AccessorSource accessor)
    : QThread(parent), m_accessor(std::move(accessor)) {
    if (!m_accessor) m_accessor = [] { return getTranslationLayerAccessor(kInProcessModel); };
}

TokenCodeWorker::~TokenCodeWorker() {
    {
        // Set and woken under the lock: the thread tests the flag under it before every
        // sleep, so it either sees the flag or is asleep when the wake comes.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
        m_wake.notify_one();
    }
    // A library call may outlast this limit. After a second wake the wait has no limit, since a
    // QThread must not be destroyed while it runs.
    if (!wait(QDeadlineTimer(desktopClock()->wait(kStopWait).count()))) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_wake.notify_one();
        }
        wait();
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pin.clear();
    m_code.reset();
}

bool TokenCodeWorker::requestNewTokencode(const QString& serial, const QString& pin, int interval) {
    std::unique_lock<std::mutex> lock(m_mutex, std::defer_lock);
    // A dropped request leaves the stored serial, PIN and interval as they were.
    if (!tryLockFor(lock, desktopClock()->wait(kRequestLockWait))) return false;
    m_pin = pin;
    m_serial = serial;
    m_interval = interval;
    if (isRunning()) m_wake.notify_one();
    else if (!m_stop) start(QThread::LowestPriority);
    return true;
}

bool TokenCodeWorker::forceNewTokencode(const QString& serial, const QString& pin, int interval) {
    // Set before the lock is tried, and atomic for that reason, so a busy worker still finds it in
    // its next cycle.
    m_resetCode = true;
    return requestNewTokencode(serial, pin, interval);
}

TransPasscodePtr TokenCodeWorker::code() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_code;
}

void TokenCodeWorker::resetTiming() {
    m_firstTime = 0;
    m_startTime = 0;
    m_prevTimeRemain = 0;
}

// A code fetched at second 1000 with 45 left gives 44 at 1001, a decrement of 1, and is
// republished. Another request within 1001 gives a decrement of 0, one at 1004 gives 3, and a
// clock set back gives a negative one. These lead to a fetch, as does a count that has reached 0.
bool TokenCodeWorker::republishCountdown() {
    const int elapsed = wallSeconds() - m_startTime;
    const int tremain = m_firstTime - elapsed;
    tracef("In TokenCodeWorker::run() -- m_firstTime: %d, ((int)time(NULL) - m_startTime): %d, tremain: %d",
           m_firstTime, elapsed, tremain);
    const int decrement = m_prevTimeRemain - tremain;
    tracef("In TokenCodeWorker::run() -- m_prevTimeRemain: %d, decrement: %d", m_prevTimeRemain, decrement);
    if (tremain > 0 && (decrement == 1 || decrement == 2)) {
        trace("In TokenCodeWorker::run() -- new TranslationPasscodeInfo with tremain");
        // A new object instead of a changed one, because code() may have handed the old one to the
        // GUI thread.
        m_code = std::make_shared<TranslationPasscodeInfo>(m_code->GetPasscode(), m_code->GetTokencode(), tremain);
        m_prevTimeRemain = tremain;
        return true;
    }
    trace("In TokenCodeWorker::run() -- Initializing, Must present a passcode");
    return false;
}

void TokenCodeWorker::fetch(const QString& serial, const QString& pin, int interval) {
    ITranslationLayerAccessor* accessor = m_accessor();
    if (m_nextTokencode) {
        m_code = accessor->getNextCode(serial, pin);
    } else {
        trace("In TokenCodeWorker::run() -- Call getCurrentCode()");
        m_code = accessor->getCurrentCode(serial, pin);
    }
    m_firstTime = m_code->GetTimeLeft();
    tracef("In TokenCodeWorker::run() -- Set of m_firstTime with m_code->GetTimeLeft(): %d", m_firstTime);
    // A negative time left is replaced by the request's interval: -1 with an interval of 60 counts
    // down from 60.
    if (m_firstTime < 0) {
        m_firstTime = interval;
        tracef("In TokenCodeWorker::run() -- Set of m_firstTime with _interval: %d", m_firstTime);
    }
    m_startTime = wallSeconds();
    m_prevTimeRemain = m_firstTime;
    trace("In TokenCodeWorker::run() -- Resetting time controls.");
}

void TokenCodeWorker::run() {
    trace("Starting TokenCodeWorker::run()");
    std::unique_lock<std::mutex> lock(m_mutex);
    QString serial = m_serial;
    ZEL::Platform::SecretQString pin = m_pin;
    // The interval of the request that started the thread serves for its whole run.
    const int interval = m_interval;
    resetTiming();
    while (!m_stop) {
        if (m_resetCode.exchange(false)) {
            trace("In TokenCodeWorker::run() -- reset code");
            m_code.reset();
        }
        bool republished = false;
        if (m_code) {
            republished = republishCountdown();
        } else {
            trace("In TokenCodeWorker::run() -- m_code.get() = FALSE; set getcode to TRUE");
        }
        try {
            if (!republished) fetch(serial, pin, interval);
            trace("In TokenCodeWorker::run() -- Call to emit newPasscode()");
            // Emitted with the mutex held: a slot connected directly would run in this thread and
            // deadlock on calling code().
            emit newPasscode();
        } catch (const TranslationLayerException&) {
            emit error();
        } catch (const std::exception&) {
            // Nothing may leave the thread's body; any other failure reads as no code.
            emit error();
        }
        pin.clear();
        // Tested under the lock before every sleep: a stop that came while the library call
        // ran (its wake lost) ends the thread here instead of leaving it asleep for good.
        if (m_stop) break;
        // There is no predicate: any wake, a spurious one too, runs another cycle unless m_stop is
        // set.
        m_wake.wait(lock);
        // The old token's code and countdown must not be republished for another serial. A changed
        // PIN alone does not drop the code; forceNewTokencode() does.
        if (m_serial != serial) {
            serial = m_serial;
            resetTiming();
            m_code.reset();
        }
        pin = m_pin;
    }
}

}  // namespace ZEL::Tavolix
