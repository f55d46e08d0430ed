#pragma once

// The plug-in's information object: its name, version and identifier, the one device it
// always reports, and the client engine it owns. Made by the first successful
// ZEL_ZTP_GetDllInfo of a run of uses, deleted by the release that ends it.

#include "brandle/P11ClientEngine.h"
#include "plugin/DeviceInfo.h"

#include <QByteArray>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace ZEL::Brandle {

inline constexpr const char* kPluginName = "Hardware Authenticator (Zel)";
inline constexpr unsigned kPluginNameLength = 29;  // with the terminating zero
inline constexpr const char* kPluginVersion = "5.0.1.392";
inline constexpr unsigned kPluginVersionLength = 9;
inline constexpr const char* kPluginGuid = "{31fb93c0-792d-47e5-8a76-a8fe337372d1}";
inline constexpr const char* kDeviceGuid = "{96c9b510-6e5a-4d15-ad43-0c646ae277cc}";
inline constexpr const char* kDeviceClassGuid = "{92d5360e-b335-45ad-a26e-28018f9996be}";
inline constexpr unsigned kGuidLength = 39;  // with the terminating zero
inline constexpr const char* kDeviceIconResource = ":/Icon/Zel_Corvel.png";
inline constexpr std::uint32_t kPluginNumber1 = 5;
inline constexpr std::uint32_t kPluginNumber2 = 0;

class P11ZTPDllInfo final : public ZEL::Tavolix::DllInfo {
public:
    // Null when the module cannot be found, loaded or initialised.
    static std::unique_ptr<P11ZTPDllInfo> create(ZEL::IZelCallback* callback);
    ~P11ZTPDllInfo() override;
    P11ZTPDllInfo(const P11ZTPDllInfo&) = delete;
    P11ZTPDllInfo& operator=(const P11ZTPDllInfo&) = delete;

    ZEL::Tavolix::DeviceInfo* first() override;
    ZEL::Tavolix::DeviceInfo* next() override;
    bool isDone() override;
    ZEL::Tavolix::DeviceInfo* current() override;

    ZEL::Tavolix::ZtpString<unsigned char> version() const override { return m_version; }
    ZEL::Tavolix::ZtpString<unsigned char> name() const override { return m_name; }
    std::uint32_t dllNumber1() const override { return m_number1; }
    std::uint32_t dllNumber2() const override { return m_number2; }
    ZEL::Tavolix::ZtpString<char> guid() const override { return m_guid; }

    P11ClientEngine* engine() { return m_engine.get(); }

private:
    explicit P11ZTPDllInfo(ZEL::IZelCallback* callback);
    ZEL::Tavolix::DeviceInfo* deviceAtPosition() const;

    std::atomic<std::size_t> m_position{0};
    std::vector<std::unique_ptr<ZEL::Tavolix::DeviceInfo>> m_devices;
    ZEL::IZelCallback* m_callback;
    ZEL::Tavolix::ZtpString<char> m_guid;
    ZEL::Tavolix::ZtpString<unsigned char> m_name;
    ZEL::Tavolix::ZtpString<unsigned char> m_version;
    std::uint32_t m_number1 = 0;
    std::uint32_t m_number2 = 0;
    ZEL::Tavolix::ZtpString<unsigned char> m_icon;
    std::unique_ptr<P11ClientEngine> m_engine;
};

// The PNG bytes of the device icon compiled into the plug-in; empty when it cannot be read.
QByteArray deviceIconBytes();

}  // namespace ZEL::Brandle
