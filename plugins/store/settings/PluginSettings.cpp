/*
 * Reads the plug-in's machine and user settings and works out from them where the store file and
 * the older stores lie. storePath() combines two machine settings, the configured folder and the
 * single-database flag, with the platform's data folders. A refused path comes back as an empty
 * string, while a missing data folder throws, so callers have to expect both. In ini mode the
 * migration mark is neither read nor written.
 */
#include "settings/PluginSettings.h"

#include "engine/runtime/LibraryLogging.h"
#include "engine/policy/Settings.h"
#include "engine/policy/SettingsStores.h"
#include "platform/ShellFolders.h"

#include <QDir>

#include <stdexcept>

namespace ZEL::Store {
namespace {

namespace T = ZEL::Tavolix;

constexpr const char* kMigrationKey = "StaticMigrationDone";
constexpr int kMigrationDone = 2;
constexpr int kMigrationNotDone = 0;
constexpr const char* kIniInstallDirDefault = "./";

bool machineFlag(const char* key, bool fallback) {
    return T::libraryMachineStore()->value(QString::fromLatin1(key), fallback).toBool();
}

// Stops with an exception because the folder names are appended to the answer: an empty base would
// turn "/Zel/..." into a path from the file system's root.
QString requireFolder(const QString& folder) {
    if (folder.isEmpty()) throw std::runtime_error("Unable to retrieve app data location");
    return folder;
}

// "~/x" or "~\x": a folder below the user's home.
bool isHomeRelative(const QString& path) {
    // The length test comes first so that at(1) stays in range for an empty path or a lone "~".
    return path.size() > 1 && path.at(0) == QLatin1Char('~') &&
           (path.at(1) == QLatin1Char('/') || path.at(1) == QLatin1Char('\\'));
}

}  // namespace

bool automationSetting() { return machineFlag("Automation", true); }
bool singleDatabaseSetting() { return machineFlag("SingleDatabase", false); }
bool roamingSetting() { return machineFlag("Roaming", false); }
bool copyProtectionSetting() { return machineFlag("CopyProtection", true); }
QString databasePathSetting() { return T::libraryMachineStore()->value(QStringLiteral("DatabasePath")).toString(); }

bool isMigrationDone() {
    if (T::isIniMode()) return true;
    // A missing mark reads as 0, and a stored 1 still counts as not done; 2 is the value
    // setMigrationDone(true) writes.
    return T::libraryUserStore()->value(QString::fromLatin1(kMigrationKey), kMigrationNotDone).toInt() > 1;
}

void setMigrationDone(bool done) {
    if (T::isIniMode()) return;
    T::libraryUserStore()->setValue(QString::fromLatin1(kMigrationKey), done ? kMigrationDone : kMigrationNotDone);
}

QString desktopInstallDir() { return T::desktopInstallDir(); }
QString libraryInstallDir() { return T::libraryInstallDir(); }

QString desktopInstallPath() {
    const QString dir = desktopInstallDir();
    // Only the exact default is replaced; another install folder is returned as configured, with
    // no slash added.
    if (T::isIniMode() && dir == QLatin1String(kIniInstallDirDefault)) return QDir::currentPath() + QLatin1Char('/');
    return dir;
}

QString localAppDataFolder() { return requireFolder(ZEL::Platform::userDataFolder()); }
QString commonAppDataFolder() { return requireFolder(ZEL::Platform::commonAppDataFolder()); }

QString storePath() {
    const QString configured = databasePathSetting();
    const bool homeRelative = isHomeRelative(configured);
    QString folder;
    if (singleDatabaseSetting()) {
        if (configured.isEmpty()) {
            folder = commonAppDataFolder() + QLatin1String(kStoreFolder);
        } else if (homeRelative) {
            return {};  // a store shared by every user cannot live in one user's home
        } else {
            folder = configured + QLatin1Char('/');
        }
    } else if (configured.isEmpty()) {
        folder = localAppDataFolder() + QLatin1String(kStoreFolder);
    } else if (homeRelative) {
        // mid(2) drops the tilde and its separator: "~/tokens" under /home/u becomes
        // /home/u/tokens/.
        folder = QDir::homePath() + QLatin1Char('/') + configured.mid(2) + QLatin1Char('/');
    } else {
        folder = configured + QLatin1Char('/');
    }
    // Backslashes go first because cleanPath() works on forward slashes; it then folds doubled
    // slashes, such as those from a configured folder that already ends in one.
    folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QString path = QDir::toNativeSeparators(QDir::cleanPath(folder + QLatin1String(kStoreFileName)));
    // Measured on the finished path, file name included: 260 characters pass, 261 give an empty
    // string.
    return path.size() > kMaxStorePathLength ? QString() : path;
}

QString legacyStorePath() {
    QString folder = desktopInstallDir();
    if (!folder.endsWith(QLatin1Char('/')) && !folder.endsWith(QLatin1Char('\\'))) folder += QLatin1Char('/');
    return folder + QLatin1String(kLegacyStoreFileName);
}

// Built from the user's folder alone; neither DatabasePath nor SingleDatabase moves it.
QString previousStorePath() {
    return localAppDataFolder() + QLatin1String(kStoreFolder) + QLatin1String(kPreviousStoreFileName);
}

void setupPluginLogging(const char* loggerName) { T::initializeLibraryLogging(loggerName); }

}  // namespace ZEL::Store
