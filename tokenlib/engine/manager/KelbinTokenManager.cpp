#include "engine/manager/KelbinTokenManager.h"

#include "engine/policy/PinRules.h"
#include "engine/policy/Settings.h"
#include "engine/plugins/TimeProviders.h"
#include "engine/tokens/Token.h"
#include "engine/tokens/TokenLabel.h"
#include "engine/codes/TokenCalculators.h"
#include "plugin/ZtpQString.h"

namespace ZEL::Tavolix {
namespace {

// A code that moved the token's counter on (HOTP) has its engine list the token anew: the
// cached list takes the engine's token when it is another. The list is copied first, so a
// caller still holding the list before it walks that one unchanged.
void relistToken(std::shared_ptr<TokenList>& tokens, const QString& serial, IClientEngine& engine) {
    std::shared_ptr<TokenAttributes> fresh = engine.tokenAttributes(serial);
    if (!tokens || !fresh || tokens->value(serial) == fresh) return;
    auto relisted = std::make_shared<TokenList>(*tokens);
    relisted->insert(serial, std::move(fresh));
    tokens = std::move(relisted);
}

}  // namespace

// The database is owned by this manager's shared pointer alone: a QObject parent would be a
// second owner that could delete it under the pointer.
KelbinTokenManager::KelbinTokenManager(QObject* parent)
    : TokenManager(parent),
      m_database(std::make_shared<PluginAggTokenDatabase>(nullptr)),
      m_timeProviders(TimeProviderLoader::instance()) {
    connect(m_database.get(), &PluginAggTokenDatabase::NotifyRefresh, this, &KelbinTokenManager::HandleRefresh,
            Qt::DirectConnection);
}

KelbinTokenManager::~KelbinTokenManager() {
    m_tokens.reset();
    m_database.reset();
    m_refreshCallback = nullptr;
    m_timeProviders.reset();
}

std::shared_ptr<TokenList> KelbinTokenManager::tokenList(bool useCache) {
    if (!m_tokens || !useCache) m_tokens = m_database->tokens();
    return m_tokens;
}

bool KelbinTokenManager::hasToken(const QString& serial) { return m_tokens && m_tokens->contains(serial); }

int KelbinTokenManager::forgetToken(const QString& serial) {
    return m_tokens ? static_cast<int>(m_tokens->remove(serial)) : 0;
}

void KelbinTokenManager::rememberToken(const QString& serial, std::shared_ptr<Token> token) {
    if (!token || !token->attributes()) return;
    if (!m_tokens) m_tokens = std::make_shared<TokenList>();
    m_tokens->insert(serial, token->attributes());
}

int KelbinTokenManager::loadTokens() {
    tokenList(false);
    // The list is what the last load of the devices found. A device whose store found its own
    // file damaged, or could not open it or keep it aside, refused to open: that fails the
    // load, since its tokens would otherwise be missing without a word. A device that cannot be
    // opened for any other reason (its plug-in or provider cannot be loaded or made, it refuses
    // to open with another answer) is skipped until the next load, with the devices its plug-in
    // lists after it; the tokens of the rest are listed.
    if (!m_database->noStoreFoundDamaged()) {
        setLastError(kTokenManagerEngineFailure);
        return kTokenManagerEngineFailure;
    }
    // A remembered token that is gone is recorded as the last error; the list loaded all the same.
    static_cast<void>(selectToken(readDefaultToken()));
    return kTokenManagerOk;
}

int KelbinTokenManager::selectToken(const QString& serial) {
    if (serial.isEmpty() && hasToken(selectedSerial())) return kTokenManagerOk;
    if (!serial.isEmpty() && !hasToken(serial)) {
        setLastError(kTokenManagerNoSuchToken);
        return kTokenManagerNoSuchToken;
    }
    QString selection = serial;
    if (selection.isEmpty() && m_tokens && !m_tokens->isEmpty()) selection = m_tokens->firstKey();
    setSelectedSerial(selection);
    writeDefaultToken(selection);
    std::shared_ptr<TokenAttributes> attributes = serial.isEmpty() ? nullptr : m_tokens->value(serial);
    m_timeProviders->setTokenProvider(attributes.get());
    return kTokenManagerOk;
}

std::shared_ptr<Passcode> KelbinTokenManager::computePasscode(const QString& pin, int kind) {
    int error = kTokenManagerFailure;
    std::shared_ptr<Passcode> result;
    const QString serial = selectedSerial();
    if (!serial.isEmpty() && hasToken(serial)) {
        std::shared_ptr<TokenAttributes> token = m_tokens->value(serial);
        std::shared_ptr<IClientEngine> engine = token ? m_database->engineFor(serial) : nullptr;
        if (!token || (token->pinRequired() && !isAcceptablePin(pin, token->fobStyle()))) {
            error = kTokenManagerBadPin;
        } else if (engine) {
            try {
                std::shared_ptr<DeviceInfo> device = engine->deviceInfo();
                auto calculator = TokenHelpers::makeTokenCalculator(engine, device && device->deviceFlag1(),
                                                                    token->fobStyle(), token->pinRequired(), serial);
                engine->selectToken(serial);
                result = calculator->calculate(pin, kind);
                error = kTokenManagerOk;
                relistToken(m_tokens, serial, *engine);
            } catch (const ClientEngineException&) {
                error = kTokenManagerEngineFailure;
                result.reset();
            }
        }
    }
    setLastError(error);
    return result;
}

int KelbinTokenManager::importTokens(const QMap<QString, std::shared_ptr<Token>>& tokens, const QUuid& device) {
    const bool known = m_database->hasDevice(device);
    m_database->setTargetDevice(device);
    int result = known ? kTokenManagerOk : kTokenManagerFailure;
    for (const std::shared_ptr<Token>& token : tokens) {
        if (result != kTokenManagerOk) break;
        if (!token) {
            result = kTokenManagerFailure;
        } else if (hasToken(ztpToQString(token->serialNumber()))) {
            result = kTokenManagerDuplicateToken;  // before anything is stored
        }
    }
    if (result == kTokenManagerOk && !tokens.isEmpty()) {
        result = m_database->addTokens(tokens.values());  // ascending serial order
        if (result == kTokenManagerOk) {
            for (const std::shared_ptr<Token>& token : tokens) {
                rememberToken(ztpToQString(token->serialNumber()), token);
            }
            // As if each were added in turn: the last one is the selection and DefaultToken.
            static_cast<void>(selectToken(ztpToQString(tokens.last()->serialNumber())));
        }
    }
    setLastError(result);
    return result;
}

int KelbinTokenManager::deleteToken(const QString& serial) {
    if (serial.isEmpty() || hasToken(serial)) {
        const QString previous = selectedSerial();
        int result = selectToken(serial);
        if (result == kTokenManagerOk) result = deleteSelectedToken();
        // Back to the caller's selection; one that went meanwhile is left as it is.
        if (previous != serial) static_cast<void>(selectToken(previous));
        return result;
    }
    if (m_database->deleteUnlistedToken(serial) == kDatabaseOk) return kTokenManagerOk;
    setLastError(kTokenManagerNoSuchToken);
    return kTokenManagerNoSuchToken;
}

int KelbinTokenManager::setTokenLabel(const QString& label) {
    int result = kTokenManagerOk;
    const QString serial = selectedSerial();
    if (serial.isEmpty()) {
        result = kTokenManagerNoSelection;
    } else if (std::shared_ptr<IClientEngine> engine = m_database->engineFor(serial); !engine) {
        result = kTokenManagerFailure;
    } else {
        try {
            engine->selectToken(serial);
            engine->setTokenLabel(label);
            if (hasToken(serial)) {
                if (std::shared_ptr<TokenAttributes> cached = m_tokens->value(serial)) {
                    // What the engine handed the provider, so this session reads what the others do.
                    const QByteArray kept = tokenLabelBytes(label);
                    cached->setLabel(ZtpBytes(reinterpret_cast<const unsigned char*>(kept.constData()),
                                              static_cast<unsigned>(kept.size())));
                }
            }
        } catch (const ClientEngineException&) {
            result = kTokenManagerEngineFailure;
        }
    }
    setLastError(result);
    return result;
}

int KelbinTokenManager::refresh() {
    // The list is read again either way; a device that could not be opened fails the refresh.
    const int reloaded = m_database->refresh();
    return tokenList(false) && reloaded == kDatabaseOk ? kTokenManagerOk : kTokenManagerFailure;
}

int KelbinTokenManager::refreshTokens() {
    if (refresh() != kTokenManagerOk) {
        setLastError(kTokenManagerFailure);
        return kTokenManagerFailure;
    }
    const QString serial = selectedSerial();
    if (serial.isEmpty() || hasToken(serial)) return kTokenManagerOk;
    static_cast<void>(selectToken(QString()));  // an empty selection is always taken
    setLastError(kTokenManagerNoSelection);
    return kTokenManagerNoSelection;
}

std::shared_ptr<DeviceInfo> KelbinTokenManager::selectedTokenDevice() {
    const QString serial = selectedSerial();
    std::shared_ptr<IClientEngine> engine =
        !serial.isEmpty() && hasToken(serial) ? m_database->engineFor(serial) : nullptr;
    if (!engine) {
        setLastError(kTokenManagerFailure);
        return nullptr;
    }
    return engine->deviceInfo();
}

bool KelbinTokenManager::activateDevice(const QUuid& device) { return m_database->activateDevice(device); }

int KelbinTokenManager::changeDeviceProtection(const QUuid& device) {
    const int result = m_database->changeDeviceProtection(device);
    setLastError(result);
    return result;
}

void* KelbinTokenManager::deviceEngine(const QUuid& device) { return m_database->providerContext(device); }

void KelbinTokenManager::HandleRefresh() {
    // The callback's owner reads the list again and finds out for itself.
    static_cast<void>(refresh());
    invokeRefreshCallback();
}

bool KelbinTokenManager::invokeRefreshCallback() {
    if (!m_refreshCallback) return false;
    m_refreshCallback();
    return true;
}

}  // namespace ZEL::Tavolix
