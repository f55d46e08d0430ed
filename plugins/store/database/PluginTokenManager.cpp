/*
 * Keeps the store's tokens in a map by serial number and serves label and passcode requests for
 * the selected one from it. loadTokens() opens the store and fills the map only when none is held;
 * refresh() reads anew each time and is left without a map when that fails. rememberToken() and
 * forgetToken() change the map alone, not the store's rows. Both computePasscode() forms go
 * through passcodeOfSelected() and differ only in how the calculator is given the token.
 */
#include "database/PluginTokenManager.h"

#include "otp/PluginCodeCalculator.h"

namespace ZEL::Store {

PluginTokenManager::PluginTokenManager() : m_database(std::make_shared<SQLTokenDatabase>()) {}

PluginTokenManager::~PluginTokenManager() = default;

int PluginTokenManager::loadTokens() {
    // Opening has to come first: without an open store readAllTokens() has nothing to read and
    // gives null.
    const int result = m_database->refresh();
    if (result != kDatabaseOk) {
        setLastError(result);
        return result;
    }
    // Tokens that cannot be read (a store damaged past its first pages) are a failure, never
    // an empty list.
    if (!m_tokens && !tokenMap(true)) {
        setLastError(kDatabaseNotOpened);
        return kDatabaseNotOpened;
    }
    return kDatabaseOk;
}

int PluginTokenManager::setTokenLabel(const QString& label) {
    const QString serial = selectedSerial();
    if (serial.isEmpty()) {
        setLastError(ZEL::Tavolix::kTokenManagerNoSelection);
        return ZEL::Tavolix::kTokenManagerNoSelection;
    }
    // value() gives null for a serial the map lacks and inserts nothing; setLabel() answers null
    // with kDatabaseFailure.
    const auto token = m_tokens ? m_tokens->value(serial) : nullptr;
    const int result = m_database->setLabel(token, label);
    setLastError(result);
    return result;
}

int PluginTokenManager::refresh() {
    m_tokens = m_database->readAllTokens();
    return m_tokens ? kDatabaseOk : kDatabaseFailure;
}

bool PluginTokenManager::hasToken(const QString& serial) { return m_tokens && m_tokens->contains(serial); }

int PluginTokenManager::forgetToken(const QString& serial) {
    return m_tokens ? static_cast<int>(m_tokens->remove(serial)) : 0;
}

void PluginTokenManager::rememberToken(const QString& serial, std::shared_ptr<ZEL::Tavolix::Token> token) {
    if (!m_tokens) m_tokens = std::make_shared<TokenMap>();
    m_tokens->insert(serial, std::move(token));
}

std::shared_ptr<TokenMap> PluginTokenManager::tokenMap(bool useLoaded) {
    // A reading builds a new map, so one handed out earlier stays with its holder and no longer
    // follows this manager.
    if (!m_tokens || !useLoaded) m_tokens = m_database->readAllTokens();
    return m_tokens;
}

std::shared_ptr<ZEL::Tavolix::Passcode> PluginTokenManager::computePasscode(unsigned time) {
    return passcodeOfSelected(time, [](PluginCodeCalculator& calculator, std::shared_ptr<ZEL::Tavolix::Token> token) {
        return calculator.load(std::move(token));
    });
}

std::shared_ptr<ZEL::Tavolix::Passcode> PluginTokenManager::computePasscode(unsigned time, ZEL::SecretBytes clearSeed) {
    return passcodeOfSelected(time, [&](PluginCodeCalculator& calculator, std::shared_ptr<ZEL::Tavolix::Token> token) {
        // Moving the seed out is sound because passcodeOfSelected() calls its loader at most once.
        return calculator.load(std::move(token), std::move(clearSeed));
    });
}

template <typename Load>
std::shared_ptr<ZEL::Tavolix::Passcode> PluginTokenManager::passcodeOfSelected(unsigned time, Load&& loadSelected) {
    const QString serial = selectedSerial();
    if (serial.isEmpty()) {
        setLastError(ZEL::Tavolix::kTokenManagerNoSuchToken);
        return nullptr;
    }
    PluginCodeCalculator calculator;
    CalcStatus result = loadSelected(calculator, m_tokens ? m_tokens->value(serial) : nullptr);
    // Calculated only after a good load, so a failed load keeps its own status as the last error.
    if (result == kCalcOk) result = calculator.calculate(&time);
    if (result != kCalcOk) {
        setLastError(static_cast<int>(result));  // the calculator's numbers are the manager's errors
        return nullptr;
    }
    return calculator.passcode();
}

int PluginTokenManager::wipeStore() { return m_database->wipe(); }

}  // namespace ZEL::Store
