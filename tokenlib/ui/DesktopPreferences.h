#pragma once

// The desktop's per-user preferences that more than the desktop reads: the message boxes of
// every user interface keep on top by the `AlwaysOnTop` preference. Native mode keeps them in
// the desktop's user store; ini mode in group "Preferences" of the user's Preferences.ini.
// Each call opens the store afresh, so a change by another process is seen at once.

#include <QString>
#include <QVariant>

namespace ZEL::Tavolix {

inline constexpr const char* kAlwaysOnTopKey = "AlwaysOnTop";

// One desktop preference; `fallback` when it is not set.
QVariant readDesktopPreference(const char* key, const QVariant& fallback);
void writeDesktopPreference(const char* key, const QVariant& value);

// True when the preference reads true as a truth value (1, "true", any non-empty text but
// "0" and "false").
bool readAlwaysOnTop();
// Stores the integer 1 or 0.
void writeAlwaysOnTop(bool onTop);

}  // namespace ZEL::Tavolix
