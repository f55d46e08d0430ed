#pragma once

// Where settings live. Every logical settings store (a scope, an organisation and an
// application, as the system names them) is one INI file: machine stores under the system
// configuration folder, user stores under the user's. A backslash in a name becomes a
// folder separator, so "Software Token\Library" of "Zel" is "Zel/Software Token/Library.ini".

#include <QSettings>
#include <QString>

#include <memory>

namespace ZEL::Platform {

enum class SettingsScope { User, Machine };

class SettingsLocator {
public:
    virtual ~SettingsLocator() = default;

    // The INI file of one store. An empty application names "<organisation>.ini".
    virtual QString storePath(SettingsScope scope, const QString& organisation,
                              const QString& application) const = 0;

    // The file a store is opened from: storePath(), except the user's "Preferences" store
    // while a preferences folder is set (below).
    QString filePath(SettingsScope scope, const QString& organisation, const QString& application) const;

    // The store opened as an INI file; QSettings' organisation/application form is never
    // used because it would put backslashes into file names.
    std::shared_ptr<QSettings> open(SettingsScope scope, const QString& organisation,
                                    const QString& application) const;
};

// Roots: "/etc/xdg" for the machine and $XDG_CONFIG_HOME (else ~/.config) for the user.
// The environment variable ZEL_SETTINGS_ROOT moves both, to "<root>/machine" and
// "<root>/user", so tests never touch real settings. Read at every call.
class XdgSettingsLocator final : public SettingsLocator {
public:
    QString storePath(SettingsScope scope, const QString& organisation,
                      const QString& application) const override;

    static QString machineRoot();
    static QString userRoot();
};

inline constexpr const char* kSettingsRootVariable = "ZEL_SETTINGS_ROOT";

// The user's "Preferences" store (organisation "Preferences", no application) is the ini
// settings file of a program run in ini mode. The folder set here holds it, as
// "<folder>/Preferences.ini", whatever locator is in use; an empty folder (the start) leaves it
// where the locator puts it. Machine stores never move.
inline constexpr const char* kPreferencesStoreName = "Preferences";
void setPreferencesFolder(const QString& folder);
QString preferencesFolder();

// The process-wide locator (an XdgSettingsLocator unless replaced). Passing null restores it.
std::shared_ptr<const SettingsLocator> settingsLocator();
void setSettingsLocator(std::shared_ptr<const SettingsLocator> locator);

}  // namespace ZEL::Platform
