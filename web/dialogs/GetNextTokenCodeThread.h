#pragma once

// The worker of a next-tokencode fetch: asks the translation layer of its model type for the
// next code of one token and PIN, keeps the result and sets its done flag as the very last
// step, whatever happened. The flag is the only signal between the worker and the thread
// that waits: set with release ordering after the result is stored, read with acquire
// ordering before the result is. A request may be cancelled from the waiting thread: a broker
// call in flight then ends at once, and the result stays empty.

#include "platform/SecretQtText.h"
#include "translation/TranslationPasscodeInfo.h"

#include <QString>
#include <QThread>

#include <atomic>
#include <mutex>

namespace ZEL::Tavolix {

class ITranslationLayerAccessor;

// The worker's thread name as the system lists it (at most 15 characters).
inline constexpr const char* kNextCodeWorkerName = "NextCodeWorker";

class GetNextTokenCodeThread : public QThread {
    Q_OBJECT
public:
    using QThread::QThread;
    // Waits for the worker: a thread object is never deleted while it runs.
    ~GetNextTokenCodeThread() override;

    // The next code, or empty when none came; read it once isDone() holds.
    [[nodiscard]] TransPasscodePtr result() const { return m_result; }
    [[nodiscard]] bool isDone() const { return m_done.load(std::memory_order_acquire); }

    // Ends the request: a broker call in flight gives up waiting (the broker model it uses
    // stays cancelled, for an owner about to let go of it), an in-process call runs to its end,
    // and the result is empty. The worker is done soon after; wait() for it.
    void cancel();
    [[nodiscard]] bool wasCancelled() const;

public slots:
    // Keeps the request, clears the done flag and starts the worker with the inherited
    // priority. The current passcode travels with the request; the computation does not use it.
    void StartGetNextTokenCodeThread(int modelType, QString tokenSerial, QString pin, QString currentPasscode);

protected:
    void run() override;

private:
    int m_modelType = 0;
    QString m_tokenSerial;
    Platform::SecretQString m_pin;
    Platform::SecretQString m_currentPasscode;
    TransPasscodePtr m_result;
    std::atomic<bool> m_done{false};
    // The model the worker calls while it calls it, and whether the request was cancelled.
    mutable std::mutex m_requestLock;
    ITranslationLayerAccessor* m_accessor = nullptr;
    bool m_cancelled = false;
};

}  // namespace ZEL::Tavolix
