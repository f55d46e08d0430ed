#include "dialogs/GetNextTokenCodeThread.h"

#include "translation/ComModelAccessor.h"
#include "translation/ITranslationLayerAccessor.h"
#include "translation/TranslationFactories.h"

namespace ZEL::Tavolix {

GetNextTokenCodeThread::~GetNextTokenCodeThread() { wait(); }

void GetNextTokenCodeThread::StartGetNextTokenCodeThread(int modelType, QString tokenSerial, QString pin,
                                                         QString currentPasscode) {
    m_modelType = modelType;
    m_tokenSerial = std::move(tokenSerial);
    // Copies of their own, so the caller's holders stay the last holders of theirs and wipe
    // them, whichever side lets go first.
    m_pin = Platform::SecretQString(QString(pin.constData(), pin.size()));
    m_currentPasscode = Platform::SecretQString(QString(currentPasscode.constData(), currentPasscode.size()));
    m_result.reset();
    m_done.store(false, std::memory_order_relaxed);
    // The system's name of the thread, for debuggers and process listings.
    setObjectName(QString::fromLatin1(kNextCodeWorkerName));
    start(QThread::InheritPriority);
}

void GetNextTokenCodeThread::cancel() {
    const std::lock_guard<std::mutex> lock(m_requestLock);
    m_cancelled = true;
    if (auto* broker = dynamic_cast<ComModelAccessor*>(m_accessor)) broker->cancelCalls();
}

bool GetNextTokenCodeThread::wasCancelled() const {
    const std::lock_guard<std::mutex> lock(m_requestLock);
    return m_cancelled;
}

void GetNextTokenCodeThread::run() {
    TransPasscodePtr result;
    try {
        ITranslationLayerAccessor* accessor = getTranslationLayerAccessor(m_modelType);
        bool cancelled = false;
        {
            // From here on a cancellation reaches the model's call in flight.
            const std::lock_guard<std::mutex> lock(m_requestLock);
            cancelled = m_cancelled;
            if (!cancelled) m_accessor = accessor;
        }
        if (!cancelled) result = accessor->getNextCode(m_tokenSerial, m_pin);
    } catch (...) {
        // Every failure (the translation layer's, the broker's, a cancelled call) ends in an
        // empty result; the caller decides what the user sees.
        result.reset();
    }
    m_pin.clear();
    {
        const std::lock_guard<std::mutex> lock(m_requestLock);
        m_accessor = nullptr;
        if (m_cancelled) result.reset();
    }
    m_result = std::move(result);
    m_done.store(true, std::memory_order_release);
}

}  // namespace ZEL::Tavolix
