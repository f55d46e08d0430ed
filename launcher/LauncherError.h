#pragma once

// How the launcher tells the user it failed: always on standard error, and in a message box
// titled "Zel Tavolix" when a display is there to show one.

namespace ZEL::Tavolix {

inline constexpr const char* kLauncherErrorTitle = "Zel Tavolix";
inline constexpr const char* kCriticalErrorText = "Critical Error. Contact your administrator.";
inline constexpr const char* kMissingEntryText = "Error resolving the desktop client symbols.";
inline constexpr const char* kNoDisplayText =
    "The desktop application needs a display: set DISPLAY (or WAYLAND_DISPLAY) to the display to use.";
// The exit code when there is no display to run on.
inline constexpr int kNoDisplayExitCode = 2;

// True when the desktop has somewhere to draw: a platform named in QT_QPA_PLATFORM, or an X
// or Wayland display. Without one, the windowing system would end the process on its first
// window instead.
bool windowsCanBeShown();

void showLauncherError(const char* text);

}  // namespace ZEL::Tavolix
