/*
 * Times the refresh thread's wait on a condition variable that an interrupt can cut short, and
 * makes the password pause a plain sleep of the calling thread.
 */
#include "plugin/PluginWaits.h"

#include <thread>

namespace ZEL::Store {

void TimedRefreshWakes::waitForWake() {
    std::unique_lock lock(m_mutex);
    // The predicate is tested before sleeping, so an interrupt that came first still ends this
    // wait, and a spurious wakeup does not.
    m_interrupted.wait_for(lock, kRefreshWakeInterval, [this] { return m_stopping; });
}

void TimedRefreshWakes::interrupt() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_interrupted.notify_all();
}

void SleepingPasswordPause::pause(std::chrono::milliseconds length) { std::this_thread::sleep_for(length); }

}  // namespace ZEL::Store
