#pragma once

// The web-authentication dialog library the control hands its requests to. It is loaded by
// absolute path from the library install directory, and every export is looked up by name at
// the moment of the call, so the control binds to the library only through those names.
// Neither PATH nor the current directory ever chooses the file.

#include "context/TvuiContext.h"

#include "platform/SharedLibrary.h"

#include <QString>

#include <memory>

namespace ZEL::Tavolix::Pimblet {

inline constexpr const char* kInitExport = "TVUI_Init";
inline constexpr const char* kCheckExport = "TVUI_Check";
inline constexpr const char* kPinExport = "TVUI_Pin";
inline constexpr const char* kNextExport = "TVUI_Next";
inline constexpr const char* kCloseExport = "TVUI_Close";

inline constexpr const char* kDialogLibraryFile = "liborwella.so";

using ContextExport = int (*)(TvuiContext*);
using CloseExport = void (*)(TvuiContext*);

struct InstallDirs {
    QString library;
    QString desktop;
};

// The "InstallDir" values of the machine stores "Software Token\Library" and "Software
// Token\Desktop" of "Zel": both, or neither when either cannot be read (a missing value, or a
// store file that someone other than its owner or root may write, since it chooses code).
[[nodiscard]] InstallDirs readInstallDirs();

// Where the dialog library is loaded from: the library install directory when both values
// were read and it is absolute, else the folder holding the control itself.
[[nodiscard]] QString dialogLibraryPath();

class DialogLibrary {
public:
    // Loads the file when the caller or root owns it and no one else may write it; null
    // otherwise.
    [[nodiscard]] static std::unique_ptr<DialogLibrary> load(const QString& path);

    [[nodiscard]] ContextExport contextExport(const char* name) const;
    [[nodiscard]] CloseExport closeExport() const;

private:
    explicit DialogLibrary(std::shared_ptr<ZEL::Platform::LoadedLibrary> library);
    std::shared_ptr<ZEL::Platform::LoadedLibrary> m_library;
};

}  // namespace ZEL::Tavolix::Pimblet
