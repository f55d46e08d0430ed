/*
 * Reads the library's location from two machine settings, loads the file and looks up its exports.
 * The path comes from dialogLibraryPath, which falls back to the control's own folder when the
 * setting gives no absolute path, and load checks the path again. DialogLibrary shares ownership
 * of the loaded file and keeps no export pointers.
 */
#include "DialogLibrary.h"

#include "platform/Files.h"
#include "platform/InstallFolders.h"
#include "platform/SettingsLocator.h"

#include <QDir>
#include <QFileInfo>

namespace ZEL::Tavolix::Pimblet {

namespace {

constexpr const char* kOrganisation = "Zel";
constexpr const char* kLibraryApplication = "Software Token\\Library";
constexpr const char* kDesktopApplication = "Software Token\\Desktop";
constexpr const char* kInstallDirKey = "InstallDir";

// The value of one machine store, or a null text when it cannot be read or may not be
// trusted to choose code.
QString installDirOf(const char* application) {
    namespace P = ZEL::Platform;
    const std::shared_ptr<const P::SettingsLocator> locator = P::settingsLocator();
    const QString file = locator->filePath(P::SettingsScope::Machine, QLatin1String(kOrganisation),
                                           QLatin1String(application));
    // Both tests come before the open, so no value is taken from a store that fails them.
    if (!QFileInfo::exists(file) || !P::isOwnerSafe(file)) return {};
    const std::shared_ptr<QSettings> store =
        locator->open(P::SettingsScope::Machine, QLatin1String(kOrganisation), QLatin1String(application));
    const QVariant value = store->value(QLatin1String(kInstallDirKey));
    if (!value.isValid()) return {};
    QString text = value.toString();
    // Taken up to its first NUL, as a registry string is.
    if (const qsizetype nul = text.indexOf(QChar(u'\0')); nul >= 0) text.truncate(nul);
    // Null means "not read" to readInstallDirs, so a value that is present but empty is returned
    // as empty, not null.
    return text.isNull() ? QString(QLatin1String("")) : text;
}

}  // namespace

InstallDirs readInstallDirs() {
    const QString library = installDirOf(kLibraryApplication);
    if (library.isNull()) return {};
    // The desktop value takes no part in the path, yet without it the library value is dropped
    // too.
    const QString desktop = installDirOf(kDesktopApplication);
    if (desktop.isNull()) return {};
    return {library, desktop};
}

QString dialogLibraryPath() {
    const InstallDirs dirs = readInstallDirs();
    const QString fileName = QLatin1String(kDialogLibraryFile);
    // "/opt/zel/" gives "/opt/zel//liborwella.so", cleaned to a single slash; an empty or relative
    // value such as "lib" goes to the fallback.
    if (!dirs.library.isEmpty() && QDir::isAbsolutePath(dirs.library)) {
        return QDir::cleanPath(dirs.library + QLatin1Char('/') + fileName);
    }
    // Joined without a separator, so the folder text has to end with one.
    return ZEL::Platform::installFolders()->libraryFolder() + fileName;
}

std::unique_ptr<DialogLibrary> DialogLibrary::load(const QString& path) {
    // Checked before loading, since loading a shared library can already run its code.
    if (!QDir::isAbsolutePath(path) || !ZEL::Platform::isOwnerSafe(path)) return nullptr;
    std::shared_ptr<ZEL::Platform::LoadedLibrary> library = ZEL::Platform::libraryLoader()->load(path, nullptr);
    if (!library) return nullptr;
    return std::unique_ptr<DialogLibrary>(new DialogLibrary(std::move(library)));
}

DialogLibrary::DialogLibrary(std::shared_ptr<ZEL::Platform::LoadedLibrary> library) : m_library(std::move(library)) {}

ContextExport DialogLibrary::contextExport(const char* name) const {
    // The cast is unchecked: the name must be that of an export taking the block and returning
    // int.
    return reinterpret_cast<ContextExport>(m_library->resolve(name));
}

CloseExport DialogLibrary::closeExport() const {
    return reinterpret_cast<CloseExport>(m_library->resolve(kCloseExport));
}

}  // namespace ZEL::Tavolix::Pimblet
