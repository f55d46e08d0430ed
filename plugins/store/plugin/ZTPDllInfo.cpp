/*
 * Builds the plug-in's description once, in the constructor, and then serves it from memory. The
 * name, version and icon are prepared first, because the single device entry made in the
 * constructor body reuses the icon. Callers walk the device list with first(), next(), isDone()
 * and current(), which share one cursor and return null past the end.
 */
#include "plugin/ZTPDllInfo.h"

#include "plugin/ZtpQString.h"
#include "protection/SecretProtection.h"

#include <QCoreApplication>
#include <QFile>
#include <QUuid>

#include <cstring>

// Stays outside the namespaces because Q_INIT_RESOURCE declares a function that has to be found in
// the global one.
static void initDeviceResources() { Q_INIT_RESOURCE(DeviceIcon); }

namespace ZEL::Store {
namespace {

using ZEL::Tavolix::OtpAlgorithmType;
using ZEL::Tavolix::PluginDeviceInfo;

// The values of the device description that are not texts.
constexpr int kDeviceNumber1 = 5;
constexpr int kDeviceNumber2 = 0;
constexpr int kDeviceNumber3 = 1;
constexpr int kDeviceNumber4 = 5000;  // the provider's limit on stored tokens
constexpr int kDeviceNumber5 = 0;
constexpr int kDeviceNumber6 = 15;
constexpr int kDeviceNumber7 = 0;
constexpr int kDeviceNumber8 = 3;
constexpr bool kDeviceFlag1 = true;  // every code request asks for the current and next code
constexpr bool kDeviceFlag2 = true;
constexpr bool kDeviceFlag3 = false;
constexpr bool kDeviceFlag4 = true;
constexpr bool kDeviceFlag5 = false;
constexpr bool kDeviceFlag6 = false;

// Translated when called, so a translator installed after construction does not change the stored
// name.
QString deviceName() { return QCoreApplication::translate("ZTPDllInfo", kDeviceName); }

QByteArray deviceIcon() {
    // Registers the resource before the open below; resources linked in from a static library may
    // otherwise not be found.
    initDeviceResources();
    QFile icon(QString::fromLatin1(kDeviceIconResource));
    // An icon that cannot be opened gives an empty array, and the description is built without it.
    if (!icon.open(QIODevice::ReadOnly)) return {};
    return icon.readAll();
}

}  // namespace

ZTPDllInfo::ZTPDllInfo(ZEL::IZelCallback* callback)
    : m_callback(callback),
      m_guid(kPluginGuid, static_cast<unsigned>(std::strlen(kPluginGuid))),
      m_name(ZEL::Tavolix::ZtpBytes::fromQString(deviceName())),
      m_version(ZEL::Tavolix::ZtpBytes::fromQString(QString::fromLatin1(kPluginVersion))),
      m_icon(deviceIcon()) {
    const QUuid device = QUuid::fromString(QLatin1String(kDeviceGuid));
    const QUuid deviceClass = QUuid::fromString(QLatin1String(kDeviceClassGuid));
    QString serial;
    // A failed call may leave something in serial, so it is cleared; the device is still listed,
    // with an empty serial.
    if (!compute_device_id(serial)) serial.clear();
    const OtpAlgorithmType algorithms(true, false, false, false);
    // Arguments go by position, not by the number in their names: kDeviceNumber4 (5000) is passed
    // before kDeviceNumber3 (1).
    m_devices.push_back(std::make_shared<PluginDeviceInfo>(
        algorithms, deviceName(), QString::fromLatin1(kPluginVersion), device, kDeviceFlag1, kDeviceFlag2,
        kDeviceNumber1, kDeviceNumber2, kDeviceNumber4, kDeviceNumber3, m_icon, kDeviceNumber5, deviceClass, serial,
        kDeviceFlag3, kDeviceFlag4, kDeviceFlag5, kDeviceFlag6, kDeviceNumber6, kDeviceNumber7, kDeviceNumber8));
}

ZTPDllInfo::~ZTPDllInfo() {
    m_guid.wipe();
    m_name.wipe();
    m_version.wipe();
    m_devices.clear();
}

ZEL::Tavolix::DeviceInfo* ZTPDllInfo::first() {
    m_cursor = 0;
    return current();
}

ZEL::Tavolix::DeviceInfo* ZTPDllInfo::next() {
    // The cursor stops at the end: with one device the first call moves it from 0 to 1 and returns
    // null, and further calls leave it at 1.
    if (!isDone()) ++m_cursor;
    return current();
}

bool ZTPDllInfo::isDone() { return m_cursor >= m_devices.size(); }

ZEL::Tavolix::DeviceInfo* ZTPDllInfo::current() { return isDone() ? nullptr : m_devices[m_cursor].get(); }

}  // namespace ZEL::Store
