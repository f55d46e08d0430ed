/*
 * Fills the device description: the three texts come from the caller, the two identifiers from
 * constants of kGuidLength characters each.
 */
#include "brandle/P11DeviceInfo.h"

#include "brandle/P11ZTPDllInfo.h"

namespace ZEL::Brandle {

P11DeviceInfo::P11DeviceInfo(const ZEL::Tavolix::ZtpString<unsigned char>& name,
                             const ZEL::Tavolix::ZtpString<unsigned char>& version,
                             const ZEL::Tavolix::ZtpString<unsigned char>& icon)
    : m_name(name),
      m_version(version),
      m_icon(icon),
      m_deviceId(kDeviceGuid, kGuidLength),
      m_deviceClassGuid(kDeviceClassGuid, kGuidLength) {}

}  // namespace ZEL::Brandle
