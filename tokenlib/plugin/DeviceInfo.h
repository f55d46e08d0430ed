#pragma once

// What a plug-in says about itself (DllInfo) and about each device it serves (DeviceInfo).
// The engine acts on deviceFlag1 alone; the other numbers and flags are passed through to the
// public API's records. A plug-in of interface version 1 implements DeviceInfo only up to
// serialNumber; the engine reads nothing further from it.

#include "plugin/Iterator.h"
#include "plugin/TokenData.h"
#include "plugin/ZtpString.h"

#include <cstdint>

namespace ZEL::Tavolix {

// How many DeviceInfo operations (destructor to serialNumber) a version-1 plug-in implements.
inline constexpr int kZtpVersion1DeviceOperations = 15;

class DeviceInfo {
public:
    virtual ~DeviceInfo() {}
    virtual ZtpString<unsigned char> name() const = 0;
    virtual ZtpString<unsigned char> version() const = 0;
    virtual int deviceNumber1() const = 0;
    virtual int deviceNumber2() const = 0;
    virtual OtpAlgorithmType algorithms() const = 0;
    virtual int deviceNumber3() const { return 1; }
    virtual ZtpString<char> deviceId() const = 0;  // braced GUID text
    virtual int deviceNumber4() const = 0;
    virtual ZtpString<unsigned char> icon() const = 0;  // PNG bytes
    virtual int deviceNumber5() const { return 0; }
    // True: every code request asks the provider for the current and the next code.
    virtual bool deviceFlag1() const = 0;
    virtual bool deviceFlag2() const { return true; }
    virtual ZtpString<char> deviceClassGuid() const = 0;  // braced GUID text
    virtual ZtpString<unsigned char> serialNumber() const = 0;
    // Version 2 and later only.
    virtual bool deviceFlag3() const = 0;
    virtual bool deviceFlag4() const = 0;
    virtual bool deviceFlag5() const = 0;
    virtual bool deviceFlag6() const = 0;
    virtual int deviceNumber6() const { return 15; }
    virtual int deviceNumber7() const { return 0; }
    virtual int deviceNumber8() const { return 3; }
};

// What the engine takes for the operations a version-1 plug-in lacks.
inline constexpr bool kZtpVersion1DeviceFlag3 = false;
inline constexpr bool kZtpVersion1DeviceFlag4 = false;
inline constexpr bool kZtpVersion1DeviceFlag5 = true;
inline constexpr bool kZtpVersion1DeviceFlag6 = false;
inline constexpr int kZtpVersion1DeviceNumber6 = 15;
inline constexpr int kZtpVersion1DeviceNumber7 = 0;
inline constexpr int kZtpVersion1DeviceNumber8 = 3;

// Iterates the plug-in's devices.
class DllInfo : public ZEL::Iterator<DeviceInfo> {
public:
    virtual ~DllInfo() {}
    virtual ZtpString<unsigned char> version() const = 0;
    virtual ZtpString<unsigned char> name() const = 0;
    virtual std::uint32_t dllNumber1() const = 0;
    virtual std::uint32_t dllNumber2() const = 0;
    virtual ZtpString<char> guid() const = 0;  // the plug-in's braced GUID text
};

}  // namespace ZEL::Tavolix
