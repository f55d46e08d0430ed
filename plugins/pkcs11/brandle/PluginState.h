#pragma once

// The plug-in's process-wide state behind its exports: the plug-in lock, the one information
// object and the one token provider with their use counts, and the clock and sleep that the
// provider uses (tests replace them).

#include "plugin/DeviceInfo.h"
#include "plugin/Iterator.h"
#include "plugin/TokenProvider.h"

#include <QMutex>
#include <QString>

#include <chrono>
#include <ctime>
#include <functional>

namespace ZEL::Brandle {

class P11ClientEngine;

// The plug-in lock; made safely on first use by whichever call comes first.
QMutex& pluginMutex();

ZEL::Tavolix::DllInfo* acquireDllInfo(ZEL::IZelCallback* callback);
void releaseDllInfo();
// Null, with nothing counted, while no information object is held.
ZEL::Tavolix::IZelTokenProvider* acquireProvider(ZEL::IZelCallback* callback);
void releaseProvider();

// The engine of the information object held now, or null; the caller holds the plug-in lock.
P11ClientEngine* heldEngine();

struct PluginClock {
    std::function<std::time_t()> now;
    std::function<void(std::chrono::milliseconds)> sleep;
};
// The system clock and a real sleep unless replaced; null members restore those.
void setPluginClock(PluginClock clock);
PluginClock pluginClock();

// Errors the plug-in reports (a module it refuses, slots it leaves out) go to the library's
// log under kPluginLogCategory unless a test puts its own sink in place; null restores the log.
inline constexpr const char* kPluginLogCategory = "Zel Hardware Plugin";
void pluginLog(const QString& message);
void setPluginLogSink(std::function<void(const QString&)> sink);

// For tests: the use counts.
int dllInfoUseCount();
int providerUseCount();

}  // namespace ZEL::Brandle
