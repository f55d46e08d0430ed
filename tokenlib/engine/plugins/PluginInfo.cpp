/*
 * Brings one plug-in library into use and stands between it and the engine. The constructor either
 * completes the whole handshake (allocator, version, description, callback) or throws, so a
 * finished object has a description. Walking the devices is passed on to that description, and
 * notices come back through callback(), which turns them into a signal.
 */
#include "engine/plugins/PluginInfo.h"

#include "engine/runtime/CallbackMutex.h"
#include "engine/runtime/Kelbin32Exception.h"
#include "plugin/PluginExports.h"
#include "plugin/ZtpQString.h"

#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>

#include <stdexcept>

namespace ZEL::Tavolix {

PluginInfo::PluginInfo(const QString& path, QObject* parent) : QObject(parent), m_path(path) {
    // Plug-ins load by absolute path only: a relative one names no file the engine would use.
    if (!QDir::isAbsolutePath(path) || !QFileInfo::exists(path)) throw Kelbin32Exception(kPathNotFound);

    QString error;
    m_library = ZEL::Platform::libraryLoader()->load(path, &error);
    // A library that did not load and one without this export both end as a null pointer here, so
    // one test covers both.
    auto setAllocator =
        m_library ? reinterpret_cast<ZtpSetAllocatorFn>(m_library->resolve(kZtpSetAllocatorExport)) : nullptr;
    if (setAllocator == nullptr) throw Kelbin32Exception(kFailedToLoad);
    // Must precede the other plug-in calls, so that they already run with the engine's allocate
    // and release functions.
    setAllocator(&ztpAllocate, &ztpRelease);

    auto getVersion = reinterpret_cast<ZtpGetVersionFn>(m_library->resolve(kZtpGetVersionExport));
    // This export is optional: a plug-in without it counts as kZtpDefaultVersion.
    m_version = getVersion != nullptr ? getVersion() : kZtpDefaultVersion;

    auto getDllInfo = reinterpret_cast<ZtpGetDllInfoFn>(m_library->resolve(kZtpGetDllInfoExport));
    auto releaseDllInfo = reinterpret_cast<ZtpReleaseDllInfoFn>(m_library->resolve(kZtpReleaseDllInfoExport));
    if (getDllInfo == nullptr || releaseDllInfo == nullptr) throw Kelbin32Exception(kFailedToLoad);

    DllInfo* info = getDllInfo(&m_callback);
    if (info == nullptr) throw Kelbin32Exception(kFailedToLoad);
    // The deleter is code inside the library. Members are destroyed in reverse order, m_library
    // before m_dllInfo, so the destructor has to reset the description itself.
    m_dllInfo = std::shared_ptr<DllInfo>(info, releaseDllInfo);
    // Bound last because callback() needs guid(), which throws while there is no description.
    m_callback.bind(this, &PluginInfo::callback);
}

// The description goes back to the plug-in before the callback it holds goes away.
PluginInfo::~PluginInfo() { m_dllInfo.reset(); }

QUuid PluginInfo::guid() const {
    if (!m_dllInfo) throw std::logic_error("plug-in without a description");
    return QUuid::fromString(ztpToQString(m_dllInfo->guid()));
}

DeviceInfo* PluginInfo::first() { return m_dllInfo->first(); }
DeviceInfo* PluginInfo::next() { return m_dllInfo->next(); }
bool PluginInfo::isDone() { return m_dllInfo->isDone(); }
DeviceInfo* PluginInfo::current() { return m_dllInfo->current(); }

bool PluginInfo::callback(const int* code) {
    // The signal is emitted under this lock, so directly connected slots run with it held; being
    // recursive, it lets them come back here on the same thread.
    std::lock_guard<std::recursive_mutex> lock(pluginCallbackMutex());
    if (code == nullptr || (*code != ZEL::kZtpNotifyDeviceGone && *code != ZEL::kZtpNotifyDeviceArrived)) return false;
    emit DeviceAction(guid());
    return true;
}

}  // namespace ZEL::Tavolix
