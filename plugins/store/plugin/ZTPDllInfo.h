/*
 * Declares the fixed identity of the plug-in and the object that hands it to the engine. That
 * object is both the description, read through const getters, and the iterator over its own device
 * list, so a walk changes its state while the getters do not.
 */
#pragma once

// What marlstone says about itself and its one device, the store on the local disk.

#include "engine/plugins/PluginDeviceInfo.h"
#include "plugin/DeviceInfo.h"
#include "plugin/Iterator.h"

#include <memory>
#include <vector>

namespace ZEL::Store {

// Handed out as text, braces included, whereas the two GUIDs below are parsed into QUuid values,
// where a malformed string would give a null UUID.
inline constexpr const char* kPluginGuid = "{CFC64141-78DF-40e3-8BBF-560E0F53799E}";
inline constexpr const char* kDeviceGuid = "{5de1824c-d63e-4d00-98d6-63bd82781cc9}";
inline constexpr const char* kDeviceClassGuid = "{B57ED41B-CD67-4bac-85AB-19722FCD4498}";
inline constexpr const char* kPluginVersion = "5.0.3.712";
inline constexpr const char* kDeviceName = "Local Hard Drive (Zel)";
inline constexpr const char* kDeviceIconResource = ":/Icon/Resources/icon_zeldevice3.png";
inline constexpr std::uint32_t kDllNumber1 = 5;
inline constexpr std::uint32_t kDllNumber2 = 0;

class ZTPDllInfo final : public ZEL::Tavolix::DllInfo {
public:
    explicit ZTPDllInfo(ZEL::IZelCallback* callback);
    ~ZTPDllInfo() override;
    ZTPDllInfo(const ZTPDllInfo&) = delete;
    ZTPDllInfo& operator=(const ZTPDllInfo&) = delete;

    // The returned pointers are borrowed from m_devices: callers must not delete them, and this
    // object's share in the devices ends with its destructor.
    ZEL::Tavolix::DeviceInfo* first() override;
    ZEL::Tavolix::DeviceInfo* next() override;
    bool isDone() override;
    ZEL::Tavolix::DeviceInfo* current() override;

    ZEL::Tavolix::ZtpBytes version() const override { return m_version; }
    ZEL::Tavolix::ZtpBytes name() const override { return m_name; }
    std::uint32_t dllNumber1() const override { return m_number1; }
    std::uint32_t dllNumber2() const override { return m_number2; }
    ZEL::Tavolix::ZtpText guid() const override { return m_guid; }

    ZEL::IZelCallback* callback() const { return m_callback; }

private:
    std::vector<std::shared_ptr<ZEL::Tavolix::PluginDeviceInfo>> m_devices;
    // Starts at 0, so current() gives the device even before first() is called.
    std::size_t m_cursor = 0;
    // Only kept and handed back by callback(); this class neither calls nor deletes it.
    ZEL::IZelCallback* m_callback;
    ZEL::Tavolix::ZtpText m_guid;
    ZEL::Tavolix::ZtpBytes m_name;
    ZEL::Tavolix::ZtpBytes m_version;
    std::uint32_t m_number1 = kDllNumber1;
    std::uint32_t m_number2 = kDllNumber2;
    // Filled before the constructor body runs, which passes it to the device entry.
    QByteArray m_icon;
};

}  // namespace ZEL::Store
