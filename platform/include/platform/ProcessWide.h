#pragma once

// One replaceable process-wide service: made on first use by its factory, replaced by tests,
// and restored to a fresh default when null is set.

#include <functional>
#include <memory>
#include <mutex>

namespace ZEL::Platform {

template <typename T>
class ProcessWide {
public:
    explicit ProcessWide(std::function<std::shared_ptr<T>()> makeDefault) : m_makeDefault(std::move(makeDefault)) {}

    std::shared_ptr<T> get() {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_current) m_current = m_makeDefault();
        return m_current;
    }
    void set(std::shared_ptr<T> replacement) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_current = std::move(replacement);
    }

private:
    std::mutex m_mutex;
    std::function<std::shared_ptr<T>()> m_makeDefault;
    std::shared_ptr<T> m_current;
};

}  // namespace ZEL::Platform
