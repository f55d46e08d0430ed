#pragma once

// Where the PKCS #11 module lives: the "InstallDir" value of the machine store "Zel" /
// "Zel Desktop Common\Zel P11", followed directly by the module's file name. The stored
// folder must end with its own separator; without it the name runs into the folder's.

#include <QString>

namespace ZEL::Brandle {

inline constexpr const char* kModuleOrganisation = "Zel";
inline constexpr const char* kModuleApplication = "Zel Desktop Common\\Zel P11";
inline constexpr const char* kModuleFolderValue = "InstallDir";
inline constexpr const char* kModuleFileName = "libPkcs11.so";

QString configuredModulePath();

}  // namespace ZEL::Brandle
