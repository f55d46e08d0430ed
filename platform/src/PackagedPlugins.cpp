/*
 * Lists the plugins registered by files in one folder, for one named group. The folder is chosen
 * from the environment or a built-in default, its files are read in name order, and each gives a
 * plugin, a refusal with its reason, or nothing when it lacks the group. One bad file does not
 * stop the rest.
 */
#include "platform/PackagedPlugins.h"

#include "platform/SettingsLocator.h"
#include "platform/TrustedFile.h"

#include <QDir>
#include <QSettings>

namespace ZEL::Platform {
namespace {

// A relative value counts as unset, so the result does not depend on the working directory.
QString absoluteEnvironmentFolder(const char* variable) {
    const QString value = qEnvironmentVariable(variable);
    return QDir::isAbsolutePath(value) ? QDir::cleanPath(value) : QString();
}

// One file's registration; false, with the reason, when it names nothing to load.
bool readOne(const QString& file, const QString& group, PackagedPlugin* plugin, bool* hasGroup, QString* why) {
    const auto trusted = TrustedFile::open(file, why);
    if (!trusted) return false;
    // Read by the real path the check passed: no other user can change what lies there.
    QSettings settings(trusted->resolvedPath(), QSettings::IniFormat);
    if (settings.status() != QSettings::NoError) {
        *why = QStringLiteral("it is not an INI file");
        return false;
    }
    *hasGroup = settings.childGroups().contains(group);
    // Returns false without a reason: a file for other groups is no error, and the caller tells
    // the two apart by hasGroup.
    if (!*hasGroup) return false;
    settings.beginGroup(group);
    const QString idText = settings.value(QLatin1String(kPackagedPluginIdKey)).toString().trimmed();
    const QString path = settings.value(QLatin1String(kPackagedPluginPathKey)).toString().trimmed();
    plugin->id = QUuid::fromString(idText);
    // The brace is tested separately because QUuid also parses a GUID written without braces.
    if (plugin->id.isNull() || !idText.startsWith(QLatin1Char('{'))) {
        *why = QStringLiteral("its id is not a braced GUID");
        return false;
    }
    if (!QDir::isAbsolutePath(path)) {
        *why = QStringLiteral("its path is not absolute");
        return false;
    }
    plugin->path = QDir::cleanPath(path);
    plugin->file = file;
    return true;
}

}  // namespace

// The plugin variable wins over the settings root, which wins over the built-in folder.
QString packagedPluginsFolder() {
    const QString moved = absoluteEnvironmentFolder(kPackagedPluginsVariable);
    if (!moved.isEmpty()) return moved;
    const QString settingsRoot = absoluteEnvironmentFolder(kSettingsRootVariable);
    if (!settingsRoot.isEmpty()) return settingsRoot + QStringLiteral("/plugins");
    return QStringLiteral(ZEL_PACKAGED_PLUGINS_FOLDER);
}

QList<PackagedPlugin> readPackagedPlugins(const QString& group, QStringList* refused) {
    QList<PackagedPlugin> plugins;
    const QDir folder(packagedPluginsFolder());
    // System and Hidden also bring in broken links and dot files, so they reach readOne instead of
    // being passed over.
    const QStringList names = folder.entryList({QStringLiteral("*") + QLatin1String(kPackagedPluginSuffix)},
                                               QDir::Files | QDir::System | QDir::Hidden, QDir::Name);
    for (const QString& name : names) {
        const QString file = folder.filePath(name);
        PackagedPlugin plugin;
        // Starts true so that a file failing before its groups are read is still reported as
        // refused.
        bool hasGroup = true;
        QString why;
        if (readOne(file, group, &plugin, &hasGroup, &why)) {
            plugins.append(plugin);
        } else if (hasGroup && refused != nullptr) {
            refused->append(file + QStringLiteral(": ") + why);
        }
    }
    return plugins;
}

}  // namespace ZEL::Platform
