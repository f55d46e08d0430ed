#pragma once

// The session's device-information key: the name and serial number of the first token
// storage device described since the user logged in, for outside readers. It is an INI file
// of the user's runtime folder ($XDG_RUNTIME_DIR, emptied at logout), readable by the user
// alone; values already there are never overwritten. Nothing is written without that folder,
// and every failure is ignored.

#include <QString>

namespace ZEL::Tavolix {

inline constexpr const char* kDeviceNameValue = "Device Name";
inline constexpr const char* kDeviceSerialNumberValue = "Device Serial Number";

// The key's file; empty when the process has no runtime folder.
[[nodiscard]] QString deviceInformationPath();

void publishDeviceInformation(const QString& name, const QString& serialNumber);

}  // namespace ZEL::Tavolix
