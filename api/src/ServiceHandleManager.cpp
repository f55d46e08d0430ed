#include "ServiceHandleManager.h"

#include "ThreadedCommandWorker.h"

#include "engine/runtime/CallbackMutex.h"
#include "engine/manager/KelbinTokenManager.h"

#include <QMutexLocker>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <cstdint>
#include <stdexcept>

namespace ZEL::Tavolix {
namespace {

// One counter for every table of the process, so a handle is never issued twice.
std::atomic<std::int32_t> handleCounter{0};

// The thread that runs the callbacks of plug-in notices, in the order they came. It lives
// as long as the process.
class NoticeThread {
public:
    static NoticeThread& instance() {
        static auto* thread = new NoticeThread;  // never destroyed: notices may come during exit
        return *thread;
    }
    void post(std::shared_ptr<RefreshCallbackSlot> slot) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_started) {
            std::thread(&NoticeThread::run, this).detach();
            m_started = true;
        }
        m_queue.push_back(std::move(slot));
        m_wake.notify_one();
    }

private:
    void run() {
        for (;;) {
            std::shared_ptr<RefreshCallbackSlot> slot;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_wake.wait(lock, [this] { return !m_queue.empty(); });
                slot = std::move(m_queue.front());
                m_queue.pop_front();
            }
            // The notice that queued this callback is handled under the engine's callback lock;
            // taking it once here lets that handling finish before the callback reads what it
            // changed.
            { std::lock_guard<CallbackMutex> noticeDone(pluginCallbackMutex()); }
            try {
                if (slot) slot->invoke();
            } catch (...) {
                // The notice thread outlives any one callback.
            }
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::shared_ptr<RefreshCallbackSlot>> m_queue;
    bool m_started = false;
};

}  // namespace

void RefreshCallbackSlot::set(std::function<void()> callback) {
    QMutexLocker lock(&m_mutex);
    m_callback = std::move(callback);
}

void RefreshCallbackSlot::close() {
    std::lock_guard<std::recursive_mutex> running(m_running);
    QMutexLocker lock(&m_mutex);
    m_callback = nullptr;
}

bool RefreshCallbackSlot::invoke() {
    std::lock_guard<std::recursive_mutex> running(m_running);
    std::function<void()> callback;
    {
        QMutexLocker lock(&m_mutex);
        callback = m_callback;
    }
    if (!callback) return false;
    callback();
    return true;
}

void RefreshCallbackSlot::post(std::shared_ptr<RefreshCallbackSlot> slot) {
    NoticeThread::instance().post(std::move(slot));
}

ServiceHandleManager::ServiceHandleManager(QObject* parent) : QObject(parent) {}

ServiceHandleManager::~ServiceHandleManager() = default;

int ServiceHandleManager::addSession(std::shared_ptr<KelbinTokenManager> manager) {
    const int handle = ++handleCounter;
    auto callback = std::make_shared<RefreshCallbackSlot>();
    if (manager) manager->setRefreshCallback([callback] { RefreshCallbackSlot::post(callback); });
    m_sessions.insert(handle, Session{std::move(manager), std::move(callback)});
    return handle;
}

bool ServiceHandleManager::contains(int handle) const { return m_sessions.contains(handle); }

const ServiceHandleManager::Session& ServiceHandleManager::find(int handle) const {
    auto it = m_sessions.constFind(handle);
    if (it == m_sessions.constEnd()) throw std::out_of_range("no such session");
    return it.value();
}

std::shared_ptr<KelbinTokenManager> ServiceHandleManager::session(int handle) const { return find(handle).manager; }

int ServiceHandleManager::removeSession(int handle) {
    find(handle);
    return static_cast<int>(m_sessions.remove(handle));
}

std::shared_ptr<RefreshCallbackSlot> ServiceHandleManager::refreshCallback(int handle) const {
    return find(handle).callback;
}

void ServiceHandleManager::setRefreshCallback(int handle, std::function<void()> callback) {
    find(handle).callback->set(std::move(callback));
}

void ServiceHandleManager::refreshOtherSessions(int handle) { runRefreshCallbacks(reloadOtherSessions(handle)); }

PendingRefreshes ServiceHandleManager::reloadOtherSessions(int handle) {
    PendingRefreshes pending;
    const QList<int> handles = m_sessions.keys();
    for (int other : handles) {
        if (other == handle) continue;
        const Session& session = m_sessions[other];
        try {
            // A failed refresh is that session's last error, read by its next call.
            if (session.manager) static_cast<void>(session.manager->refreshTokens());
        } catch (...) {
            // One session's failure does not keep the others from hearing of the change.
        }
        pending.push_back(PendingRefresh{session.manager, session.callback});
    }
    return pending;
}

void ServiceHandleManager::runRefreshCallbacks(const PendingRefreshes& pending) {
    for (const PendingRefresh& entry : pending) {
        try {
            std::shared_ptr<KelbinTokenManager> manager = entry.manager;
            std::shared_ptr<RefreshCallbackSlot> callback = entry.callback;
            ThreadHelper::ThreadedCommandWorker<bool> worker([manager, callback] {
                return callback ? callback->invoke() : false;
            });
            worker.start(QThread::InheritPriority);
            worker.wait();
        } catch (...) {
            // A worker that cannot be set up does not stop the others.
        }
    }
}

}  // namespace ZEL::Tavolix
