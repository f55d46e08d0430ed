#pragma once

// Finding and loading the desktop library, libfennick.so, and its one entry point.

#include <QString>

namespace ZEL::Tavolix {

using StartTavolixEntry = int (*)(int, char**);

inline constexpr const char* kDesktopLibraryFile = "libfennick.so";
inline constexpr const char* kDesktopEntryName = "StartTavolix";
inline constexpr int kLoaderFailureExitCode = 1;

struct DesktopLoadResult {
    StartTavolixEntry entry = nullptr;
    QString error;  // the text shown when `entry` is null
};

// Reads the settings format and the install folders, puts both folders in front of PATH and
// loads the library from the desktop folder by absolute path. The file is checked as opened,
// links resolved: one that, or a folder on whose real path, another user owns or others may
// write is refused like one that cannot be loaded, so no one else supplies the code this
// process runs. The library is never unloaded.
[[nodiscard]] DesktopLoadResult tryLoadDesktopLibrary();

// The same, once per process; ends the process with kLoaderFailureExitCode after showing
// the error when the library or its entry is missing.
StartTavolixEntry loadDesktopLibrary();

}  // namespace ZEL::Tavolix
