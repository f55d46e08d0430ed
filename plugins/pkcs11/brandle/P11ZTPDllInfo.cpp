/*
 * Builds the plug-in's information object and lets callers iterate over its device list. The
 * object is handed out only once its engine has initialised, and the list does not change after
 * that. Iteration runs on one cursor, m_position, which all callers of the object share, so one
 * caller's first() also restarts another's walk. Returned devices stay owned by the object.
 */
#include "brandle/P11ZTPDllInfo.h"

#include "brandle/ModuleLocation.h"
#include "brandle/P11DeviceInfo.h"
#include "brandle/PluginState.h"

#include <QByteArray>
#include <QFile>

// The icon's resource lives in this static library; registering it here keeps the linker
// from dropping it.
static void registerDeviceIcon() { Q_INIT_RESOURCE(brandle_icon); }

namespace ZEL::Brandle {

using ZEL::Tavolix::ZtpString;

QByteArray deviceIconBytes() {
    // Must precede the open, which finds the icon only among registered resources.
    registerDeviceIcon();
    QFile file(QString::fromLatin1(kDeviceIconResource));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

P11ZTPDllInfo::P11ZTPDllInfo(ZEL::IZelCallback* callback) : m_callback(callback) {}

P11ZTPDllInfo::~P11ZTPDllInfo() {
    // Finalises the module and ends the slot monitor before the strings go.
    m_engine.reset();
}

// acquireDllInfo calls this with the non-recursive plug-in lock held, so nothing here may take it.
std::unique_ptr<P11ZTPDllInfo> P11ZTPDllInfo::create(ZEL::IZelCallback* callback) {
    std::unique_ptr<P11ZTPDllInfo> info(new P11ZTPDllInfo(callback));
    info->m_engine = std::make_unique<P11ClientEngine>(callback);
    // On failure the half-built object and its engine are destroyed and no use is counted, so a
    // later acquire tries again.
    if (!info->m_engine->initialize(configuredModulePath())) return nullptr;

    info->m_number1 = kPluginNumber1;
    info->m_number2 = kPluginNumber2;
    // 38 characters and the terminating zero; the version's length of 9 counts no zero.
    info->m_guid = ZtpString<char>(kPluginGuid, kGuidLength);
    info->m_name = ZtpString<unsigned char>(reinterpret_cast<const unsigned char*>(kPluginName), kPluginNameLength);
    info->m_version =
        ZtpString<unsigned char>(reinterpret_cast<const unsigned char*>(kPluginVersion), kPluginVersionLength);
    // An unreadable icon gives an empty string and does not fail the creation.
    const QByteArray icon = deviceIconBytes();
    info->m_icon = ZtpString<unsigned char>(reinterpret_cast<const unsigned char*>(icon.constData()),
                                            static_cast<unsigned>(icon.size()));
    info->m_devices.push_back(std::make_unique<P11DeviceInfo>(info->m_name, info->m_version, info->m_icon));
    return info;
}

ZEL::Tavolix::DeviceInfo* P11ZTPDllInfo::deviceAtPosition() const {
    // A position equal to the size is the end state and yields null.
    const std::size_t position = m_position.load();
    return position < m_devices.size() ? m_devices[position].get() : nullptr;
}

ZEL::Tavolix::DeviceInfo* P11ZTPDllInfo::first() {
    QMutexLocker lock(&pluginMutex());
    m_position.store(0);
    return deviceAtPosition();
}

ZEL::Tavolix::DeviceInfo* P11ZTPDllInfo::next() {
    QMutexLocker lock(&pluginMutex());
    // Stops at the size: with one device the position goes from 0 to 1 and stays there.
    if (m_position.load() < m_devices.size()) m_position.fetch_add(1);
    return deviceAtPosition();
}

// Needs no lock, as the position is atomic and the list is fixed after creation.
bool P11ZTPDllInfo::isDone() { return m_position.load() >= m_devices.size(); }

ZEL::Tavolix::DeviceInfo* P11ZTPDllInfo::current() {
    QMutexLocker lock(&pluginMutex());
    return deviceAtPosition();
}

}  // namespace ZEL::Brandle
