#pragma once

// The provider's watcher of the store file: a thread that, every tenth wake (or at the next
// wake when forced), compares the file's modification time with the one it took as known
// and, when the file changed under the provider's feet, marks the token list stale and
// tells the engine through its callback. The provider suspends the watch around its own
// writes and resumes it with the new time taken as known, so its writes are never reported.

#include "plugin/PluginWaits.h"

#include <QDateTime>
#include <QFileInfo>
#include <QMutex>
#include <QString>
#include <QThread>

#include <atomic>
#include <memory>

namespace ZEL {
class IZelCallback;
}

namespace ZEL::Store {

// Periodic checks happen on every tenth wake.
inline constexpr int kWakesPerCheck = 10;

class TokenRefreshThread final : public QThread {
public:
    explicit TokenRefreshThread(std::shared_ptr<RefreshWakes> wakes = std::make_shared<TimedRefreshWakes>());
    ~TokenRefreshThread() override;

    // Keeps the callback, points the watch at the file and takes its modification time as
    // known. Called once, before start().
    void watch(ZEL::IZelCallback* callback, const QString& storeFile);
    void suspend();
    void resume();
    void forceReport();
    bool hasChanged();
    void requestStop();

protected:
    void run() override;

private:
    // Under m_lock: whether this wake checks the file, and the check itself. Returns whether
    // the engine is to be told.
    bool checkOnWake(int& wakes);
    QDateTime modificationTime();

    ZEL::IZelCallback* m_callback = nullptr;
    bool m_changed = false;
    std::atomic<bool> m_stop{false};
    bool m_force = false;
    bool m_suspended = false;
    QDateTime m_knownTime;
    QFileInfo m_file;
    QMutex m_lock;
    std::shared_ptr<RefreshWakes> m_wakes;
};

// Suspends the watch for the life of a write, resuming it also when the write throws.
class RefreshSuspension {
public:
    explicit RefreshSuspension(TokenRefreshThread& thread) : m_thread(thread) { m_thread.suspend(); }
    ~RefreshSuspension() { m_thread.resume(); }
    RefreshSuspension(const RefreshSuspension&) = delete;
    RefreshSuspension& operator=(const RefreshSuspension&) = delete;

private:
    TokenRefreshThread& m_thread;
};

}  // namespace ZEL::Store
