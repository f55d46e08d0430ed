#include "engine/runtime/GuiHandOff.h"

#include <QCoreApplication>
#include <QThread>

#include <vector>

namespace ZEL::Tavolix {

bool onGuiThread() {
    const QCoreApplication* application = QCoreApplication::instance();
    return application != nullptr && application->thread() == QThread::currentThread();
}

namespace {

std::mutex& receiversMutex() {
    static std::mutex mutex;
    return mutex;
}

std::vector<QObject*>& receivers() {
    static std::vector<QObject*> list;
    return list;
}

// Delivers the queued calls posted to the hand-off receivers, and nothing else.
void serveHandOffs() {
    std::vector<QObject*> now;
    {
        std::lock_guard<std::mutex> lock(receiversMutex());
        now = receivers();
    }
    for (QObject* receiver : now) QCoreApplication::sendPostedEvents(receiver, QEvent::MetaCall);
}

}  // namespace

void registerHandOffReceiver(QObject* receiver) {
    std::lock_guard<std::mutex> lock(receiversMutex());
    receivers().push_back(receiver);
}

void unregisterHandOffReceiver(QObject* receiver) {
    std::lock_guard<std::mutex> lock(receiversMutex());
    std::erase(receivers(), receiver);
}

void lockServingGui(QMutex& mutex) {
    if (!onGuiThread()) {
        mutex.lock();
        return;
    }
    if (mutex.tryLock(static_cast<int>(kGuiLockPatience.count()))) return;
    // The holder may be waiting for this thread: deliver a handed-off dialog, then try again.
    do {
        serveHandOffs();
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
