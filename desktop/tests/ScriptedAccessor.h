#pragma once

// Accessors for the worker's tests: one whose codes are scripted (and that can hold a call
// until the test lets it go), and a counting decorator over another accessor. Both count the
// library calls the worker makes and remember what each was asked.

#include "DesktopClock.h"
#include "translation/ITranslationLayerAccessor.h"

#include <QMutex>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace zel::test {

// A call as the accessor saw it.
struct CodeCall {
    bool next = false;
    QString serial;
    QString pin;
};

class CallLog {
public:
    void add(CodeCall call) {
        QMutexLocker lock(&m_mutex);
        m_calls.push_back(std::move(call));
    }
    QList<CodeCall> calls() const {
        QMutexLocker lock(&m_mutex);
        return m_calls;
    }
    int count() const {
        QMutexLocker lock(&m_mutex);
        return int(m_calls.size());
    }

private:
    mutable QMutex m_mutex;
    QList<CodeCall> m_calls;
};

// Every operation but the two code calls is out of the worker's reach and fails the test.
class CodeOnlyAccessor : public ZEL::Tavolix::ITranslationLayerAccessor {
public:
    ZEL::Tavolix::TransTokenMapPtr getTokens() override { throw std::logic_error("not for the worker"); }
    ZEL::Tavolix::TransTokenPtr getTokenInfo(const QString&) override { throw std::logic_error("not for the worker"); }
    ZEL::Tavolix::TransDllPtr getDllInfo() override { throw std::logic_error("not for the worker"); }
    ZEL::Tavolix::TransDeviceListPtr getDevices() override { throw std::logic_error("not for the worker"); }
    ZEL::Tavolix::TransDllListPtr getPlugins() override { throw std::logic_error("not for the worker"); }
    ZEL::Tavolix::TransTokenMapPtr getDistributionTokens(const QString&, const QString&) override {
        throw std::logic_error("not for the worker");
    }
    ZEL::Tavolix::TransDevicePtr getTokenDevice(const QString&) override { throw std::logic_error("not for the worker"); }
    void selectToken(const QString&) override { throw std::logic_error("not for the worker"); }
};

// Codes made up from the serial and a call number; the seconds left come from `timeLeft`.
// A gate, when closed, holds each call until it opens.
class ScriptedAccessor : public CodeOnlyAccessor {
public:
    std::function<int()> timeLeft = [] { return 30; };
    std::atomic<bool> failing{false};
    CallLog log;

    void closeGate() {
        std::lock_guard<std::mutex> lock(m_gateMutex);
        m_gateOpen = false;
    }
    void openGate() {
        {
            std::lock_guard<std::mutex> lock(m_gateMutex);
            m_gateOpen = true;
        }
        m_gate.notify_all();
    }
    // Waits until a call is held at the closed gate.
    bool waitForHeldCall(std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> lock(m_gateMutex);
        return m_held.wait_for(lock, limit, [this] { return m_holding > 0; });
    }

    // The tokencode a call for this serial returns, number n (from 1).
    static QString codeFor(const QString& serial, int n) { return serial + QStringLiteral("-%1").arg(n); }

    ZEL::Tavolix::TransPasscodePtr getCurrentCode(const QString& serial, const QString& pin) override {
        return answer(false, serial, pin);
    }
    ZEL::Tavolix::TransPasscodePtr getNextCode(const QString& serial, const QString& pin) override {
        return answer(true, serial, pin);
    }

private:
    ZEL::Tavolix::TransPasscodePtr answer(bool next, const QString& serial, const QString& pin) {
        log.add({next, serial, pin});
        const int n = log.count();
        {
            std::unique_lock<std::mutex> lock(m_gateMutex);
            ++m_holding;
            m_held.notify_all();
            m_gate.wait(lock, [this] { return m_gateOpen; });
            --m_holding;
        }
        if (failing) throw ZEL::Tavolix::TranslationLayerException(7, "scripted failure", "");
        const QString code = codeFor(serial, n);
        return std::make_shared<ZEL::Tavolix::TranslationPasscodeInfo>(pin + code, code, timeLeft());
    }

    std::mutex m_gateMutex;
    std::condition_variable m_gate;
    std::condition_variable m_held;
    bool m_gateOpen = true;
    int m_holding = 0;
};

// Forwards the code calls to another accessor and counts them.
class CountingAccessor : public CodeOnlyAccessor {
public:
    explicit CountingAccessor(std::function<ZEL::Tavolix::ITranslationLayerAccessor*()> inner) : m_inner(std::move(inner)) {}
    CallLog log;

    ZEL::Tavolix::TransPasscodePtr getCurrentCode(const QString& serial, const QString& pin) override {
        log.add({false, serial, pin});
        return m_inner()->getCurrentCode(serial, pin);
    }
    ZEL::Tavolix::TransPasscodePtr getNextCode(const QString& serial, const QString& pin) override {
        log.add({true, serial, pin});
        return m_inner()->getNextCode(serial, pin);
    }

private:
    std::function<ZEL::Tavolix::ITranslationLayerAccessor*()> m_inner;
};

// A wall clock the test sets; the desktop's long time-outs (a second and more) shortened a
// hundredfold, the short ones kept.
class SteppedClock : public ZEL::Tavolix::DesktopClock {
public:
    std::atomic<qint64> seconds{1'765'432'109};
    qint64 secondsNow() const override { return seconds; }
    std::chrono::milliseconds wait(std::chrono::milliseconds specified) const override {
        return specified >= std::chrono::seconds(1) ? specified / 100 : specified;
    }
};

// Polls until `done` or the limit; false on the limit.
template <typename Predicate>
bool waitUntil(Predicate done, std::chrono::milliseconds limit = std::chrono::milliseconds(30'000)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

}  // namespace zel::test
