#pragma once

// The one process-wide lock under which plug-in notifications are handled, one at a time
// across every plug-in and client engine. Callers that read or change what notifications
// rebuild (the engines' token lists, the aggregators and token managers above them) hold it
// too, and so does whoever destroys those objects; it is recursive because a plug-in may
// notify on the thread of a call that already holds it. It is not the public API's
// library-wide lock: that one, when held, is always taken first.
//
// Waiting threads take it in the order they came, so a thread that asks for codes in a tight
// loop cannot keep a plug-in's notice waiting, nor a plug-in that notifies without pause keep
// the callers out. (Built on a standard mutex and condition, so that ThreadSanitizer sees it.)

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

namespace ZEL::Tavolix {

class CallbackMutex {
public:
    CallbackMutex() = default;
    CallbackMutex(const CallbackMutex&) = delete;
    CallbackMutex& operator=(const CallbackMutex&) = delete;

    void lock();
    bool try_lock();
    void unlock();

    // A notice from a plug-in's thread waits its turn like any caller, but gives up (false) as
    // soon as `wanted` answers false, asked at least every `poll`: the thread that holds the
    // lock may be releasing the plug-in and waiting for the notifying thread to end.
    bool lockForNotice(const std::function<bool()>& wanted, std::chrono::milliseconds poll);
    // How many times the calling thread holds it (0 when another thread or none does).
    int depthHeldByThisThread() const;

private:
    // A thread's place in line is a ticket drawn without any lock, so that a thread that
    // comes back at once for the lock cannot draw before one that has been waiting.
    bool reenter();
    void take();
    void passOn();  // under m_state: the turn goes to the next ticket still waiting

    std::atomic<std::thread::id> m_owner{};
    int m_depth = 0;                        // touched by the owner only
    std::atomic<std::uint64_t> m_nextTicket{0};
    std::mutex m_state;
    std::condition_variable m_changed;
    std::uint64_t m_serving = 0;            // under m_state: the ticket whose turn it is
    bool m_held = false;                    // under m_state
    std::set<std::uint64_t> m_abandoned;    // under m_state: tickets of notices that gave up
};

CallbackMutex& pluginCallbackMutex();

}  // namespace ZEL::Tavolix
