#include "engine/runtime/GuiHandOff.h"

#include <QCoreApplication>
#include <QThread>

namespace ZEL::Tavolix {

bool onGuiThread() {
    const QCoreApplication* application = QCoreApplication::instance();
    return application != nullptr && application->thread() == QThread::currentThread();
}

void lockServingGui(QMutex& mutex) {
    if (!onGuiThread()) {
        mutex.lock();
        return;
    }
    if (mutex.tryLock(static_cast<int>(kGuiLockPatience.count()))) return;
    // The holder may be waiting for this thread: serve what was posted to it (a handed-off
    // dialog among it), then try again.
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    } while (!mutex.tryLock(static_cast<int>(kGuiLockSlice.count())));
}

std::uint64_t HandOffAnswer::question() {
    std::lock_guard<std::mutex> lock(m_state);
    return m_asked;
}

void HandOffAnswer::give(std::uint64_t question) {
    {
        std::lock_guard<std::mutex> lock(m_state);
        if (question != m_asked || m_answered == m_asked) return;
        m_answered = question;
    }
    m_answeredChanged.notify_all();
}

}  // namespace ZEL::Tavolix
