#include "engine/plugins/ZtpClientEngine.h"

#include "engine/plugins/LoadableFile.h"
#include "engine/plugins/TimeProviders.h"
#include "engine/policy/AllowedSites.h"
#include "engine/runtime/CallbackMutex.h"
#include "engine/runtime/DeviceWait.h"
#include "engine/tokens/EncryptorException.h"
#include "engine/tokens/ExtendedAttributes.h"
#include "engine/tokens/SeedTransport.h"
#include "engine/tokens/StandardOtp.h"
#include "engine/tokens/Token.h"
#include "engine/tokens/TokenLabel.h"
#include "plugin/PluginExports.h"
#include "plugin/ZtpQString.h"
#include "ZEL/Scoped.h"

#include <QFileInfo>
#include <QMutexLocker>

#include <algorithm>
#include <optional>

namespace ZEL::Tavolix {
namespace {

// A code of a standard HOTP token moves its counter on in the store, and the store's own write
// raises no notice: the listed token is read again from the provider, so that what this engine
// lists shows the counter of the next code. The listing's token is replaced, not changed, so a
// caller that still holds the one before reads it whole. The system's own tokens keep no
// counter in their attributes and are left as they are.
void relistCountedToken(IZelTokenProvider& provider, QMap<QString, std::shared_ptr<TokenAttributes>>& tokens,
                        const QString& serial) {
    const std::shared_ptr<TokenAttributes> listed = tokens.value(serial);
    if (!listed) return;
    const std::optional<StandardOtpParameters> standard =
        readStandardOtpElement(ztpToQString(listed->extendedAttributes()));
    if (!standard || standard->kind != StandardOtpKind::Hotp) return;
    for (ZelTokenData* data = provider.first(); data != nullptr; data = provider.next()) {
        if (ztpToQString(data->serialNumber()) != serial) continue;
        tokens.insert(serial, TokenAttributes::fromTokenData(*data));
        return;
    }
}

// The login bracket around provider operations: a refused login aborts the operation before
// any other provider call; a granted one is always closed again, whatever the operation did.
class ScopedLogin {
public:
    explicit ScopedLogin(std::shared_ptr<IZelTokenProvider> provider) : m_provider(std::move(provider)) {
        if (m_provider->login() != kZtpSuccess) {
            throw ClientEngineException(kEngineLoginRequired, QString::fromLatin1(kEngineLoginRequiredText));
        }
        m_loggedIn = true;
    }
    ~ScopedLogin() {
        if (m_loggedIn) m_provider->logout();
    }
    ScopedLogin(const ScopedLogin&) = delete;
    ScopedLogin& operator=(const ScopedLogin&) = delete;

private:
    std::shared_ptr<IZelTokenProvider> m_provider;
    bool m_loggedIn = false;
};

// A login kept for the life of the hold, counted so that the engine's own requests know of it.
class HeldLogin final : public LoginHold {
public:
    HeldLogin(std::shared_ptr<IZelTokenProvider> provider, std::shared_ptr<std::atomic<int>> holds)
        : m_login(std::move(provider)), m_holds(std::move(holds)) {
        ++*m_holds;
    }
    ~HeldLogin() override { --*m_holds; }
    HeldLogin(const HeldLogin&) = delete;
    HeldLogin& operator=(const HeldLogin&) = delete;

private:
    ScopedLogin m_login;
    std::shared_ptr<std::atomic<int>> m_holds;
};

[[noreturn]] void fail(int code, const char* text) { throw ClientEngineException(code, QString::fromLatin1(text)); }

}  // namespace

// ---- SignalAggregator ----

std::shared_ptr<SignalAggregator> SignalAggregator::instance() {
    static std::shared_ptr<SignalAggregator> aggregator = std::make_shared<SignalAggregator>();
    return aggregator;
}

void SignalAggregator::add(ZtpClientEngine* engine) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_engines.append(engine);
}

void SignalAggregator::remove(ZtpClientEngine* engine) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_engines.removeAll(engine);
}

int SignalAggregator::count() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return static_cast<int>(m_engines.size());
}

// Engines are made and dropped on the callers' threads while notifications arrive on the
// plug-ins' threads, so the list is guarded; the lock is held while the signals run, so no
// engine can go away under them. The receivers may make engines on this same thread
// (a reload that finds a new device), hence a recursive lock and a copy to walk.
void SignalAggregator::notifyOthers(ZtpClientEngine* source) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const QList<ZtpClientEngine*> engines = m_engines;
    const QUuid plugin = source->pluginId();
    for (ZtpClientEngine* engine : engines) {
        if (engine == source || !m_engines.contains(engine)) continue;
        if (engine->pluginId() == plugin) engine->emitDeviceRefresh();
    }
}

// ---- ZtpClientEngine ----

ZtpClientEngine::ZtpClientEngine(std::shared_ptr<PluginDeviceInfo> device, const QString& libraryPath,
                                 const QUuid& pluginGuid, int pluginVersion)
    : m_timeProviders(TimeProviderLoader::instance()), m_device(std::move(device)) {
    // The callback reaches this engine only once it is whole: a notification that arrives
    // while the provider is being made goes to another engine of the device, or is refused.
    auto aggregator = SignalAggregator::instance();
    if (m_device) m_callback = &EngineCallback::of(pluginGuid, QString::fromUtf8(m_device->deviceId().data()));
    bindProvider(libraryPath, pluginVersion);  // a throw drops the loader reference with the members
    std::lock_guard<CallbackMutex> notices(pluginCallbackMutex());
    aggregator->add(this);
    m_pluginGuid = pluginGuid;
    if (m_callback) m_callback->attach(this);
}

ZtpClientEngine::~ZtpClientEngine() {
    {
        // A notice being handled for this engine ends first; later ones no longer find it.
        std::lock_guard<CallbackMutex> notices(pluginCallbackMutex());
        SignalAggregator::instance()->remove(this);
        if (m_callback) m_callback->detach(this);
    }
    // The provider closes and goes back to its plug-in before the time-provider loader it was
    // given can go.
    if (m_provider && m_bound) m_provider->close();
    m_tokens.clear();
    m_device.reset();
    m_provider.reset();
    m_library.reset();
    m_timeProviders.reset();
}

void ZtpClientEngine::bindProvider(const QString& path, int version) {
    if (m_bound) return;
    if (!isLoadableFile(path)) fail(kEngineGeneral, kEnginePluginMissingText);

    QString error;
    m_library = ZEL::Platform::libraryLoader()->load(path, &error);
    void* create = m_library ? m_library->resolve(kZtpCreateProviderExport) : nullptr;
    auto release = m_library ? reinterpret_cast<ZtpReleaseProviderFn>(m_library->resolve(kZtpReleaseProviderExport))
                             : nullptr;
    if (create == nullptr || release == nullptr) {
        m_bound = false;
        fail(kEngineGeneral, kEngineCorruptPluginText);
    }

    const ZtpText deviceId = m_device->deviceId();
    const char* idText = deviceId.data() != nullptr ? deviceId.data() : "";
    IZelTokenProvider* provider = nullptr;
    if (version < kZtpCurrentVersion) {
        provider = reinterpret_cast<ZtpCreateProviderV1Fn>(create)(idText, nullptr);
    } else {
        provider = reinterpret_cast<ZtpCreateProviderFn>(create)(idText, m_callback, m_timeProviders.get());
    }
    if (provider == nullptr) fail(kEngineGeneral, kEngineErrorLoadingText);
    m_provider = std::shared_ptr<IZelTokenProvider>(provider, release);

    if (m_provider->open(kZtpOpenReadWrite) == kZtpSuccess) {
        m_writable = true;
    } else {
        const int result = m_provider->open(kZtpOpenReadOnly);
        if (result == kZtpStoreDamaged) throw DeviceOpenException(result, QString::fromLatin1(kEngineErrorOpeningText));
        if (result != kZtpSuccess) fail(result, kEngineErrorOpeningText);
        m_writable = false;
    }
    m_bound = true;
    refreshTokens();
}

void ZtpClientEngine::checkState() const {
    if (!m_provider || !m_bound) fail(kEngineGeneral, kEngineStateErrorText);
}

void ZtpClientEngine::checkWritable() const {
    if (!m_writable) fail(kEngineReadOnly, kEngineReadOnlyText);
}

QString ZtpClientEngine::lastProviderText() const {
    ZtpLastError error;
    m_provider->lastErrorText(&error);
    return ztpToQString(error.text, static_cast<int>(kProviderErrorTextBytes));
}

void ZtpClientEngine::checkProviderResult(int result) const {
    if (result == kZtpSuccess) return;
    if (!m_provider) throw ClientEngineException(result, QString::fromLatin1(kEngineGeneralProviderText));
    throw ClientEngineException(result, lastProviderText());
}

std::unique_ptr<LoginHold> ZtpClientEngine::holdLogin() {
    checkState();
    return std::make_unique<HeldLogin>(m_provider, m_loginHolds);
}

QString ZtpClientEngine::tokenCode(bool next) {
    checkState();
    std::optional<ScopedLogin> login;
    if (m_loginHolds->load() == 0) login.emplace(m_provider);
    const ZtpBytes pin;
    ZtpBytes code;
    int result = kZtpSuccess;
    const QString requested = ztpToQString(m_selectedSerial);
    if (next && waitsForNextCode()) {
        // The wait lets go of the caller's locks: other calls may select another token of this
        // engine meanwhile, so the request works on copies and the answer is kept once the
        // locks are back. The provider stays alive by the copy and keeps its own lock.
        const std::shared_ptr<IZelTokenProvider> provider = m_provider;
        const ZtpBytes serial = m_selectedSerial;
        int seconds = m_secondsRemaining;
        {
            DeviceWaitScope wait;
            result = provider->getTokenCode(serial, pin, &seconds, &code, next);
        }
        m_secondsRemaining = seconds;
    } else {
        result = m_provider->getTokenCode(m_selectedSerial, pin, &m_secondsRemaining, &code, next);
    }
    checkProviderResult(result);
    relistCountedToken(*m_provider, m_tokens, requested);
    return ztpToQString(code, static_cast<int>(kTokenCodeBytes));
}

// A device that gives one code per request (the next-tokencode mode) answers a next-code
// request only when its next interval begins.
bool ZtpClientEngine::waitsForNextCode() const { return m_device && !m_device->deviceFlag1(); }

std::shared_ptr<QStringList> ZtpClientEngine::tokenSerials() {
    return std::make_shared<QStringList>(m_tokens.keys());  // a QMap's keys come in ascending order
}

void ZtpClientEngine::selectToken(const QString& serial) {
    checkState();
    m_selectedSerial = m_tokens.contains(serial) ? ZtpBytes::fromQString(serial) : ZtpBytes();
}

std::shared_ptr<TokenAttributes> ZtpClientEngine::tokenAttributes(const QString& serial) {
    checkState();
    return m_tokens.value(serial);
}

bool ZtpClientEngine::activate() {
    checkState();
    return m_provider->activate() == kZtpSuccess;
}

bool ZtpClientEngine::login() {
    checkState();
    return m_provider->login() == kZtpSuccess;
}

void ZtpClientEngine::changeDeviceProtection() {
    checkWritable();
    checkState();
    checkProviderResult(m_provider->changeDeviceProtection());
}

void ZtpClientEngine::refreshTokens() {
    checkState();
    m_tokens.clear();
    // The sites of every token are gathered and written once: the settings file is rewritten
    // at most once per reading of the list, however many tokens it holds.
    QStringList sites;
    for (ZelTokenData* data = m_provider->first(); data != nullptr; data = m_provider->next()) {
        std::shared_ptr<TokenAttributes> attributes = TokenAttributes::fromTokenData(*data);
        sites += allowedSitesOf(attributes);
        m_tokens.insert(ztpToQString(attributes->serialNumber()), attributes);
    }
    addAllowedSites(sites);
}

void ZtpClientEngine::seedEncipher(Token& token, const ZtpBytes& key) {
    try {
        ZtpBytes seed = token.seed();
        const ZtpBytes cipher = encryptSeedForTransport(key, seed);
        seed.wipe();
        token.setSeed(cipher);
    } catch (const std::exception&) {
        fail(kEngineGeneral, kEngineRsaFailedText);
    }
}

void ZtpClientEngine::addToken(Token& token) { addTokens({&token}); }

void ZtpClientEngine::addTokens(const QList<Token*>& tokens) {
    checkWritable();
    checkState();
    ZtpBytes key;
    if (m_provider->seedTransportKey(&key) == kZtpSuccess) {
        // Every seed is enciphered before the provider sees any token.
        for (Token* token : tokens) seedEncipher(*token, key);
    }
    try {
        ScopedLogin login(m_provider);
        for (Token* token : tokens) checkProviderResult(m_provider->addToken(token));
    } catch (...) {
        // The list shows what the device holds now, so the caller can take back what went in.
        try {
            refreshTokens();
        } catch (const std::exception&) {}
        throw;
    }
    refreshTokens();
}

void ZtpClientEngine::deleteToken(const QString& serial) {
    checkWritable();
    checkState();
    {
        ScopedLogin login(m_provider);
        checkProviderResult(m_provider->deleteToken(ZtpBytes::fromQString(serial)));
    }
    // A row the list never showed (one its store refused) allowed no site.
    if (m_tokens.contains(serial)) {
        for (const QString& domain : allowedSitesOf(m_tokens.value(serial))) removeAllowedSite(domain);
    }
    refreshTokens();
}

void ZtpClientEngine::setTokenLabel(const QString& label) {
    checkWritable();
    checkState();
    if (m_provider->login() != kZtpSuccess) throw ClientEngineException(kEngineGeneral, lastProviderText());
    // Logged in from here: every way out logs out again.
    const ZEL::ScopeExit logout([provider = m_provider.get()] { provider->logout(); });
    if (!m_tokens.contains(ztpToQString(m_selectedSerial))) {
        throw ClientEngineException(kEngineGeneral, lastProviderText());
    }
    const QByteArray bytes = tokenLabelBytes(label);
    const ZtpBytes labelBytes(reinterpret_cast<const unsigned char*>(bytes.constData()),
                              static_cast<unsigned>(bytes.size()));
    checkProviderResult(m_provider->setTokenLabel(m_selectedSerial, labelBytes));
}

std::shared_ptr<DeviceInfo> ZtpClientEngine::deviceInfo() {
    checkState();
    return m_device;
}

void* ZtpClientEngine::providerContext() {
    checkWritable();
    checkState();
    ScopedLogin login(m_provider);
    return m_provider->context();
}

// The domains the token's site attributes name, or "*" for a token without any site text.
QStringList ZtpClientEngine::allowedSitesOf(const std::shared_ptr<TokenAttributes>& attributes) {
    QStringList domains;
    bool anySiteText = false;
    for (const char* tag : kSiteAttributes) {
        const QString text = extendedAttributeOf(attributes, QString::fromLatin1(tag));
        if (text.isEmpty()) continue;
        anySiteText = true;
        const QString domain = allowedSiteDomain(text);
        if (!domain.isEmpty()) domains.append(domain);
    }
    if (!anySiteText) domains.append(QString::fromLatin1(kAnySite));
    return domains;
}

bool ZtpClientEngine::onProviderCallback(const int* code) {
    std::lock_guard<CallbackMutex> lock(pluginCallbackMutex());
    if (code == nullptr || *code != ZEL::kZtpNotifyTokensChanged) return false;
    // Nothing may escape into the notifying plug-in: a list that cannot be read whole keeps
    // the tokens read so far, and the devices are still told.
    try {
        refreshTokens();
    } catch (const std::exception&) {
    }
    emitDeviceRefresh();
    SignalAggregator::instance()->notifyOthers(this);
    return true;
}

void ZtpClientEngine::emitDeviceRefresh() {
    if (m_device) emit CallbackSignal(m_device->deviceGuid());
}

}  // namespace ZEL::Tavolix
