/*
 * Answers questions about the device from literals and five stored strings, without calling the
 * PKCS #11 module. The strings are set in the constructor and the class has no setters, so an
 * instance keeps giving the same answers.
 */
#pragma once

// The one device the plug-in reports, whether or not a hardware token is present: fixed
// values, texts copied in at construction and handed out as fresh copies.

#include "plugin/DeviceInfo.h"

namespace ZEL::Brandle {

class P11DeviceInfo final : public ZEL::Tavolix::DeviceInfo {
public:
    P11DeviceInfo(const ZEL::Tavolix::ZtpString<unsigned char>& name,
                  const ZEL::Tavolix::ZtpString<unsigned char>& version,
                  const ZEL::Tavolix::ZtpString<unsigned char>& icon);

    ZEL::Tavolix::ZtpString<unsigned char> name() const override { return m_name; }
    ZEL::Tavolix::ZtpString<unsigned char> version() const override { return m_version; }
    int deviceNumber1() const override { return 5; }
    int deviceNumber2() const override { return 0; }
    // The flags are matched by position, and only the first is on; a new order in OtpAlgorithmType
    // would change what this reports.
    ZEL::Tavolix::OtpAlgorithmType algorithms() const override { return {true, false, false, false}; }
    int deviceNumber3() const override { return 0; }
    ZEL::Tavolix::ZtpString<char> deviceId() const override { return m_deviceId; }
    int deviceNumber4() const override { return 10; }
    ZEL::Tavolix::ZtpString<unsigned char> icon() const override { return m_icon; }
    int deviceNumber5() const override { return 0; }
    bool deviceFlag1() const override { return false; }
    bool deviceFlag2() const override { return true; }
    ZEL::Tavolix::ZtpString<char> deviceClassGuid() const override { return m_deviceClassGuid; }
    // Empty because the device stands for no particular token; the constructor takes no serial
    // number either.
    ZEL::Tavolix::ZtpString<unsigned char> serialNumber() const override { return {}; }
    bool deviceFlag3() const override { return true; }
    bool deviceFlag4() const override { return false; }
    bool deviceFlag5() const override { return true; }
    bool deviceFlag6() const override { return true; }
    int deviceNumber6() const override { return 0; }
    int deviceNumber7() const override { return 0; }
    int deviceNumber8() const override { return 0; }

private:
    ZEL::Tavolix::ZtpString<unsigned char> m_name;
    ZEL::Tavolix::ZtpString<unsigned char> m_version;
    ZEL::Tavolix::ZtpString<unsigned char> m_icon;
    // Both identifiers are built from constants, not from constructor arguments, so two instances
    // with different names still report the same ones.
    ZEL::Tavolix::ZtpString<char> m_deviceId;
    ZEL::Tavolix::ZtpString<char> m_deviceClassGuid;
};

}  // namespace ZEL::Brandle
