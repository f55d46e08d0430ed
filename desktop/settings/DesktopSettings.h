#pragma once

// The desktop application's own settings: how the settings format is chosen at start-up, the
// policies only the desktop applies, the window position and the migration flag it touches.
// Every reader opens its store, reads one value and closes it again, so each call sees the
// current store; none reports an error (a missing key or store gives the default). The log
// level, the install folders and the policies the library applies are the engine's readers
// (engine/policy/Settings.h); the always-on-top preference is ui/DesktopPreferences.h.

#include "ui/DesktopPreferences.h"

#include <QString>

namespace ZEL::Tavolix {

inline constexpr const char* kPreferencesDirKey = "PreferencesDir";

// Called first at start-up. Without "Tavolix.ini" in the working directory the native
// stores serve. With it, ini mode: the policies come from "Tavolix.ini", and the user's
// preferences go to Preferences.ini in the `PreferencesDir` folder of the desktop's machine
// settings, else in the working directory.
void initSettingsFormat();

QString policyCtkipUrl();
bool policyActivationCode();
bool policyDisableSetDevicePassword();
// Days before expiry that the expiry notice starts: 0 to 60; 30 when unset, out of range or
// not a whole number.
int policyTokenExpirationNotification();
// The renewal address between double quotes, ready to stand as a link's attribute value;
// empty unless the setting is a web address of the accepted form.
QString policyTokenRenewalUrl();
// The same check on a given text: true when it is a renewal address of the accepted form.
bool isRenewalUrl(const QString& url);

int readLastXPosition();
void writeLastXPosition(int x);
int readLastYPosition();
void writeLastYPosition(int y);

// True only when the library's per-user value is the integer 1.
bool readStaticMigrationPasswordCancelled();
void writeStaticMigrationPasswordCancelled(bool cancelled);

}  // namespace ZEL::Tavolix
