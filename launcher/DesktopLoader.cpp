#include "DesktopLoader.h"

#include "LauncherError.h"
#include "LauncherPath.h"

#include "engine/policy/Settings.h"
#include "engine/runtime/DebugChannel.h"
#include "platform/SharedLibrary.h"
#include "settings/DesktopSettings.h"

#include <QDir>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace ZEL::Tavolix {
namespace {

// The loaded library, for the whole process: the entry point must outlive every use, and
// unloading a Qt application's library at exit gains nothing.
std::shared_ptr<ZEL::Platform::LoadedLibrary>* loadedDesktopLibrary = nullptr;

QString absoluteFolder(const QString& dir) { return QDir::cleanPath(QDir(dir).absolutePath()); }

void addToPath(const QString& dir) {
    // A PATH that cannot be changed leaves the programs the desktop starts to the old one;
    // the desktop library itself is loaded by absolute path either way.
    if (!prependToPath(dir)) std::fprintf(stderr, "%s: PATH left unchanged\n", kLauncherErrorTitle);
}

}  // namespace

DesktopLoadResult tryLoadDesktopLibrary() {
    // An ini file in the working directory applies to the launcher too.
    initSettingsFormat();
    // The launcher's own diagnostics (the folders it found) pass only at the library's DEBUG
    // level, as the library's do: a user starting the desktop from a terminal sees none.
    ZEL::Tavolix::setDebugChannelOpen(ZEL::Tavolix::levelOpensDebugChannel(readLogLevel()));
    const QString libraryDir = absoluteFolder(libraryInstallDir());
    const QString desktopDir = absoluteFolder(desktopInstallDir());
    addToPath(libraryDir);
    addToPath(desktopDir);

    // The platform's loader opens the file, checks what it opened and every folder on its real
    // path, and loads it by that path.
    const QString path = desktopDir + QLatin1Char('/') + QLatin1String(kDesktopLibraryFile);
    QString error;
    std::shared_ptr<ZEL::Platform::LoadedLibrary> library = ZEL::Platform::libraryLoader()->load(path, &error);
    if (!library) return {nullptr, error};
    auto entry = reinterpret_cast<StartTavolixEntry>(library->resolve(kDesktopEntryName));
    loadedDesktopLibrary = new std::shared_ptr<ZEL::Platform::LoadedLibrary>(std::move(library));
    if (!entry) return {nullptr, QString::fromLatin1(kMissingEntryText)};
    return {entry, {}};
}

StartTavolixEntry loadDesktopLibrary() {
    static const StartTavolixEntry entry = [] {
        const DesktopLoadResult result = tryLoadDesktopLibrary();
        if (!result.entry) {
            showLauncherError(result.error.toLocal8Bit().constData());
            std::exit(kLoaderFailureExitCode);
        }
        return result.entry;
    }();
    return entry;
}

}  // namespace ZEL::Tavolix
