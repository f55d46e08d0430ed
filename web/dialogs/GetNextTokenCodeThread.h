#pragma once

// The worker of a next-tokencode fetch: asks the translation layer of its model type for the
// next code of one token and PIN, keeps the result and sets its done flag as the very last
// step, whatever happened. The flag is the only signal between the worker and the thread
// that waits: set with release ordering after the result is stored, read with acquire
// ordering before the result is.

#include "platform/SecretQtText.h"
#include "translation/TranslationPasscodeInfo.h"

#include <QString>
#include <QThread>

#include <atomic>

namespace ZEL::Tavolix {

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
};

}  // namespace ZEL::Tavolix
