/*
 * A recursive lock that serves threads by ticket. A waiter draws a number and sleeps until the
 * lock is free and m_serving reaches it; the last unlock moves the turn on through passOn.
 */
#include "engine/runtime/CallbackMutex.h"

namespace ZEL::Tavolix {

bool CallbackMutex::reenter() {
    // Only the calling thread could have stored its own id, so this needs no m_state.
    if (m_owner.load() != std::this_thread::get_id()) return false;
    ++m_depth;
    return true;
}

void CallbackMutex::take() {
    m_held = true;
    m_owner.store(std::this_thread::get_id());
    m_depth = 1;
}

void CallbackMutex::passOn() {
    // If ticket 4 ends and 5 was abandoned, the turn goes to 6. All waiters are woken because each
    // must check its own ticket.
    ++m_serving;
    while (m_abandoned.erase(m_serving) != 0) ++m_serving;
    m_changed.notify_all();
}

void CallbackMutex::lock() {
    if (reenter()) return;
    const std::uint64_t ticket = m_nextTicket.fetch_add(1);
    std::unique_lock<std::mutex> state(m_state);
    m_changed.wait(state, [&] { return !m_held && m_serving == ticket; });
    take();
}

bool CallbackMutex::try_lock() {
    if (reenter()) return true;
    std::lock_guard<std::mutex> state(m_state);
    std::uint64_t ticket = m_serving;
    // Free, and nobody in line: draw the ticket whose turn it is.
    if (m_held || !m_nextTicket.compare_exchange_strong(ticket, m_serving + 1)) return false;
    take();
    return true;
}

void CallbackMutex::unlock() {
    if (--m_depth != 0) return;
    // Cleared before the turn passes on; later it could wipe the next owner's id.
    m_owner.store(std::thread::id());
    std::lock_guard<std::mutex> state(m_state);
    m_held = false;
    passOn();
}

bool CallbackMutex::lockForNotice(const std::function<bool()>& wanted, std::chrono::milliseconds poll) {
    if (reenter()) return true;
    const std::uint64_t ticket = m_nextTicket.fetch_add(1);
    std::unique_lock<std::mutex> state(m_state);
    while (m_held || m_serving != ticket) {
        if (!wanted()) {
            if (m_serving == ticket) {
                passOn();  // its turn came with the holder's unlock
            } else {
                // Left for passOn to skip, or the line would stop at a ticket nobody holds.
                m_abandoned.insert(ticket);
            }
            return false;
        }
        m_changed.wait_for(state, poll);
    }
    take();
    return true;
}

int CallbackMutex::depthHeldByThisThread() const { return m_owner.load() == std::this_thread::get_id() ? m_depth : 0; }

CallbackMutex& pluginCallbackMutex() {
    static auto* mutex = new CallbackMutex;  // never destroyed: plug-ins may notify during exit
    return *mutex;
}

}  // namespace ZEL::Tavolix
