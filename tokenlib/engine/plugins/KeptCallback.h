#pragma once

// A callback object that a plug-in may keep for longer than the engine object that handed
// it over: a plug-in can hold on to the first callback it was given and share it among every
// session of the process, and a plug-in's own thread can still be sending a notice while the
// object that gave it is released. So the callback is not that object's: there is one per key
// (a plug-in, or a plug-in's device) for the life of the process, and a notice reaches the
// first receiver attached to it, under the notification lock. A notice waits its turn for the
// lock only while some receiver is attached; once none is, it is refused instead, since the
// thread holding the lock may be the one releasing the plug-in and waiting for the notifying
// thread to end.

#include "engine/runtime/CallbackMutex.h"
#include "plugin/Iterator.h"

#include <QHash>
#include <QString>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <vector>

namespace ZEL::Tavolix {

// How often a waiting notice looks again whether any receiver is still attached.
inline constexpr std::chrono::milliseconds kNoticeLockPoll{10};

template <typename Receiver>
class KeptCallback : public ZEL::IZelCallback {
public:
    bool notify(const int* code) final {
        if (code == nullptr) return false;
        CallbackMutex& mutex = pluginCallbackMutex();
        if (!mutex.lockForNotice([this] { return m_attached.load() != 0; }, kNoticeLockPoll)) return false;
        std::lock_guard<CallbackMutex> held(mutex, std::adopt_lock);
        try {
            return !m_receivers.empty() && deliver(*m_receivers.front(), code);
        } catch (...) {
            return false;  // nothing goes back into the notifying plug-in
        }
    }

    // Both take the notification lock.
    void attach(Receiver* receiver) {
        std::lock_guard<CallbackMutex> lock(pluginCallbackMutex());
        m_receivers.push_back(receiver);
        m_attached.store(static_cast<int>(m_receivers.size()));
    }
    void detach(Receiver* receiver) {
        std::lock_guard<CallbackMutex> lock(pluginCallbackMutex());
        m_receivers.erase(std::remove(m_receivers.begin(), m_receivers.end(), receiver), m_receivers.end());
        m_attached.store(static_cast<int>(m_receivers.size()));
    }

protected:
    KeptCallback() = default;
    ~KeptCallback() = default;

    // The callback of this key, made on first use and never destroyed.
    template <typename Derived>
    static Derived& kept(const QString& key) {
        std::lock_guard<CallbackMutex> lock(pluginCallbackMutex());
        static auto* callbacks = new QHash<QString, Derived*>;  // lives for the process, as plug-ins may
        Derived*& callback = (*callbacks)[key];
        if (callback == nullptr) callback = new Derived;
        return *callback;
    }

    virtual bool deliver(Receiver& receiver, const int* code) = 0;

private:
    std::vector<Receiver*> m_receivers;  // guarded by the notification lock
    std::atomic<int> m_attached{0};      // read without it while waiting for it
};

}  // namespace ZEL::Tavolix
