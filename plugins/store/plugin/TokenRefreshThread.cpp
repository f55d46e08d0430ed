/*
 * Polls the store file on its own thread and calls the engine back when the file is newer than the
 * time last taken as known. Each pass of run() waits for a wake, decides under m_lock whether to
 * check, and notifies after the lock is released. Callers steer it through flags guarded by the
 * same lock, while the stop flag is atomic and paired with an interrupt of the wait.
 */
#include "plugin/TokenRefreshThread.h"

#include "plugin/Iterator.h"

#include <QMutexLocker>

namespace ZEL::Store {

TokenRefreshThread::TokenRefreshThread(std::shared_ptr<RefreshWakes> wakes) : m_wakes(std::move(wakes)) {}

TokenRefreshThread::~TokenRefreshThread() {
    // The stop must come first, or wait() would block on a loop that has no reason to end.
    requestStop();
    wait();
}

void TokenRefreshThread::watch(ZEL::IZelCallback* callback, const QString& storeFile) {
    QMutexLocker lock(&m_lock);
    m_callback = callback;
    m_file.setFile(storeFile);
    m_file.setCaching(false);
    m_knownTime = modificationTime();
}

QDateTime TokenRefreshThread::modificationTime() {
    m_file.refresh();
    return m_file.lastModified();
}

void TokenRefreshThread::suspend() {
    QMutexLocker lock(&m_lock);
    m_suspended = true;
}

void TokenRefreshThread::resume() {
    QMutexLocker lock(&m_lock);
    m_knownTime = modificationTime();
    m_suspended = false;
}

void TokenRefreshThread::forceReport() {
    QMutexLocker lock(&m_lock);
    m_force = true;
}

bool TokenRefreshThread::hasChanged() {
    QMutexLocker lock(&m_lock);
    return m_changed;
}

void TokenRefreshThread::requestStop() {
    m_stop = true;
    // Comes after the flag is set, so the woken thread finds m_stop true and leaves before another
    // check.
    m_wakes->interrupt();
}

bool TokenRefreshThread::checkOnWake(int& wakes) {
    bool due = m_force;
    if (!due) {
        ++wakes;
        // Wakes 1 to 9 do nothing and the tenth checks, about every 5 s at 500 ms a wake. If the
        // watch is suspended at the tenth, the count runs on and the next chance is wake 20.
        due = wakes % kWakesPerCheck == 0 && !m_suspended;
    }
    if (!due) return false;
    wakes = 0;
    const QDateTime read = modificationTime();
    // Unforced, only a strictly later time counts; a forced report skips both this comparison and
    // the suspension.
    if (!m_force && !(m_knownTime < read)) return false;
    m_knownTime = read;
    m_force = false;
    m_changed = true;
    return m_callback != nullptr;
}

void TokenRefreshThread::run() {
    int wakes = 0;
    while (!m_stop) {
        m_wakes->waitForWake();
        if (m_stop) break;
        bool notify = false;
        {
            QMutexLocker lock(&m_lock);
            notify = checkOnWake(wakes);
        }
        // The callback runs without the lock: the engine may call back into the provider,
        // which asks hasChanged().
        if (notify) {
            const int code = ZEL::kZtpNotifyTokensChanged;
            m_callback->notify(&code);
        }
    }
}

}  // namespace ZEL::Store
