#pragma once

// The shell folders the system keeps its files in: the machine-wide application-data folder
// ("/var/lib/zel", moved by ZEL_COMMON_DATA_DIR) and the user's own data folder
// ($XDG_DATA_HOME, else ~/.local/share). Paths are built with '/' and carry no trailing one.

#include <QString>

namespace ZEL::Platform {

inline constexpr const char* kCommonDataVariable = "ZEL_COMMON_DATA_DIR";

QString commonAppDataFolder();
QString userDataFolder();

}  // namespace ZEL::Platform
