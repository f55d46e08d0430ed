/*
 * Keeps a snapshot of a device's description in engine-owned fields and serves it through the same
 * DeviceInfo interface a plug-in's device has. A snapshot is made from separate values by the
 * public constructor, or from a live device by one of two factories, depending on the plug-in's
 * interface version. There are no setters and the accessors are const, so holders of the shared
 * pointer can read it without asking the plug-in again. ZtpClientEngine does this: it gives the
 * identifier as text to the plug-in's create export and as a QUuid to its refresh signal.
 */
#pragma once

// The engine's own copy of one device description, so that nothing the engine keeps points
// into plug-in memory. Every operation returns a fresh copy of its field.

#include "plugin/DeviceInfo.h"

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <memory>

namespace ZEL::Tavolix {

class PluginDeviceInfo final : public DeviceInfo {
public:
    // The int parameters run 1, 2, 4, 3 and then 5 after the icon. A call that passes them in
    // numeric order still compiles, but hands two values to the wrong parameters.
    PluginDeviceInfo(const OtpAlgorithmType& algorithms, const QString& name, const QString& version,
                     const QUuid& deviceId, bool deviceFlag1, bool deviceFlag2, int deviceNumber1, int deviceNumber2,
                     int deviceNumber4, int deviceNumber3, const QByteArray& icon, int deviceNumber5,
                     const QUuid& deviceClass, const QString& serialNumber, bool deviceFlag3, bool deviceFlag4,
                     bool deviceFlag5, bool deviceFlag6, int deviceNumber6, int deviceNumber7, int deviceNumber8);

    // Version 2 and later: every operation of the plug-in's device, each called once.
    static std::shared_ptr<PluginDeviceInfo> fromDevice(const DeviceInfo& device);
    // Version 1: only the first fifteen operations (through serialNumber); the rest take the
    // interface's version-1 values.
    static std::shared_ptr<PluginDeviceInfo> fromVersion1Device(const DeviceInfo& device);

    ZtpString<unsigned char> name() const override { return m_name; }
    ZtpString<unsigned char> version() const override { return m_version; }
    int deviceNumber1() const override { return m_deviceNumber1; }
    int deviceNumber2() const override { return m_deviceNumber2; }
    OtpAlgorithmType algorithms() const override { return m_algorithms; }
    int deviceNumber3() const override { return m_deviceNumber3; }
    ZtpString<char> deviceId() const override;
    int deviceNumber4() const override { return m_deviceNumber4; }
    ZtpString<unsigned char> icon() const override;
    int deviceNumber5() const override { return m_deviceNumber5; }
    // ZtpClientEngine reads false here as a device that answers a next-code request only when its
    // next interval begins, and then waits without the caller's locks.
    bool deviceFlag1() const override { return m_deviceFlag1; }
    bool deviceFlag2() const override { return m_deviceFlag2; }
    ZtpString<char> deviceClassGuid() const override { return m_deviceClass; }
    ZtpString<unsigned char> serialNumber() const override { return m_serialNumber; }
    bool deviceFlag3() const override { return m_deviceFlag3; }
    bool deviceFlag4() const override { return m_deviceFlag4; }
    bool deviceFlag5() const override { return m_deviceFlag5; }
    bool deviceFlag6() const override { return m_deviceFlag6; }
    int deviceNumber6() const override { return m_deviceNumber6; }
    int deviceNumber7() const override { return m_deviceNumber7; }
    int deviceNumber8() const override { return m_deviceNumber8; }

    // Engine-only accessors.
    QUuid deviceGuid() const { return m_deviceId; }
    QByteArray iconData() const { return m_icon; }

private:
    // Private, so only members such as the static factories can start from an empty object;
    // std::make_shared cannot reach it. The initialisers below give the numbers and flags defined
    // values until they are filled.
    PluginDeviceInfo() = default;

    ZtpString<unsigned char> m_name;
    ZtpString<unsigned char> m_version;
    int m_deviceNumber1 = 0;
    int m_deviceNumber2 = 0;
    OtpAlgorithmType m_algorithms;
    int m_deviceNumber3 = 0;
    QUuid m_deviceId;
    int m_deviceNumber4 = 0;
    QByteArray m_icon;
    int m_deviceNumber5 = 0;
    bool m_deviceFlag1 = false;
    bool m_deviceFlag2 = false;
    // Kept as text although the constructor takes a QUuid, so deviceClassGuid() only copies it.
    // m_deviceId is kept the other way round, and deviceId() has to convert.
    ZtpString<char> m_deviceClass;
    ZtpString<unsigned char> m_serialNumber;
    bool m_deviceFlag3 = false;
    bool m_deviceFlag4 = false;
    bool m_deviceFlag5 = false;
    bool m_deviceFlag6 = false;
    int m_deviceNumber6 = 0;
    int m_deviceNumber7 = 0;
    int m_deviceNumber8 = 0;
};

}  // namespace ZEL::Tavolix
