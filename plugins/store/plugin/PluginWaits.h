#pragma once

// The two waits of the plug-in, behind objects tests replace so that no test sleeps: the
// refresh thread's wake every 500 ms, and the pause after a wrong old password.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace ZEL::Store {

inline constexpr std::chrono::milliseconds kRefreshWakeInterval{500};
inline constexpr std::chrono::milliseconds kWrongPasswordPause{2000};

// What the refresh thread waits on between two wakes.
class RefreshWakes {
public:
    virtual ~RefreshWakes() = default;
    // Returns when the next wake is due, or at once after interrupt().
    virtual void waitForWake() = 0;
    // Ends the current wait and every later one: the thread is being stopped.
    virtual void interrupt() = 0;
};

// Wakes every kRefreshWakeInterval; an interrupt ends the wait early so that a provider
// that goes away does not wait out the rest of a sleep.
class TimedRefreshWakes final : public RefreshWakes {
public:
    void waitForWake() override;
    void interrupt() override;

private:
    std::mutex m_mutex;
    std::condition_variable m_interrupted;
    bool m_stopping = false;
};

// The pause after a wrong old password; the caller has released the plug-in lock.
class PasswordPause {
public:
    virtual ~PasswordPause() = default;
    virtual void pause(std::chrono::milliseconds length) = 0;
};

class SleepingPasswordPause final : public PasswordPause {
public:
    void pause(std::chrono::milliseconds length) override;
};

}  // namespace ZEL::Store
