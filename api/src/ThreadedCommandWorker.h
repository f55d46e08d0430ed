#pragma once

// A thread that runs one function object and keeps its result: the session table runs each
// session's refresh callback on one of these, so the callback never runs on the thread of
// the call that caused it.

#include <QThread>

#include <functional>

namespace ThreadHelper {

template <typename Result>
class ThreadedCommandWorker : public QThread {
public:
    explicit ThreadedCommandWorker(std::function<Result()> command) : m_command(std::move(command)) {}

    Result result() const { return m_result; }

protected:
    void run() override {
        if (!m_command) return;
        m_result = m_command();
    }

private:
    std::function<Result()> m_command;
    Result m_result{};
};

}  // namespace ThreadHelper
