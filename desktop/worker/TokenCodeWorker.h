#pragma once

// The thread that computes the passcode window's codes, so the GUI thread never waits on the
// token library. The window asks once a second; after each real calculation the worker counts
// the seconds down from the wall clock and republishes the same codes with the new count, and
// calls the library again only when the count runs out, the clock does not move as expected
// (two requests in one second, a late request, the clock set back), the token changes or a
// fresh calculation is forced.
//
// Requests, code() and the destructor belong to the GUI thread; run() to the worker. The mutex
// is held through a whole cycle, the library call and the signals included; a request that
// cannot take it within 50 ms is dropped (the next tick asks again).

#include "translation/ITranslationLayerAccessor.h"

#include "platform/SecretQtText.h"

#include <QString>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace ZEL::Tavolix {

class TokenCodeWorker : public QThread {
    Q_OBJECT
public:
    // Where codes come from: the in-process accessor unless a test hands another.
    using AccessorSource = std::function<ITranslationLayerAccessor*()>;

    explicit TokenCodeWorker(QObject* parent = nullptr, AccessorSource accessor = {});
    // Stops the thread, waiting for a library call that runs; the kept PIN is wiped.
    ~TokenCodeWorker() override;

    // False when the request was dropped: the worker did not free its lock within 50 ms (it
    // is still in the library), so no answer will come for it.
    [[nodiscard]] bool requestNewTokencode(const QString& serial, const QString& pin, int interval);
    // The next cycle fetches even within the countdown; the reset holds even if the request
    // itself is dropped.
    [[nodiscard]] bool forceNewTokencode(const QString& serial, const QString& pin, int interval);
    // The last published result; null before the first.
    TransPasscodePtr code();

    // Next-tokencode mode: the next code is fetched instead of the current one.
    void setNextTokencode(bool next) { m_nextTokencode = next; }
    bool nextTokencode() const { return m_nextTokencode; }

signals:
    void newPasscode();
    void error();

protected:
    void run() override;

private:
    // One cycle's decision: republish the counted-down code (true) or fetch.
    bool republishCountdown();
    void fetch(const QString& serial, const QString& pin, int interval);
    void resetTiming();

    AccessorSource m_accessor;
    // Plain pthread primitives, which the thread checker follows through the sleep on the
    // condition (a timed lock it would not see: requests poll for their 50 ms instead).
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_resetCode{false};
    std::atomic<bool> m_nextTokencode{false};

    // Guarded by m_mutex.
    QString m_serial;
    ZEL::Platform::SecretQString m_pin;
    int m_interval = 0;
    TransPasscodePtr m_code;
    int m_firstTime = 0;       // seconds left of the code last fetched
    int m_startTime = 0;       // wall-clock seconds (low 32 bits) when it was fetched
    int m_prevTimeRemain = 0;  // seconds left of the result last published
};

}  // namespace ZEL::Tavolix
