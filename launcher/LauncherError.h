#pragma once

// How the launcher tells the user it failed: always on standard error, and in a message box
// titled "Zel Tavolix" when a display is there to show one.

namespace ZEL::Tavolix {

inline constexpr const char* kLauncherErrorTitle = "Zel Tavolix";
inline constexpr const char* kCriticalErrorText = "Critical Error. Contact your administrator.";
inline constexpr const char* kMissingEntryText = "Error resolving the desktop client symbols.";

void showLauncherError(const char* text);

}  // namespace ZEL::Tavolix
