#pragma once

// The table of the public API's sessions: each handle owns one token manager. Handles are
// numbered 1, 2, 3, ... per process and never reused. A change made through one session is
// spread to the others: their lists are reloaded on the calling thread, then each one's
// refresh callback runs on a worker thread of its own, one session after the other.
//
// The table has no lock of its own; the API calls it under its library-wide lock. The
// callbacks, though, must run after that lock is released (a callback may call the API
// again), so the spreading comes in two halves: reloadOtherSessions under the lock, then
// runRefreshCallbacks outside it.

#include <QHash>
#include <QMutex>
#include <QObject>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace ZEL::Tavolix {

class KelbinTokenManager;

// The refresh callback of one session. The manager is given a forwarder to it once, when
// the session is added, so replacing the callback later never touches the manager while a
// notice may be running it on another thread.
//
// A plug-in's notice arrives on the plug-in's thread with the engine's notification locks
// held; a callback that called the API there could wait for the library-wide lock while an
// API call holds it and waits for those same locks. So the forwarder only queues the
// callback, and one thread of the process runs the queued callbacks, holding no lock.
class RefreshCallbackSlot {
public:
    // Replaces the callback; an empty one removes it.
    void set(std::function<void()> callback);
    // Removes the callback and waits for a run of it on another thread to end: afterwards it
    // is never called again, so its caller may release what the callback uses. Call it
    // without the library-wide lock.
    void close();
    // Runs the callback; false when there is none.
    bool invoke();
    // Queues a run on the process's notice thread.
    static void post(std::shared_ptr<RefreshCallbackSlot> slot);

private:
    QMutex m_mutex;
    // Held while the callback runs; recursive because a callback may close its own slot. A
    // standard mutex, so that ThreadSanitizer sees a close wait for the run it follows.
    std::recursive_mutex m_running;
    std::function<void()> m_callback;
};

// The refresh callbacks still due after a change, with their managers kept alive.
struct PendingRefresh {
    std::shared_ptr<KelbinTokenManager> manager;
    std::shared_ptr<RefreshCallbackSlot> callback;
};
using PendingRefreshes = std::vector<PendingRefresh>;

class ServiceHandleManager : public QObject {
public:
    explicit ServiceHandleManager(QObject* parent = nullptr);
    ~ServiceHandleManager() override;

    int addSession(std::shared_ptr<KelbinTokenManager> manager);
    bool contains(int handle) const;
    // Throws std::out_of_range for a handle that is not in the table.
    std::shared_ptr<KelbinTokenManager> session(int handle) const;
    // 1; throws std::out_of_range for a handle that is not in the table.
    int removeSession(int handle);
    // The session's callback, to close once the library-wide lock is free. Throws as session().
    std::shared_ptr<RefreshCallbackSlot> refreshCallback(int handle) const;
    // An empty function object removes the callback. Throws as session().
    void setRefreshCallback(int handle, std::function<void()> callback);

    // Both halves at once, for a caller that holds no lock a callback could need.
    void refreshOtherSessions(int handle);
    // Reloads every other session's token list on the calling thread (failures ignored) and
    // returns their callbacks, in the table's order.
    PendingRefreshes reloadOtherSessions(int handle);
    // Runs each callback on a worker thread of its own and waits for it, one after the
    // other. Nothing escapes.
    static void runRefreshCallbacks(const PendingRefreshes& pending);

private:
    struct Session {
        std::shared_ptr<KelbinTokenManager> manager;
        std::shared_ptr<RefreshCallbackSlot> callback;
    };
    const Session& find(int handle) const;

    QHash<int, Session> m_sessions;
};

}  // namespace ZEL::Tavolix
