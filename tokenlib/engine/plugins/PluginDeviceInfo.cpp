/*
 * Takes a snapshot of a device description, so that its values can be read later without calling
 * the plug-in's object. There are two ways in: fromDevice asks the device for every value, while
 * fromVersion1Device asks for the older ones and fills in constants for the rest. The device GUID
 * is held parsed and turned back into text on request; the class GUID is held as text.
 */
#include "engine/plugins/PluginDeviceInfo.h"

#include "plugin/ZtpQString.h"

namespace ZEL::Tavolix {
namespace {

// A null buffer becomes an empty array. Otherwise the length goes with the data, so zero bytes
// inside an icon are kept.
QByteArray bytesOf(const ZtpString<unsigned char>& s) {
    if (s.data() == nullptr) return {};
    return QByteArray(reinterpret_cast<const char*>(s.data()), static_cast<qsizetype>(s.length()));
}

// Used here for GUID text only, which is plain ASCII, so the Latin-1 conversion loses nothing.
ZtpString<char> textOf(const QString& text) {
    const QByteArray latin = text.toLatin1();
    return ZtpString<char>(latin.constData(), static_cast<unsigned>(latin.size()));
}

}  // namespace

// Number 4 comes before number 3 in the parameters. Both are ints, so the compiler accepts swapped
// arguments silently; callers must keep to this order.
PluginDeviceInfo::PluginDeviceInfo(const OtpAlgorithmType& algorithms, const QString& name, const QString& version,
                                   const QUuid& deviceId, bool deviceFlag1, bool deviceFlag2, int deviceNumber1,
                                   int deviceNumber2, int deviceNumber4, int deviceNumber3, const QByteArray& icon,
                                   int deviceNumber5, const QUuid& deviceClass, const QString& serialNumber,
                                   bool deviceFlag3, bool deviceFlag4, bool deviceFlag5, bool deviceFlag6,
                                   int deviceNumber6, int deviceNumber7, int deviceNumber8)
    : m_name(ZtpString<unsigned char>::fromQString(name)),
      m_version(ZtpString<unsigned char>::fromQString(version)),
      m_deviceNumber1(deviceNumber1),
      m_deviceNumber2(deviceNumber2),
      m_algorithms(algorithms),
      m_deviceNumber3(deviceNumber3),
      m_deviceId(deviceId),
      m_deviceNumber4(deviceNumber4),
      m_icon(icon),
      m_deviceNumber5(deviceNumber5),
      m_deviceFlag1(deviceFlag1),
      m_deviceFlag2(deviceFlag2),
      m_deviceClass(textOf(deviceClass.toString())),
      m_serialNumber(ZtpString<unsigned char>::fromQString(serialNumber)),
      m_deviceFlag3(deviceFlag3),
      m_deviceFlag4(deviceFlag4),
      m_deviceFlag5(deviceFlag5),
      m_deviceFlag6(deviceFlag6),
      m_deviceNumber6(deviceNumber6),
      m_deviceNumber7(deviceNumber7),
      m_deviceNumber8(deviceNumber8) {}

// The text is the braced form whatever form the device gave. If its text was no GUID, the null
// GUID is returned in braces.
ZtpString<char> PluginDeviceInfo::deviceId() const { return textOf(m_deviceId.toString()); }

ZtpString<unsigned char> PluginDeviceInfo::icon() const {
    return ZtpString<unsigned char>(reinterpret_cast<const unsigned char*>(m_icon.constData()),
                                    static_cast<unsigned>(m_icon.size()));
}

// Asks for flags 3 to 6 and numbers 6 to 8 as well, so it must not be given a version-1 device;
// validDevices chooses by the plug-in's version.
std::shared_ptr<PluginDeviceInfo> PluginDeviceInfo::fromDevice(const DeviceInfo& device) {
    auto copy = std::shared_ptr<PluginDeviceInfo>(new PluginDeviceInfo());
    copy->m_name = device.name();
    copy->m_version = device.version();
    copy->m_deviceNumber1 = device.deviceNumber1();
    copy->m_deviceNumber2 = device.deviceNumber2();
    copy->m_algorithms = device.algorithms();
    copy->m_deviceNumber3 = device.deviceNumber3();
    copy->m_deviceId = QUuid::fromString(ztpToQString(device.deviceId()));
    copy->m_deviceNumber4 = device.deviceNumber4();
    // The bytes are copied, so the icon does not depend on the device's buffer.
    copy->m_icon = bytesOf(device.icon());
    copy->m_deviceNumber5 = device.deviceNumber5();
    copy->m_deviceFlag1 = device.deviceFlag1();
    copy->m_deviceFlag2 = device.deviceFlag2();
    // Kept exactly as the device wrote it, braced or not; validDevices parses it before the policy
    // check.
    copy->m_deviceClass = device.deviceClassGuid();
    copy->m_serialNumber = device.serialNumber();
    copy->m_deviceFlag3 = device.deviceFlag3();
    copy->m_deviceFlag4 = device.deviceFlag4();
    copy->m_deviceFlag5 = device.deviceFlag5();
    copy->m_deviceFlag6 = device.deviceFlag6();
    copy->m_deviceNumber6 = device.deviceNumber6();
    copy->m_deviceNumber7 = device.deviceNumber7();
    copy->m_deviceNumber8 = device.deviceNumber8();
    return copy;
}

// Flags 3 to 6 and numbers 6 to 8 are never requested from the device; the version-1 constants
// stand in for them. The other values go through the public constructor.
std::shared_ptr<PluginDeviceInfo> PluginDeviceInfo::fromVersion1Device(const DeviceInfo& device) {
    const QString name = ztpToQString(device.name());
    const QString version = ztpToQString(device.version());
    const int number1 = device.deviceNumber1();
    const int number2 = device.deviceNumber2();
    const OtpAlgorithmType algorithms = device.algorithms();
    const int number3 = device.deviceNumber3();
    const QUuid deviceId = QUuid::fromString(ztpToQString(device.deviceId()));
    const int number4 = device.deviceNumber4();
    const QByteArray icon = bytesOf(device.icon());
    const int number5 = device.deviceNumber5();
    const bool flag1 = device.deviceFlag1();
    const bool flag2 = device.deviceFlag2();
    // Parsing brings the class GUID to the braced form when the constructor writes it out again,
    // unlike in fromDevice. Text that is not a GUID ends up as the null GUID.
    const QUuid deviceClass = QUuid::fromString(ztpToQString(device.deviceClassGuid()));
    const QString serial = ztpToQString(device.serialNumber());
    // The arguments follow the constructor's order, with number4 ahead of number3, not the order
    // in which they were read above.
    return std::make_shared<PluginDeviceInfo>(
        algorithms, name, version, deviceId, flag1, flag2, number1, number2, number4, number3, icon, number5,
        deviceClass, serial, kZtpVersion1DeviceFlag3, kZtpVersion1DeviceFlag4, kZtpVersion1DeviceFlag5,
        kZtpVersion1DeviceFlag6, kZtpVersion1DeviceNumber6, kZtpVersion1DeviceNumber7, kZtpVersion1DeviceNumber8);
}

}  // namespace ZEL::Tavolix
