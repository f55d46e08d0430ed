#pragma once

// A thread that runs one function object and keeps its result: the session table runs each
// session's refresh callback on one of these, so the callback never runs on the thread of
// the call that caused it.

#include <QThread>

#include <functional>
#include <mutex>

namespace ThreadHelper {

template <typename Result>
class ThreadedCommandWorker : public QThread {
public:
    explicit ThreadedCommandWorker(std::function<Result()> command) : m_command(std::move(command)) {}

    // The thread has ended by now (the owner waited for it); the lock also tells tools that
    // watch for races that the run happened before the release.
    ~ThreadedCommandWorker() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_command = nullptr;
    }

    Result result() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_result;
    }

protected:
    void run() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_command) return;
        m_result = m_command();
    }

private:
    mutable std::mutex m_mutex;
    std::function<Result()> m_command;
    Result m_result{};
};

}  // namespace ThreadHelper
