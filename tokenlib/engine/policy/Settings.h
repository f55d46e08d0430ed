#pragma once

// The settings and group policies the token library reads: the token selected last, the log
// level, the two install folders, the policy values, and every settings store for the
// debug dump. Each function opens its store, reads or writes one key and closes it again.
// Native mode reads the stores of SettingsStores.h; ini mode reads the preference files and
// "Tavolix.ini" instead. None reports an error: a missing key or store gives the default.

#include <QSettings>
#include <QString>

#include <memory>
#include <vector>

namespace ZEL::Tavolix {

QString readDefaultToken();
void writeDefaultToken(const QString& serial);

// "OFF", "DEBUG", "INFO" or "ERROR" as written (case ignored when matching); "ERROR" when
// unset; "INFO" for any other text.
QString readLogLevel();

// The install folder settings. Ini mode: "Tavolix.ini", "./" when it holds none. Native mode:
// the machine store; when it holds none, the folder of the running library (library) or of
// the running executable (desktop), ending with '/'. A "Tavolix.ini" that others could have
// written is not believed: its value is ignored with a logged error and the running code's
// folder is used.
QString libraryInstallDir();
QString desktopInstallDir();

bool policyOnlyOneToken();
bool policyDisableDeleteToken();
QString policyValidDevices();
bool policyDisableChangeTokenName();
bool policyVpnMode();

// Desktop machine, library machine, desktop user, library user, then the policies.
std::vector<std::shared_ptr<QSettings>> settingsStores();

}  // namespace ZEL::Tavolix
