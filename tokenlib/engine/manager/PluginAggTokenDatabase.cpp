/*
 * Answers token requests by asking the aggregator for the engine that lists a serial or serves a
 * device, then calling that engine. New tokens go to the target device, which has to be set before
 * an add, while a delete finds its engine by serial. Adds and deletes that succeed rebuild the
 * aggregator's token map, so later lookups by serial see the change. Exceptions that engines throw
 * from adds, deletes and protection changes are caught here and become result codes.
 */
#include "engine/manager/PluginAggTokenDatabase.h"

#include "engine/tokens/Token.h"
#include "plugin/ZtpQString.h"

namespace ZEL::Tavolix {

// The aggregator is a member, so it takes no outside QObject parent that could delete it.
PluginAggTokenDatabase::PluginAggTokenDatabase(QObject* parent) : TokenDatabase(parent), m_aggregator(nullptr) {
    // A direct connection runs the handler inside the aggregator's emit, on the emitting thread,
    // so listeners connected the same way have finished before that emit returns.
    connect(&m_aggregator, &PluginAggregator::NotifyRefresh, this, &PluginAggTokenDatabase::HandleRefresh,
            Qt::DirectConnection);
}

PluginAggTokenDatabase::~PluginAggTokenDatabase() = default;

void PluginAggTokenDatabase::HandleRefresh() { emit NotifyRefresh(); }

int PluginAggTokenDatabase::refresh() {
    m_aggregator.loadPlugins();
    // Read after the load, because the answer describes the last load and would otherwise be about
    // the previous one.
    return m_aggregator.noStoreFoundDamaged() ? kDatabaseOk : kDatabaseEngineFailure;
}

std::shared_ptr<TokenList> PluginAggTokenDatabase::tokens() const {
    std::shared_ptr<QStringList> serials = m_aggregator.tokenSerials();
    // Null means there was no serial list at all, which the manager's refresh reports as a
    // failure; a list without serials gives an empty map, which counts as success.
    if (!serials) return nullptr;
    auto list = std::make_shared<TokenList>();
    for (const QString& serial : *serials) {
        std::shared_ptr<IClientEngine> engine = m_aggregator.engineForToken(serial);
        if (!engine) continue;
        // A serial without attributes is left out, so no value in the map is null. The map shares
        // the engine's object and does not copy it.
        if (std::shared_ptr<TokenAttributes> attributes = engine->tokenAttributes(serial)) list->insert(serial, attributes);
    }
    return list;
}

std::shared_ptr<IClientEngine> PluginAggTokenDatabase::engineFor(const QString& serial) const {
    return m_aggregator.engineForToken(serial);
}

namespace {

// The database's answer to an engine's refusal of a new token.
int addFailure(int engineCode) {
    // A duplicate reported by the engine becomes 45, apart from the 44 given when the serial is
    // already listed and no engine is asked.
    if (engineCode == kZtpDeviceFull) return kDatabaseDeviceFull;
    if (engineCode == kZtpDuplicateToken) return kDatabaseAlreadyStored;
    return kDatabaseEngineFailure;
}

}  // namespace

// The new token is selected on its engine after every successful add; nothing else can
// observe it, since every later use of an engine selects the token it needs first.
int PluginAggTokenDatabase::addToken(std::shared_ptr<Token> token) {
    if (m_targetDevice.isNull() || !token) return kDatabaseFailure;
    try {
        const QString serial = ztpToQString(token->serialNumber());
        // Looks across the aggregated devices, not just the target, because the token list is
        // keyed by serial alone.
        if (m_aggregator.hasToken(serial)) return kDatabaseDuplicateSerial;
        std::shared_ptr<IClientEngine> engine = m_aggregator.engineForDevice(m_targetDevice);
        if (!engine) return kDatabaseEngineFailure;
        engine->addToken(*token);
        m_aggregator.rebuildTokenMap();
        engine->selectToken(serial);
        return kDatabaseOk;
    } catch (const ClientEngineException& e) {
        return addFailure(e.code());
    }
}

namespace {

// Deletes the serials of `tokens` that the engine lists now but did not list `before`.
void takeBack(IClientEngine& engine, const QList<std::shared_ptr<Token>>& tokens, const QStringList& before) {
    // Listed afresh, since a failed batch may be partly stored. With A listed before and a batch
    // of B and C that stopped after B, the engine now lists A and B: only B is deleted, and C is
    // skipped as never stored.
    const std::shared_ptr<QStringList> now = engine.tokenSerials();
    for (const std::shared_ptr<Token>& token : tokens) {
        const QString serial = ztpToQString(token->serialNumber());
        if (!now || !now->contains(serial) || before.contains(serial)) continue;
        // Caught per token, so one refusal does not keep the rest from being removed.
        try {
            engine.deleteToken(serial);
        } catch (const ClientEngineException&) {
            // What cannot be taken back is left; the import still reports its failure.
        }
    }
}

}  // namespace

int PluginAggTokenDatabase::addTokens(const QList<std::shared_ptr<Token>>& tokens) {
    if (m_targetDevice.isNull()) return kDatabaseFailure;
    // Raw pointers are enough here: the caller's list owns the tokens until this call returns.
    QList<Token*> batch;
    for (const std::shared_ptr<Token>& token : tokens) {
        if (!token) return kDatabaseFailure;
        if (m_aggregator.hasToken(ztpToQString(token->serialNumber()))) return kDatabaseDuplicateSerial;
        batch.append(token.get());
    }
    // Nothing to add succeeds without looking for the engine, and batch.last() below needs at
    // least one element.
    if (batch.isEmpty()) return kDatabaseOk;
    std::shared_ptr<IClientEngine> engine = m_aggregator.engineForDevice(m_targetDevice);
    if (!engine) return kDatabaseEngineFailure;
    const std::shared_ptr<QStringList> listed = engine->tokenSerials();
    // Taken before the add, as it is the only way to tell this call's tokens from those the device
    // already had.
    const QStringList before = listed ? *listed : QStringList();
    try {
        engine->addTokens(batch);
        m_aggregator.rebuildTokenMap();
        engine->selectToken(ztpToQString(batch.last()->serialNumber()));
        return kDatabaseOk;
    } catch (const ClientEngineException& e) {
        takeBack(*engine, tokens, before);
        // Rebuilt on failure too, because a token that could not be taken back is still on the
        // device.
        m_aggregator.rebuildTokenMap();
        return addFailure(e.code());
    }
}

int PluginAggTokenDatabase::deleteUnlistedToken(const QString& serial) {
    if (m_aggregator.hasToken(serial)) return kDatabaseFailure;
    int result = kDatabaseFailure;
    const std::shared_ptr<DeviceList> devices = m_aggregator.devices();
    // A null device list becomes an empty one, so the loop simply does not run and the result
    // stays 1.
    for (const std::shared_ptr<DeviceInfo>& device : devices ? *devices : DeviceList()) {
        std::shared_ptr<IClientEngine> engine =
            device ? m_aggregator.engineForDevice(QUuid::fromString(ztpToQString(device->deviceId()))) : nullptr;
        if (!engine) continue;
        try {
            engine->deleteToken(serial);
            // The loop goes on to the remaining devices, and a later refusal does not undo this
            // success.
            result = kDatabaseOk;
        } catch (const ClientEngineException&) {
            // This device does not hold it, or cannot delete it.
        }
    }
    if (result == kDatabaseOk) m_aggregator.rebuildTokenMap();
    return result;
}

int PluginAggTokenDatabase::deleteToken(const QString& serial) {
    std::shared_ptr<IClientEngine> engine = m_aggregator.engineForToken(serial);
    if (!engine) return kDatabaseFailure;
    try {
        engine->deleteToken(serial);
        m_aggregator.rebuildTokenMap();
        return kDatabaseOk;
    } catch (const ClientEngineException&) {
        return kDatabaseEngineFailure;
    }
}

bool PluginAggTokenDatabase::activateDevice(const QUuid& device) {
    std::shared_ptr<IClientEngine> engine = m_aggregator.engineForDevice(device);
    return engine && engine->activate();
}

int PluginAggTokenDatabase::changeDeviceProtection(const QUuid& device) {
    std::shared_ptr<IClientEngine> engine = m_aggregator.engineForDevice(device);
    // A device without an engine counts as success here, whereas an add to one gives 32.
    if (!engine) return kDatabaseOk;
    try {
        engine->changeDeviceProtection();
        return kDatabaseOk;
    } catch (const ClientEngineException& e) {
        if (e.code() == kZtpNotAvailable) return kDatabaseProtectionNotAvailable;
        if (e.code() == kZtpProtectionWiped) return kDatabaseProtectionRefused;
        // Other engine failures give 1 here, not the 32 that adds and deletes use.
        return kDatabaseFailure;
    }
}

void* PluginAggTokenDatabase::providerContext(const QUuid& device) {
    std::shared_ptr<IClientEngine> engine = m_aggregator.engineForDevice(device);
    // The raw pointer holds no share in the engine, so it keeps nothing alive by itself.
    return engine ? engine->providerContext() : nullptr;
}

}  // namespace ZEL::Tavolix
