// tavolix-plugins: the registrar for administrators. It adds token-provider plug-ins and time
// providers to the machine's registry through cottrel's exports (which load each file to learn
// its identifier, and refuse files others could change), takes them out again, and lists
// what the token library will read: the machine settings' entries and the files installed
// packages register plug-ins with, with the package entries an administrator's entry replaces.

#include "cottrel/Cottrel.h"

#include "platform/PackagedPlugins.h"
#include "platform/SettingsLocator.h"

#include <QSet>
#include <QSettings>
#include <QString>
#include <QUuid>

#include <cstdio>
#include <cstring>

namespace {

constexpr int kExitDone = 0;
constexpr int kExitRefused = 1;
constexpr int kExitUsage = 2;
constexpr unsigned char kProceed = 1;  // the flag the token-provider exports ask for

constexpr const char* kUsage =
    "Usage: tavolix-plugins COMMAND [PATH]\n"
    "Registers token-provider plug-ins and time providers for the token library of this machine.\n"
    "\n"
    "Commands:\n"
    "  list                  list the registered plug-ins and time providers: the machine\n"
    "                        settings' entries, then those of installed packages\n"
    "  add PATH              register the token-provider plug-in in the file PATH\n"
    "  remove PATH           remove the registration of the plug-in in the file PATH\n"
    "  add-time PATH         register the time provider in the file PATH\n"
    "  remove-time PATH      remove the registration of the time provider in the file PATH\n"
    "  -h, --help            show this help and end\n"
    "\n"
    "The registry is the machine's settings file of the token library; changing it needs the\n"
    "right to write that file (usually root's). A plug-in file, and every folder on its real\n"
    "path, must belong to root or to the user running the command and be writable by no one\n"
    "else. Packages register their plug-ins with files in the folder the list names; an\n"
    "administrator's entry for the same identifier replaces a package's.\n"
    "\n"
    "Exit status: 0 done, 1 refused (the file is missing, unsafe, not a plug-in of that kind,\n"
    "or the settings cannot be written), 2 a usage error.\n";

// One row drives the whole listing of a kind. The settings group must be spelled as PluginRegistry
// writes it, or entries that were added would not show up here.
struct Kind {
    const char* title;
    const char* settingsGroup;
    const char* packageGroup;
};

const Kind kKinds[] = {
    {"plug-in", "Plugins", ZEL::Platform::kPackagedPluginGroup},
    {"time provider", "TimeProviders", ZEL::Platform::kPackagedTimeProviderGroup},
};

// Asks for the same scope, organisation and application as PluginRegistry opens for writing, so
// the listing and the error text name the file the registrar changes. Change these strings in both
// places together.
QString machineSettingsFile() {
    return ZEL::Platform::settingsLocator()->storePath(ZEL::Platform::SettingsScope::Machine, QStringLiteral("Zel"),
                                                       QStringLiteral("Software Token\\Library"));
}

// Writes one line of four tab-separated fields; an entry without a path leaves its third field
// empty. The toUtf8 temporaries live until the printf statement ends, which keeps the constData
// pointers valid.
void printEntry(const Kind& kind, const QString& id, const QString& path, const QString& source) {
    std::printf("%s\t%s\t%s\t%s\n", kind.title, id.toUtf8().constData(), path.toUtf8().constData(),
                source.toUtf8().constData());
}

// The settings' entries (the path key matched in any case, as the token library reads it),
// then the packages' entries for identifiers the settings leave out.
void listKind(const Kind& kind) {
    // A settings file that does not exist yet simply yields no groups, so only package entries are
    // listed then.
    QSettings settings(machineSettingsFile(), QSettings::IniFormat);
    settings.beginGroup(QLatin1String(kind.settingsGroup));
    // Holds identifiers as values rather than text, so a group name and a package's identifier
    // match even when their hex digits differ in letter case.
    QSet<QUuid> named;
    for (const QString& child : settings.childGroups()) {
        settings.beginGroup(child);
        QString path;
        for (const QString& key : settings.childKeys()) {
            // If several keys differ only in case, the last one in childKeys order supplies the
            // path.
            if (key.compare(QLatin1String("path"), Qt::CaseInsensitive) == 0) path = settings.value(key).toString();
        }
        settings.endGroup();
        // Added even when the path is empty: the group's presence alone marks a package's entry as
        // replaced. A name that is no GUID becomes the null identifier but is still printed as
        // written.
        named.insert(QUuid::fromString(child));
        printEntry(kind, child, path, QStringLiteral("settings"));
    }
    QStringList refused;
    for (const auto& plugin : ZEL::Platform::readPackagedPlugins(QLatin1String(kind.packageGroup), &refused)) {
        const QString id = plugin.id.toString(QUuid::WithBraces);
        const QString source = QStringLiteral("package ") + plugin.file;
        // A replaced package entry stays in the list, marked, so an administrator can see what the
        // settings entry hides.
        printEntry(kind, id, plugin.path, named.contains(plugin.id) ? source + QStringLiteral(" (replaced)") : source);
    }
    // Goes to stderr, so stdout carries nothing but the header and the entries.
    for (const QString& why : refused) std::fprintf(stderr, "tavolix-plugins: ignored %s\n", why.toUtf8().constData());
}

int list() {
    // The leading # sets these two lines apart from the entries, which start with a kind's title.
    std::printf("# settings: %s\n# packages: %s\n", machineSettingsFile().toUtf8().constData(),
                ZEL::Platform::packagedPluginsFolder().toUtf8().constData());
    for (const Kind& kind : kKinds) listKind(kind);
    return kExitDone;
}

// Maps the command to one export and its answer to an exit status. An unknown command returns
// before any export is called, so it changes nothing.
int change(const char* command, const char* path) {
    unsigned char done = 0;
    if (std::strcmp(command, "add") == 0) {
        done = Import(path, kProceed);
    } else if (std::strcmp(command, "remove") == 0) {
        done = Remove(path, kProceed);
    } else if (std::strcmp(command, "add-time") == 0) {
        done = RegisterTimePlugin(path);
    } else if (std::strcmp(command, "remove-time") == 0) {
        done = UnregisterTimePlugin(path);
    } else {
        std::fprintf(stderr, "tavolix-plugins: unknown command \"%s\"; see tavolix-plugins --help\n", command);
        return kExitUsage;
    }
    if (done != 0) return kExitDone;
    // The exports answer only zero or non-zero, so the message has to list the possible causes
    // instead of naming one.
    std::fprintf(stderr,
                 "tavolix-plugins: %s %s was refused: the file is missing, is not a plug-in of that kind, "
                 "may be changed by another user, or %s cannot be written\n",
                 command, path, machineSettingsFile().toUtf8().constData());
    return kExitRefused;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return kExitDone;
    }
    if (argc == 2 && std::strcmp(argv[1], "list") == 0) return list();
    // argc counts the program name, so a command with its path makes 3. "list" with an extra
    // argument is kept out of change and falls through to the usage text, as does "add" without a
    // path.
    if (argc == 3 && std::strcmp(argv[1], "list") != 0) return change(argv[1], argv[2]);
    std::fputs(kUsage, stderr);
    return kExitUsage;
}
