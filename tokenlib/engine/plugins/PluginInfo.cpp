#include "engine/plugins/PluginInfo.h"

#include "engine/runtime/CallbackMutex.h"
#include "engine/plugins/LoadableFile.h"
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
    if (!isLoadableFile(path)) throw Kelbin32Exception(kFailedToLoad);

    QString error;
    m_library = ZEL::Platform::libraryLoader()->load(path, &error);
    auto setAllocator =
        m_library ? reinterpret_cast<ZtpSetAllocatorFn>(m_library->resolve(kZtpSetAllocatorExport)) : nullptr;
    if (setAllocator == nullptr) throw Kelbin32Exception(kFailedToLoad);
    setAllocator(&ztpAllocate, &ztpRelease);

    auto getVersion = reinterpret_cast<ZtpGetVersionFn>(m_library->resolve(kZtpGetVersionExport));
    m_version = getVersion != nullptr ? getVersion() : kZtpDefaultVersion;

    auto getDllInfo = reinterpret_cast<ZtpGetDllInfoFn>(m_library->resolve(kZtpGetDllInfoExport));
    auto releaseDllInfo = reinterpret_cast<ZtpReleaseDllInfoFn>(m_library->resolve(kZtpReleaseDllInfoExport));
    if (getDllInfo == nullptr || releaseDllInfo == nullptr) throw Kelbin32Exception(kFailedToLoad);

    // The plug-in may keep this callback for longer than this object lives.
    DescriptionCallback& callback = DescriptionCallback::of(path);
    DllInfo* info = getDllInfo(&callback);
    if (info == nullptr) throw Kelbin32Exception(kFailedToLoad);
    m_dllInfo = std::shared_ptr<DllInfo>(info, releaseDllInfo);
    m_callback = &callback;
    m_callback->attach(this);
}

// Notices stop reaching this object before its description goes back to the plug-in, whose
// release may wait for a thread of its own that is sending one.
PluginInfo::~PluginInfo() {
    if (m_callback != nullptr) m_callback->detach(this);
    m_dllInfo.reset();
}

QUuid PluginInfo::guid() const {
    if (!m_dllInfo) throw std::logic_error("plug-in without a description");
    return QUuid::fromString(ztpToQString(m_dllInfo->guid()));
}

DeviceInfo* PluginInfo::first() { return m_dllInfo->first(); }
DeviceInfo* PluginInfo::next() { return m_dllInfo->next(); }
bool PluginInfo::isDone() { return m_dllInfo->isDone(); }
DeviceInfo* PluginInfo::current() { return m_dllInfo->current(); }

bool PluginInfo::callback(const int* code) {
    std::lock_guard<CallbackMutex> lock(pluginCallbackMutex());
    if (code == nullptr || (*code != ZEL::kZtpNotifyDeviceGone && *code != ZEL::kZtpNotifyDeviceArrived)) return false;
    emit DeviceAction(guid());
    return true;
}

}  // namespace ZEL::Tavolix
