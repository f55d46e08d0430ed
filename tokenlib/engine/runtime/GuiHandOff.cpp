#include "engine/runtime/GuiHandOff.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <vector>

namespace ZEL::Tavolix {

bool onGuiThread() {
    const QCoreApplication* application = QCoreApplication::instance();
    return application != nullptr && application->thread() == QThread::currentThread();
}

namespace {

// The GUI thread's alone: how deep it is in waits for locks, and what waits for the outermost
// to end.
int g_guiWaitDepth = 0;
std::vector<std::function<void()>> g_afterWait;

void runAfterWait() {
    std::vector<std::function<void()>> due;
    due.swap(g_afterWait);
    for (const std::function<void()>& work : due) work();
}

}  // namespace

bool servingGuiDuringLockWait() { return onGuiThread() && g_guiWaitDepth > 0; }

void afterGuiLockWait(std::function<void()> work) {
    if (!servingGuiDuringLockWait()) {
        work();
        return;
    }
    g_afterWait.push_back(std::move(work));
}

void lockServingGui(QMutex& mutex) {
    if (!onGuiThread()) {
        mutex.lock();
        return;
    }
    if (mutex.tryLock(static_cast<int>(kGuiLockPatience.count()))) return;
    // The holder may be waiting for this thread: serve what was posted to it (a handed-off
    // dialog among it), then try again.
    ++g_guiWaitDepth;
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    } while (!mutex.tryLock(static_cast<int>(kGuiLockSlice.count())));
    --g_guiWaitDepth;
    // Posted, not run here: the caller holds the lock now, and the deferred work may read
    // the library itself.
    if (g_guiWaitDepth == 0 && !g_afterWait.empty()) QTimer::singleShot(0, QCoreApplication::instance(), &runAfterWait);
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
