#pragma once

// The one rule for handing work to the GUI thread (the thread of the application object).
//
// A call may hold the library's lock and hand a dialog to the GUI thread, then wait for the
// answer (the store's password prompt, asked from the tokencode worker's code request). The
// GUI thread may at that moment be waiting for the same lock (listing the tokens). Neither
// would ever move. So both sides keep one rule:
//
//  - The GUI thread never blocks on a lock that a handing-off call may hold: it takes it with
//    lockServingGui, which, once the lock has been busy for a moment, keeps the thread's
//    events flowing between tries. A dialog handed to it is shown then, and can be answered.
//  - A hand-off is answered the moment its dialog closes (HandOffAnswer::give from the
//    dialog's own finish), never when the GUI thread's stack has unwound back to the code
//    that showed it: that thread may by then be waiting, deeper in its stack, for the very
//    lock the asking call holds.
//
// Other threads wait for locks as always.

#include <QMutex>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace ZEL::Tavolix {

// How long the GUI thread waits for a lock as any thread would, before it serves its events.
inline constexpr std::chrono::milliseconds kGuiLockPatience{50};
// Between two servings of its events, how long it tries for the lock.
inline constexpr std::chrono::milliseconds kGuiLockSlice{10};

// True on the thread of the running application object.
bool onGuiThread();

// Takes `mutex`. On the GUI thread the wait serves the thread's events while the lock stays
// busy (see above); elsewhere it is a plain lock.
void lockServingGui(QMutex& mutex);

// True on the GUI thread while lockServingGui serves its events: what runs then was posted
// before or during a wait for the library, and must not start another (a refresh that reads
// the library again would wait, serve the next refresh, and so on while another writer keeps
// writing).
bool servingGuiDuringLockWait();
// Runs `work` on the GUI thread once its outermost wait for a lock has ended (at once when it
// is not waiting).
void afterGuiLockWait(std::function<void()> work);

// A scope holder of a lock taken by lockServingGui.
class GuiServingLocker {
public:
    explicit GuiServingLocker(QMutex& mutex) : m_mutex(mutex) { lockServingGui(m_mutex); }
    ~GuiServingLocker() { m_mutex.unlock(); }
    GuiServingLocker(const GuiServingLocker&) = delete;
    GuiServingLocker& operator=(const GuiServingLocker&) = delete;

private:
    QMutex& m_mutex;
};

// The meeting point of one asking thread and the GUI thread. Askers take turns (ask() holds
// them off one another); each question has a number, and an answer given for a question that
// was already answered (a late second give from the same dialog's slot) answers nothing.
class HandOffAnswer {
public:
    // The asking side: post the work in `post` (a queued signal, say) and wait for the answer.
    template <typename Post>
    void ask(Post post) {
        std::lock_guard<std::mutex> turn(m_askers);
        {
            std::lock_guard<std::mutex> lock(m_state);
            ++m_asked;
        }
        post();
        std::unique_lock<std::mutex> lock(m_state);
        m_answeredChanged.wait(lock, [this] { return m_answered == m_asked; });
    }

    // The GUI side, as its slot starts: the number of the question it serves.
    std::uint64_t question();
    // The GUI side: the answers are in place; the asker of `question` may go on.
    void give(std::uint64_t question);

private:
    std::mutex m_askers;
    std::mutex m_state;
    std::condition_variable m_answeredChanged;
    std::uint64_t m_asked = 0;     // under m_state
    std::uint64_t m_answered = 0;  // under m_state
};

}  // namespace ZEL::Tavolix
