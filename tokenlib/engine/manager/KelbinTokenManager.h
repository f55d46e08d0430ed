#pragma once

// The token manager of one public API session: the tokens of every device as one list, the
// session's selection and last error, passcodes for the selected token, adding, importing,
// relabelling and deleting tokens, the devices' activation and protection, and the relay of
// change notices to the session's refresh callback.

#include "engine/codes/Passcode.h"
#include "engine/manager/PluginAggTokenDatabase.h"
#include "engine/manager/TokenManager.h"

#include <QMap>
#include <QUuid>

#include <functional>
#include <memory>

namespace ZEL::Tavolix {

class TimeProviderLoader;

class KelbinTokenManager : public TokenManager {
    Q_OBJECT
public:
    // Loads the plug-ins (through its database); the token list stays unloaded until
    // loadTokens or refresh.
    explicit KelbinTokenManager(QObject* parent = nullptr);
    ~KelbinTokenManager() override;

    // Reloads the list and selects the DefaultToken serial: 0, or 32 when a store found its own
    // file damaged (the list then holds the other devices' tokens). A device that cannot be
    // opened is skipped.
    [[nodiscard]] int loadTokens() override;
    // An empty serial keeps a listed selection, else moves to the lowest serial (or none).
    // A serial that is not listed: 16. Writes the selection as DefaultToken.
    [[nodiscard]] int selectToken(const QString& serial) override;
    // 0, 1 (no engine), 20 (no selection) or 32 (the engine failed).
    [[nodiscard]] int setTokenLabel(const QString& label) override;
    std::shared_ptr<TokenDatabase> tokenDatabase() override { return m_database; }
    // Reloads plug-ins, devices and the list: 1 when no list could be had, else 0.
    [[nodiscard]] int refresh() override;
    bool hasToken(const QString& serial) override;
    int forgetToken(const QString& serial) override;
    void rememberToken(const QString& serial, std::shared_ptr<Token> token) override;

    // The cached list, rebuilt when there is none or the cache is not accepted.
    std::shared_ptr<TokenList> tokenList(bool useCache);
    // `kind` is one of the request kinds of engine/codes/TokenCalculators.h. Null on failure,
    // with the last error set (1, 12 or 32).
    std::shared_ptr<Passcode> computePasscode(const QString& pin, int kind);
    // Adds every token, in ascending serial order, to the device, or none: a serial already
    // listed refuses the whole map (44) before anything is stored, and a failure part-way takes
    // back what went in, so a failed import leaves every device as it was. The last token
    // becomes the selection. 0, 1 (unknown device, a null token) or the database's code.
    [[nodiscard]] int importTokens(const QMap<QString, std::shared_ptr<Token>>& tokens, const QUuid& device);
    // Deletes the listed token with this serial (selecting it, then the caller's selection
    // again); a serial no device lists (a row its store refused, which no list shows) is
    // deleted from the device that holds it, so its owner can remove it. 0, 16 (no device
    // holds it) or the database's code.
    [[nodiscard]] int deleteToken(const QString& serial);
    // 0, 1 (reload failed) or 20 (the selection is gone and moved to the first token).
    [[nodiscard]] int refreshTokens();

    std::shared_ptr<DeviceInfo> selectedTokenDevice();
    bool activateDevice(const QUuid& device);
    [[nodiscard]] int changeDeviceProtection(const QUuid& device);
    void* deviceEngine(const QUuid& device);
    std::shared_ptr<PluginAggTokenDatabase> database() const { return m_database; }

    void setRefreshCallback(std::function<void()> callback) { m_refreshCallback = std::move(callback); }
    // Runs the refresh callback when one is set.
    bool invokeRefreshCallback();

public slots:
    void HandleRefresh();

private:
    std::function<void()> m_refreshCallback;
    std::shared_ptr<PluginAggTokenDatabase> m_database;
    std::shared_ptr<TokenList> m_tokens;
    std::shared_ptr<TimeProviderLoader> m_timeProviders;
};

}  // namespace ZEL::Tavolix
