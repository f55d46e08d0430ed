#pragma once

// Where the PKCS #11 module lives: the "InstallDir" value of the machine store "Zel" /
// "Zel Desktop Common\Zel P11", followed directly by the module's file name. The stored
// folder must end with its own separator; without it the name runs into the folder's.
// Without that value (absent or empty) the module is p11-kit's proxy, by its absolute path,
// which reaches every PKCS #11 module the machine has registered with p11-kit. Either file is
// loaded under the same checks.

#include <QString>

namespace ZEL::Brandle {

inline constexpr const char* kModuleOrganisation = "Zel";
inline constexpr const char* kModuleApplication = "Zel Desktop Common\\Zel P11";
inline constexpr const char* kModuleFolderValue = "InstallDir";
inline constexpr const char* kModuleFileName = "libPkcs11.so";
// p11-kit's proxy module, as its package installs it (compiled in from p11-kit's own
// description of itself).
inline constexpr const char* kDefaultModulePath = ZEL_P11KIT_PROXY_MODULE;

QString configuredModulePath();

}  // namespace ZEL::Brandle
