#pragma once

// The client engine of one token device: it binds the plug-in that serves the device,
// creates and opens that plug-in's provider, keeps a copy of the device's token list, and
// turns each request into provider calls inside the login bracket, reporting failures as
// ClientEngineException. Provider notifications arrive on the plug-in's thread and leave as
// CallbackSignal, for this device and for the other devices of the same plug-in.

#include "engine/plugins/ClientEngine.h"
#include "engine/plugins/EngineCallback.h"
#include "engine/plugins/PluginDeviceInfo.h"
#include "engine/tokens/TokenAttributes.h"
#include "platform/SharedLibrary.h"
#include "plugin/Iterator.h"
#include "plugin/TokenProvider.h"

#include <QMap>
#include <QObject>

#include <atomic>
#include <memory>
#include <mutex>

namespace ZEL::Tavolix {

class TimeProviderLoader;

// A provider text or code is cut to these many bytes (a label's cut is in TokenLabel.h).
inline constexpr std::uint32_t kProviderErrorTextBytes = 256;
inline constexpr std::uint32_t kTokenCodeBytes = 32;

// The extended attributes whose sites the browser control must allow.
inline constexpr const char* kSiteAttributes[] = {"TOOLBAR_SITEURL1", "TOOLBAR_SITEURL2", "TOOLBAR_SITEURL3"};

class ZtpClientEngine : public QObject, public IClientEngine {
    Q_OBJECT
public:
    // Throws ClientEngineException when the plug-in is missing or broken, or its provider
    // cannot be made or opened; an engine exists bound or not at all.
    ZtpClientEngine(std::shared_ptr<PluginDeviceInfo> device, const QString& libraryPath, const QUuid& pluginGuid,
                    int pluginVersion);
    ~ZtpClientEngine() override;
    ZtpClientEngine(const ZtpClientEngine&) = delete;
    ZtpClientEngine& operator=(const ZtpClientEngine&) = delete;

    QString tokenCode(bool next) override;
    std::unique_ptr<LoginHold> holdLogin() override;
    int secondsRemaining() override { return m_secondsRemaining; }
    std::shared_ptr<QStringList> tokenSerials() override;
    void selectToken(const QString& serial) override;
    void changeDeviceProtection() override;
    void refreshTokens() override;
    bool activate() override;
    bool login() override;
    std::shared_ptr<TokenAttributes> tokenAttributes(const QString& serial) override;
    void addToken(Token& token) override;
    // One login for the batch; the list (and the allowed sites) is reread once, at the end or
    // after the first failure.
    void addTokens(const QList<Token*>& tokens) override;
    void deleteToken(const QString& serial) override;
    void setTokenLabel(const QString& label) override;
    std::shared_ptr<DeviceInfo> deviceInfo() override;
    QUuid pluginId() override { return m_pluginGuid; }
    void* providerContext() override;

    bool isWritable() const { return m_writable; }

    // What a notice of this engine's device does, under the notification lock: code 1
    // rereads the list and signals this device and every other device of the same plug-in;
    // anything else is refused.
    bool onProviderCallback(const int* code);

    // Emits CallbackSignal with this engine's device GUID.
    void emitDeviceRefresh();

signals:
    void CallbackSignal(QUuid device);

private:
    void bindProvider(const QString& path, int version);
    void checkState() const;
    void checkWritable() const;
    void checkProviderResult(int result) const;
    bool waitsForNextCode() const;
    QString lastProviderText() const;
    void seedEncipher(Token& token, const ZtpBytes& key);
    static QStringList allowedSitesOf(const std::shared_ptr<TokenAttributes>& attributes);

    std::shared_ptr<IZelTokenProvider> m_provider;
    std::shared_ptr<TimeProviderLoader> m_timeProviders;
    std::shared_ptr<ZEL::Platform::LoadedLibrary> m_library;
    bool m_bound = false;
    EngineCallback* m_callback = nullptr;  // attached once the engine is whole
    std::shared_ptr<PluginDeviceInfo> m_device;
    ZtpBytes m_selectedSerial;
    QMap<QString, std::shared_ptr<TokenAttributes>> m_tokens;
    int m_secondsRemaining = -1;
    bool m_writable = false;
    QUuid m_pluginGuid;
    // Holds that keep the provider logged in: a code request made meanwhile logs in no further.
    std::shared_ptr<std::atomic<int>> m_loginHolds = std::make_shared<std::atomic<int>>(0);
};

// Every live client engine of the process, so a notification from one device can refresh
// the other devices of its plug-in.
class SignalAggregator {
public:
    static std::shared_ptr<SignalAggregator> instance();

    void add(ZtpClientEngine* engine);
    void remove(ZtpClientEngine* engine);
    // Emits the CallbackSignal of every other engine of the same plug-in.
    void notifyOthers(ZtpClientEngine* source);
    int count();

private:
    std::recursive_mutex m_mutex;
    QList<ZtpClientEngine*> m_engines;
};

}  // namespace ZEL::Tavolix
