#include "PluginRegistry.h"

#include "platform/SettingsLocator.h"
#include "platform/SharedLibrary.h"
#include "platform/TrustedFile.h"
#include "plugin/PluginExports.h"

#include <QFileInfo>
#include <QSettings>

#include <cstdlib>

namespace ZEL::Registrar {

namespace {

using namespace ZEL::Tavolix;

constexpr const char* kOrganisation = "Zel";
constexpr const char* kLibraryApplication = "Software Token\\Library";
constexpr const char* kPathKey = "path";

std::shared_ptr<QSettings> machineLibrarySettings() {
    return Platform::settingsLocator()->open(Platform::SettingsScope::Machine, QLatin1String(kOrganisation),
                                             QLatin1String(kLibraryApplication));
}

// The C run time's pair, handed to the plug-in for the strings it gives back.
void* runtimeAllocate(std::size_t size) { return std::malloc(size); }
void runtimeRelease(void* block) { std::free(block); }

// The text of a plug-in's counted string, up to its first NUL.
QString textUpToNul(const ZtpString<char>& text) {
    if (text.data() == nullptr) return {};
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(qstrnlen(text.data(), text.length())));
}

// The real path of a plug-in file that passes the platform's check of files that choose code
// (it and every folder on its path belong to root or the caller, and no one else may write
// them); empty otherwise. The real path is what is registered: a link, or a folder another user
// could change, would let that user choose what the engine loads later.
QString trustedPath(const QString& path) {
    const std::unique_ptr<Platform::TrustedFile> file = Platform::TrustedFile::open(QFileInfo(path).absoluteFilePath());
    return file ? file->resolvedPath() : QString();
}

}  // namespace

PluginRegistry::PluginRegistry(QObject* parent, int kind)
    : QObject(parent),
      m_kind(kind),
      m_groups{{kTokenProviderPlugins, QStringLiteral("Plugins")}, {kTimeProviders, QStringLiteral("TimeProviders")}} {}

bool PluginRegistry::readIdentifier(const QString& path, QUuid& identifier, QString* resolvedPath) const {
    identifier = QUuid();
    const QString resolved = trustedPath(path);
    if (resolved.isEmpty()) return false;
    const bool read = m_kind == kTokenProviderPlugins ? readPluginIdentifier(resolved, identifier)
                                                      : readTimeProviderIdentifier(resolved, identifier);
    if (resolvedPath != nullptr) *resolvedPath = resolved;
    return read && !identifier.isNull();
}

bool PluginRegistry::readPluginIdentifier(const QString& absolutePath, QUuid& identifier) const {
    const std::shared_ptr<Platform::LoadedLibrary> library = Platform::libraryLoader()->load(absolutePath, nullptr);
    if (!library) return false;
    auto installAllocator = reinterpret_cast<ZtpSetAllocatorFn>(library->resolve(kZtpSetAllocatorExport));
    if (installAllocator == nullptr) return false;
    static_cast<void>(installAllocator(&runtimeAllocate, &runtimeRelease));  // its answer means nothing
    auto getInformation = reinterpret_cast<ZtpGetDllInfoFn>(library->resolve(kZtpGetDllInfoExport));
    auto releaseInformation = reinterpret_cast<ZtpReleaseDllInfoFn>(library->resolve(kZtpReleaseDllInfoExport));
    if (getInformation == nullptr || releaseInformation == nullptr) return false;
    DllInfo* info = getInformation(nullptr);
    if (info == nullptr) return false;
    if (info->guid().length() != 0) identifier = QUuid::fromString(textUpToNul(info->guid()));
    releaseInformation(info);
    return true;
}

bool PluginRegistry::readTimeProviderIdentifier(const QString& absolutePath, QUuid& identifier) const {
    const std::shared_ptr<Platform::LoadedLibrary> library = Platform::libraryLoader()->load(absolutePath, nullptr);
    if (!library) return false;
    auto create = reinterpret_cast<CreateTimeProviderFn>(library->resolve(kCreateTimeProviderExport));
    auto release = reinterpret_cast<ReleaseTimeProviderFn>(library->resolve(kReleaseTimeProviderExport));
    if (create == nullptr || release == nullptr) return false;
    if (ITimeProvider* provider = create(); provider != nullptr) {
        char text[kTimeProviderIdSize] = {};
        if (provider->id(text) == 0) {
            text[kTimeProviderIdSize - 1] = '\0';  // whatever the provider wrote, one terminated text
            identifier = QUuid::fromString(QLatin1String(text));
        }
        release(provider);
    }
    return true;
}

bool PluginRegistry::registerFile(const QString& path) {
    if (path.isNull()) return false;
    QUuid identifier;
    QString resolved;
    if (!readIdentifier(path, identifier, &resolved)) return false;
    const std::shared_ptr<QSettings> settings = machineLibrarySettings();
    settings->beginGroup(m_groups.value(m_kind));
    settings->beginGroup(identifier.toString(QUuid::WithBraces));
    settings->setValue(QLatin1String(kPathKey), resolved);
    settings->endGroup();
    settings->endGroup();
    settings->sync();
    if (settings->status() != QSettings::NoError) return false;
    emit Changed();
    return true;
}

bool PluginRegistry::removeFile(const QString& path) {
    if (path.isNull()) return false;
    QUuid identifier;
    if (!readIdentifier(path, identifier)) return false;
    const std::shared_ptr<QSettings> settings = machineLibrarySettings();
    settings->beginGroup(m_groups.value(m_kind));
    settings->remove(identifier.toString(QUuid::WithBraces));
    settings->endGroup();
    settings->sync();
    if (settings->status() != QSettings::NoError) return false;
    emit Changed();
    return true;
}

}  // namespace ZEL::Registrar
