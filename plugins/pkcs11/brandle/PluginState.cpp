#include "brandle/PluginState.h"

#include "brandle/P11ZTPDllInfo.h"
#include "brandle/P11ZTPTokenProvider.h"

#include <ZelLogger/ZelLogger.h>

#include <memory>
#include <mutex>
#include <thread>

namespace ZEL::Brandle {
namespace {

// Guarded by the plug-in lock.
P11ZTPDllInfo* g_info = nullptr;
int g_infoUses = 0;
P11ZTPTokenProvider* g_provider = nullptr;
int g_providerUses = 0;

// Held while an information object is torn down and while one is made, so that a module is
// never initialised again while the last engine is still finalising it. Taken before the
// plug-in lock, never after it.
QMutex& lifecycleMutex() {
    static QMutex mutex;
    return mutex;
}

std::mutex g_clockLock;
PluginClock g_clock;

std::mutex g_logLock;
std::function<void(const QString&)> g_logSink;

PluginClock systemClock() {
    return {[] { return std::time(nullptr); }, [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); }};
}

}  // namespace

QMutex& pluginMutex() {
    static QMutex mutex;
    return mutex;
}

ZEL::Tavolix::DllInfo* acquireDllInfo(ZEL::IZelCallback* callback) {
    QMutexLocker lifecycle(&lifecycleMutex());
    QMutexLocker lock(&pluginMutex());
    if (g_info == nullptr) {
        g_info = P11ZTPDllInfo::create(callback).release();
        if (g_info == nullptr) return nullptr;
    }
    ++g_infoUses;
    return g_info;
}

void releaseDllInfo() {
    QMutexLocker lifecycle(&lifecycleMutex());
    std::unique_ptr<P11ZTPDllInfo> doomed;
    {
        QMutexLocker lock(&pluginMutex());
        if (g_infoUses == 0) return;
        if (--g_infoUses == 0) {
            doomed.reset(g_info);
            g_info = nullptr;
        }
    }
    // Torn down outside the plug-in lock: the slot monitor may be delivering a notice whose
    // receiver calls into the plug-in, and the destructor waits for that thread.
    doomed.reset();
}

ZEL::Tavolix::IZelTokenProvider* acquireProvider(ZEL::IZelCallback* callback) {
    QMutexLocker lock(&pluginMutex());
    if (g_info == nullptr) return nullptr;
    if (g_provider == nullptr) g_provider = new P11ZTPTokenProvider(callback);
    ++g_providerUses;
    return g_provider;
}

void releaseProvider() {
    QMutexLocker lock(&pluginMutex());
    if (g_providerUses == 0) return;
    if (--g_providerUses == 0) {
        delete g_provider;
        g_provider = nullptr;
    }
}

P11ClientEngine* heldEngine() { return g_info != nullptr ? g_info->engine() : nullptr; }

void setPluginClock(PluginClock clock) {
    const PluginClock system = systemClock();
    if (!clock.now) clock.now = system.now;
    if (!clock.sleep) clock.sleep = system.sleep;
    std::lock_guard<std::mutex> lock(g_clockLock);
    g_clock = std::move(clock);
}

PluginClock pluginClock() {
    std::lock_guard<std::mutex> lock(g_clockLock);
    if (!g_clock.now || !g_clock.sleep) return systemClock();
    return g_clock;
}

void pluginLog(const QString& message) {
    std::function<void(const QString&)> sink;
    {
        std::lock_guard<std::mutex> lock(g_logLock);
        sink = g_logSink;
    }
    if (sink) {
        sink(message);
        return;
    }
    ZelLogger::Logger::logError(std::string(kPluginLogCategory), message.toUtf8().toStdString());
}

void setPluginLogSink(std::function<void(const QString&)> sink) {
    std::lock_guard<std::mutex> lock(g_logLock);
    g_logSink = std::move(sink);
}

int dllInfoUseCount() {
    QMutexLocker lock(&pluginMutex());
    return g_infoUses;
}

int providerUseCount() {
    QMutexLocker lock(&pluginMutex());
    return g_providerUses;
}

}  // namespace ZEL::Brandle
