/*
 * Maps a settings scope, organisation and application to an INI file and opens it through
 * QSettings. A call to open asks filePath, which answers with a file in the process-wide
 * preferences folder for one particular store and otherwise hands over to storePath of the locator
 * in use. The XDG locator builds that path from a root folder, which an environment variable can
 * move. The preferences folder is shared state under a mutex, and the locator itself sits in a
 * replaceable process-wide slot.
 */
#include "platform/SettingsLocator.h"

#include "platform/ProcessWide.h"

#include <QDir>
#include <QMutex>
#include <QtGlobal>

namespace ZEL::Platform {
namespace {

QString asFolders(const QString& name) {
    QString path = name;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return path;
}

QString environmentFolder(const char* variable) {
    const QString value = qEnvironmentVariable(variable);
    // Relative values are ignored, as the XDG base-directory rules ask.
    return QDir::isAbsolutePath(value) ? QDir::cleanPath(value) : QString();
}

struct PreferencesFolderSlot {
    QMutex mutex;
    QString folder;
};

PreferencesFolderSlot& preferencesFolderSlot() {
    static PreferencesFolderSlot slot;
    return slot;
}

}  // namespace

void setPreferencesFolder(const QString& folder) {
    QMutexLocker lock(&preferencesFolderSlot().mutex);
    preferencesFolderSlot().folder = folder;
}

QString preferencesFolder() {
    // The returned copy is made before the lock is released, so a concurrent setPreferencesFolder
    // cannot change it halfway.
    QMutexLocker lock(&preferencesFolderSlot().mutex);
    return preferencesFolderSlot().folder;
}

QString SettingsLocator::filePath(SettingsScope scope, const QString& organisation,
                                  const QString& application) const {
    // The redirect needs all three: user scope, no application and the exact store name. An empty
    // preferences folder falls through to storePath, so setting an empty one turns the redirect
    // off.
    if (scope == SettingsScope::User && application.isEmpty() &&
        organisation == QLatin1String(kPreferencesStoreName)) {
        const QString folder = preferencesFolder();
        if (!folder.isEmpty())
            return QDir(folder).filePath(QLatin1String(kPreferencesStoreName) + QStringLiteral(".ini"));
    }
    return storePath(scope, organisation, application);
}

std::shared_ptr<QSettings> SettingsLocator::open(SettingsScope scope, const QString& organisation,
                                                 const QString& application) const {
    return std::make_shared<QSettings>(filePath(scope, organisation, application), QSettings::IniFormat);
}

QString XdgSettingsLocator::machineRoot() {
    const QString moved = environmentFolder(kSettingsRootVariable);
    return moved.isEmpty() ? QStringLiteral("/etc/xdg") : moved + QStringLiteral("/machine");
}

QString XdgSettingsLocator::userRoot() {
    const QString moved = environmentFolder(kSettingsRootVariable);
    if (!moved.isEmpty()) return moved + QStringLiteral("/user");
    const QString config = environmentFolder("XDG_CONFIG_HOME");
    if (!config.isEmpty()) return config;
    return QDir::homePath() + QStringLiteral("/.config");
}

// Example: in user scope, with the settings root unset and XDG_CONFIG_HOME=/x, organisation A\B
// and application C give /x/A/B/C.ini; an empty application gives /x/A/B.ini.
QString XdgSettingsLocator::storePath(SettingsScope scope, const QString& organisation,
                                      const QString& application) const {
    const QString root = scope == SettingsScope::Machine ? machineRoot() : userRoot();
    QString path = root + QLatin1Char('/') + asFolders(organisation);
    if (!application.isEmpty()) path += QLatin1Char('/') + asFolders(application);
    return path + QStringLiteral(".ini");
}

namespace {
ProcessWide<const SettingsLocator>& locatorSlot() {
    static ProcessWide<const SettingsLocator> slot([] { return std::make_shared<XdgSettingsLocator>(); });
    return slot;
}
}  // namespace

std::shared_ptr<const SettingsLocator> settingsLocator() { return locatorSlot().get(); }
void setSettingsLocator(std::shared_ptr<const SettingsLocator> locator) { locatorSlot().set(std::move(locator)); }

}  // namespace ZEL::Platform
