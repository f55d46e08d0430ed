#pragma once

// The plug-ins a software package registers: one INI file per plug-in ("<name>.plugin") in a
// folder the package owns, as a package drops in its files beside an administrator's own
// settings. A token-provider plug-in's file holds group "Plugin", a time provider's group
// "TimeProvider", each with `id` (the plug-in's braced GUID text) and `path` (absolute):
//
//   [Plugin]
//   id={5E57C0DE-0000-4000-8000-000000000001}
//   path=/usr/lib/x86_64-linux-gnu/tavolix/plugins/libexample.so
//
// A file names code to load, so it is believed only under the check of plug-in files
// themselves (TrustedFile): it and every folder on its real path belong to root or to this
// process's user and no one else may write them.

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

namespace ZEL::Platform {

inline constexpr const char* kPackagedPluginGroup = "Plugin";
inline constexpr const char* kPackagedTimeProviderGroup = "TimeProvider";
inline constexpr const char* kPackagedPluginIdKey = "id";
inline constexpr const char* kPackagedPluginPathKey = "path";
inline constexpr const char* kPackagedPluginSuffix = ".plugin";

// Moves the folder (tests, a private installation). Without it, a moved settings root
// (kSettingsRootVariable) moves the folder to "<root>/plugins", so a test's machine never
// sees the real machine's packages; without either, the folder compiled in from the install
// prefix ("<datadir>/tavolix/plugins").
inline constexpr const char* kPackagedPluginsVariable = "ZEL_PACKAGED_PLUGINS";

struct PackagedPlugin {
    QUuid id;
    QString path;
    QString file;  // the registration file it came from
};

// The folder, read at every call.
QString packagedPluginsFolder();

// The registrations of one group ("Plugin" or "TimeProvider"), in the files' name order. A file
// that is refused, unreadable, or lacks a GUID or an absolute path registers nothing: its
// reason ("<file>: <why>") goes to `refused`. A file without the group is not a registration
// of that kind and is passed over in silence.
QList<PackagedPlugin> readPackagedPlugins(const QString& group, QStringList* refused = nullptr);

}  // namespace ZEL::Platform
