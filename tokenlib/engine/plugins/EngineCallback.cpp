#include "engine/plugins/EngineCallback.h"

#include "engine/runtime/CallbackMutex.h"
#include "engine/plugins/ZtpClientEngine.h"

#include <QHash>

#include <algorithm>
#include <chrono>
#include <thread>

namespace ZEL::Tavolix {
namespace {

// How long a notice waits for the notification lock before it looks again whether any
// engine is still there to receive it.
constexpr std::chrono::milliseconds kLockPoll{10};

}  // namespace

EngineCallback& EngineCallback::of(const QUuid& plugin, const QString& device) {
    std::lock_guard<std::recursive_mutex> lock(pluginCallbackMutex());
    static auto* callbacks = new QHash<QString, EngineCallback*>;  // lives for the process, as providers may
    const QString key = plugin.toString(QUuid::WithBraces) + QLatin1Char('/') + device;
    EngineCallback*& callback = (*callbacks)[key];
    if (callback == nullptr) callback = new EngineCallback;
    return *callback;
}

bool EngineCallback::notify(const int* code) {
    if (code == nullptr) return false;
    // The thread that holds the lock may be the one releasing this notice's provider and
    // waiting for the notifying thread to end: once no engine is left, give up instead of
    // waiting for it.
    std::recursive_mutex& mutex = pluginCallbackMutex();
    while (!mutex.try_lock()) {
        if (m_attached.load() == 0) return false;
        std::this_thread::sleep_for(kLockPoll);
    }
    bool handled = false;
    try {
        if (!m_engines.empty()) handled = m_engines.front()->onProviderCallback(code);
    } catch (...) {
        // Nothing goes back into the notifying plug-in.
    }
    mutex.unlock();
    return handled;
}

void EngineCallback::attach(ZtpClientEngine* engine) {
    std::lock_guard<std::recursive_mutex> lock(pluginCallbackMutex());
    m_engines.push_back(engine);
    m_attached.store(static_cast<int>(m_engines.size()));
}

void EngineCallback::detach(ZtpClientEngine* engine) {
    std::lock_guard<std::recursive_mutex> lock(pluginCallbackMutex());
    m_engines.erase(std::remove(m_engines.begin(), m_engines.end(), engine), m_engines.end());
    m_attached.store(static_cast<int>(m_engines.size()));
}

}  // namespace ZEL::Tavolix
