#include "engine/manager/PluginAggTokenDatabase.h"

#include "engine/tokens/Token.h"
#include "plugin/ZtpQString.h"

namespace ZEL::Tavolix {

// The aggregator is a member, so it takes no outside QObject parent that could delete it.
PluginAggTokenDatabase::PluginAggTokenDatabase(QObject* parent) : TokenDatabase(parent), m_aggregator(nullptr) {
    connect(&m_aggregator, &PluginAggregator::NotifyRefresh, this, &PluginAggTokenDatabase::HandleRefresh,
            Qt::DirectConnection);
}

PluginAggTokenDatabase::~PluginAggTokenDatabase() = default;

void PluginAggTokenDatabase::HandleRefresh() { emit NotifyRefresh(); }

int PluginAggTokenDatabase::refresh() {
    m_aggregator.loadPlugins();
    return kDatabaseOk;
}

std::shared_ptr<TokenList> PluginAggTokenDatabase::tokens() const {
    std::shared_ptr<QStringList> serials = m_aggregator.tokenSerials();
    if (!serials) return nullptr;
    auto list = std::make_shared<TokenList>();
    for (const QString& serial : *serials) {
        std::shared_ptr<IClientEngine> engine = m_aggregator.engineForToken(serial);
        if (!engine) continue;
        if (std::shared_ptr<TokenAttributes> attributes = engine->tokenAttributes(serial)) list->insert(serial, attributes);
    }
    return list;
}

std::shared_ptr<IClientEngine> PluginAggTokenDatabase::engineFor(const QString& serial) const {
    return m_aggregator.engineForToken(serial);
}

// The new token is selected on its engine after every successful add; nothing else can
// observe it, since every later use of an engine selects the token it needs first.
int PluginAggTokenDatabase::addToken(std::shared_ptr<Token> token) {
    if (m_targetDevice.isNull() || !token) return kDatabaseFailure;
    try {
        const QString serial = ztpToQString(token->serialNumber());
        if (m_aggregator.hasToken(serial)) return kDatabaseDuplicateSerial;
        std::shared_ptr<IClientEngine> engine = m_aggregator.engineForDevice(m_targetDevice);
        if (!engine) return kDatabaseEngineFailure;
        engine->addToken(*token);
        m_aggregator.rebuildTokenMap();
        engine->selectToken(serial);
        return kDatabaseOk;
    } catch (const ClientEngineException& e) {
        return e.code() == kEngineCodeDeviceFull ? kDatabaseDeviceFull : kDatabaseEngineFailure;
    }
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
    if (!engine) return kDatabaseOk;
    try {
        engine->changeDeviceProtection();
        return kDatabaseOk;
    } catch (const ClientEngineException& e) {
        if (e.code() == kEngineCodeProtectionCancelled) return kDatabaseProtectionCancelled;
        if (e.code() == kEngineCodeProtectionRefused) return kDatabaseProtectionRefused;
        return kDatabaseFailure;
    }
}

void* PluginAggTokenDatabase::providerContext(const QUuid& device) {
    std::shared_ptr<IClientEngine> engine = m_aggregator.engineForDevice(device);
    return engine ? engine->providerContext() : nullptr;
}

}  // namespace ZEL::Tavolix
