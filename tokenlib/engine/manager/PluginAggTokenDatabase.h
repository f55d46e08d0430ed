#pragma once

// The token store a session's token manager works on: the tokens of every device of every
// loaded plug-in, through the plug-in aggregator, with a target device for new tokens and the
// engines' failures turned into the session's error codes.

#include "engine/plugins/PluginAggregator.h"
#include "engine/tokens/TokenAttributes.h"
#include "engine/manager/TokenDatabase.h"
#include "plugin/TokenProvider.h"

#include <QMap>
#include <QUuid>

#include <memory>

namespace ZEL::Tavolix {

using TokenList = QMap<QString, std::shared_ptr<TokenAttributes>>;

// Results of the aggregated database.
inline constexpr int kDatabaseOk = 0;
inline constexpr int kDatabaseFailure = 1;             // no target, no token, unknown serial, other protection failure
inline constexpr int kDatabaseEngineFailure = 32;      // unknown target device, or the engine failed
inline constexpr int kDatabaseProtectionNotAvailable = 39;  // the device has no password to change
inline constexpr int kDatabaseDuplicateSerial = 44;
inline constexpr int kDatabaseAlreadyStored = 45;  // the device holds the same token under another serial
inline constexpr int kDatabaseDeviceFull = 46;
inline constexpr int kDatabaseProtectionRefused = 47;

class PluginAggTokenDatabase : public TokenDatabase {
    Q_OBJECT
public:
    explicit PluginAggTokenDatabase(QObject* parent = nullptr);
    ~PluginAggTokenDatabase() override;

    // Reloads plug-ins, devices and serials: 0, or 32 when a store found its own file
    // damaged (its tokens are missing from the list the others still give). A device that
    // cannot be opened is skipped.
    [[nodiscard]] int refresh() override;
    // Whether the last load opened every device the plug-ins offered.
    bool noStoreFoundDamaged() const { return m_aggregator.noStoreFoundDamaged(); }
    [[nodiscard]] int addToken(std::shared_ptr<Token> token) override;
    [[nodiscard]] int deleteToken(const QString& serial) override;
    // Adds every token to the target device, or none: a serial already listed refuses them all
    // (44) before anything is stored, and a failure part-way removes again what this call
    // added. The last token is selected on its engine. 0, 1 (no target, a null token), 44, 46
    // (the device is full) or 32.
    [[nodiscard]] int addTokens(const QList<std::shared_ptr<Token>>& tokens);
    // A serial no engine lists (a row its store refused, which the list never shows) is
    // deleted from each device that holds it. 0 when one did, else 1.
    [[nodiscard]] int deleteUnlistedToken(const QString& serial);

    // Every listed serial with its attributes; null when there is no serial list.
    std::shared_ptr<TokenList> tokens() const;
    std::shared_ptr<IClientEngine> engineFor(const QString& serial) const;
    bool hasDevice(const QUuid& device) const { return m_aggregator.hasDevice(device); }
    void setTargetDevice(const QUuid& device) { m_targetDevice = device; }
    QUuid targetDevice() const { return m_targetDevice; }

    bool activateDevice(const QUuid& device);
    [[nodiscard]] int changeDeviceProtection(const QUuid& device);
    void* providerContext(const QUuid& device);
    const PluginMap& plugins() const { return m_aggregator.plugins(); }
    // Every engine's device, in the aggregator's engine order.
    std::shared_ptr<DeviceList> aggregator() const { return m_aggregator.devices(); }

signals:
    void NotifyRefresh();

public slots:
    void HandleRefresh();

private:
    PluginAggregator m_aggregator;
    QUuid m_targetDevice;
};

}  // namespace ZEL::Tavolix
