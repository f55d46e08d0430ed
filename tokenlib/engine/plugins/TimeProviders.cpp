/*
 * Decides which clock tokencodes use and loads the clocks that plug-ins offer. The loader reads
 * the time-provider registry once, in its constructor, and keeps each created provider under its
 * registered GUID. Later calls only change two selections, one from the token and one from the
 * API, and provider() resolves them anew each time it is asked. The loader and the system clock
 * are shared through weak pointers, so they are made again if needed after the last holder has
 * gone.
 */
#include "engine/plugins/TimeProviders.h"

#include "engine/plugins/PluginRegistry.h"
#include "engine/policy/SettingsStores.h"
#include "platform/SharedLibrary.h"
#include "plugin/PluginExports.h"
#include "plugin/ZtpQString.h"

#include <ZelLogger/Logger.h>

#include <QDateTime>

#include <cstring>
#include <mutex>

namespace ZEL::Tavolix {
namespace {

constexpr const char* kOpeningTag = "<TimeProviderID>";
constexpr const char* kClosingTag = "</TimeProviderID>";

void logDebug(const QString& message) {
    ZelLogger::Logger::logDebug(std::string(kLibraryCategory), message.toUtf8().toStdString());
}

// Both process-wide objects live while someone holds them; the lock guards only their making.
std::mutex& sharedObjectsMutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace

// The result is an unsigned 32-bit count, which reaches 4294967295 in February 2106.
int SystemTimeProvider::currentTime(std::uint32_t* seconds) {
    *seconds = static_cast<std::uint32_t>(QDateTime::currentDateTime().toSecsSinceEpoch());
    return 0;
}

// The caller's buffer must hold 39 bytes: 38 characters of GUID text with braces, and the
// terminating zero.
int SystemTimeProvider::id(char* text) {
    std::memcpy(text, kSystemTimeProviderId, std::strlen(kSystemTimeProviderId) + 1);
    return 0;
}

std::shared_ptr<SystemTimeProvider> SystemTimeProvider::shared() {
    static std::weak_ptr<SystemTimeProvider> current;
    std::lock_guard<std::mutex> lock(sharedObjectsMutex());
    auto provider = current.lock();
    if (!provider) {
        provider = std::make_shared<SystemTimeProvider>();
        current = provider;
    }
    return provider;
}

std::shared_ptr<TimeProviderLoader> TimeProviderLoader::instance() {
    static std::weak_ptr<TimeProviderLoader> current;
    {
        std::lock_guard<std::mutex> lock(sharedObjectsMutex());
        if (auto loader = current.lock()) return loader;
    }
    // Made without the lock, because the constructor calls SystemTimeProvider::shared(), which
    // takes the same non-recursive mutex and would deadlock. Two threads may therefore both build
    // a loader; the second to get the lock again drops its own and returns the first one's.
    auto loader = std::shared_ptr<TimeProviderLoader>(new TimeProviderLoader());
    std::lock_guard<std::mutex> lock(sharedObjectsMutex());
    if (auto raced = current.lock()) return raced;  // another thread made it meanwhile
    current = loader;
    return loader;
}

TimeProviderLoader::TimeProviderLoader() : m_system(SystemTimeProvider::shared()) {
    PluginRegistry registry(nullptr, kPluginRegistryTimeProviders);
    registry.read();
    // The pointer returned by entries() is a temporary; the list outlives it because the local
    // registry holds it too, so the registry must stay in scope for the loop.
    for (const auto& entry : *registry.entries()) loadTimeProviderLibrary(entry->guid, entry->path);
}

TimeProviderLoader::~TimeProviderLoader() = default;

void TimeProviderLoader::loadTimeProviderLibrary(const QUuid& guid, const QString& path) {
    QString error;
    auto library = ZEL::Platform::libraryLoader()->load(path, &error);
    if (!library) {
        logDebug(QStringLiteral("Time Provider failed to load : ") + path);
        return;
    }
    logDebug(QStringLiteral("Time Provider loaded successfully: ") + path);
    auto create = reinterpret_cast<CreateTimeProviderFn>(library->resolve(kCreateTimeProviderExport));
    auto release = reinterpret_cast<ReleaseTimeProviderFn>(library->resolve(kReleaseTimeProviderExport));
    // A library lacking either export is passed over without an error, and the remaining entries
    // are still tried.
    if (create == nullptr || release == nullptr) return;
    // The plug-in's own release function is the deleter, so the provider goes back to the library
    // that made it. A later entry with the same GUID replaces the earlier one.
    if (ITimeProvider* provider = create()) m_providers.insert(guid, std::shared_ptr<ITimeProvider>(provider, release));
    // The library stays loaded: the providers' code lives in it.
}

// A selection whose GUID has no loaded provider falls through to the next choice instead of
// failing. The returned pointer belongs to the loader and must not be used after the last holder
// lets it go.
ITimeProvider* TimeProviderLoader::provider() {
    std::shared_ptr<ITimeProvider> found;
    if (!m_tokenSelected.isNull()) found = m_providers.value(m_tokenSelected);
    if (!found && !m_apiSelected.isNull()) found = m_providers.value(m_apiSelected);
    return found ? found.get() : m_system.get();
}

void TimeProviderLoader::setTokenProvider(const ZelTokenData* token) {
    // Cleared first, so a null token or one without the tags does not inherit the previous token's
    // choice.
    m_tokenSelected = QUuid();
    if (token == nullptr) return;
    const QString attributes = ztpToQString(token->extendedAttributes());
    const qsizetype open = attributes.indexOf(QLatin1String(kOpeningTag));
    const qsizetype close = attributes.indexOf(QLatin1String(kClosingTag));
    if (open < 0 || close < 0) return;
    const qsizetype start = open + static_cast<qsizetype>(std::strlen(kOpeningTag));
    // With the 16-character opening tag at 10, start is 26; a 38-character GUID puts the closing
    // tag at 64, and mid(26, 38) takes exactly the GUID. A closing tag that comes first leaves the
    // selection null.
    if (close >= start) m_tokenSelected = QUuid::fromString(attributes.mid(start, close - start));
    logDebug(QStringLiteral("Time Provider set via token metadata to: ") + m_tokenSelected.toString());
}

// A null id withdraws the API's choice; a token's choice still goes before it.
void TimeProviderLoader::setApiProvider(const QUuid& id) { m_apiSelected = id; }

bool timeFromProvider(ITimeProvider* provider, std::uint32_t* seconds) {
    // Starts at 0 so that a provider which reports success without writing a time counts as
    // failed. The caller's variable is written only on success.
    std::uint32_t value = 0;
    if (provider == nullptr || provider->currentTime(&value) != 0 || value == 0) return false;
    *seconds = value;
    return true;
}

}  // namespace ZEL::Tavolix
