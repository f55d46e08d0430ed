/*
 * Keeps the selected serial and the last error, and adds or deletes a token in the store first and
 * in the list second. The subclass supplies the database and the list through virtual calls, and
 * the list changes only after the database reports success. A token must be selected before
 * deleteSelectedToken can remove it.
 */
#include "engine/manager/TokenManager.h"

#include "engine/tokens/Token.h"
#include "engine/manager/TokenDatabase.h"
#include "plugin/ZtpQString.h"

namespace ZEL::Tavolix {

TokenManager::TokenManager(QObject* parent) : QObject(parent) {}

TokenManager::~TokenManager() = default;

int TokenManager::selectToken(const QString& serial) {
    if (!serial.isEmpty() && !hasToken(serial)) {
        setLastError(kTokenManagerNoSuchToken);
        return kTokenManagerNoSuchToken;
    }
    // An empty serial gets here without a lookup and clears the selection.
    m_selectedSerial = serial;
    return kTokenManagerOk;
}

int TokenManager::addToken(std::shared_ptr<Token> token) {
    if (!token) {
        setLastError(kTokenManagerFailure);
        return kTokenManagerFailure;
    }
    const QString serial = ztpToQString(token->serialNumber());
    // Stands when the serial is already listed, in which case the database is not asked.
    int result = kTokenManagerDuplicateToken;
    if (!hasToken(serial)) {
        std::shared_ptr<TokenDatabase> database = tokenDatabase();
        result = database ? database->addToken(token) : kTokenManagerFailure;
        if (result == kTokenManagerOk) {
            rememberToken(serial, token);
            static_cast<void>(selectToken(serial));  // just remembered, so it is listed
        }
    }
    setLastError(result);
    return result;
}

int TokenManager::deleteSelectedToken() {
    std::shared_ptr<TokenDatabase> database = tokenDatabase();
    if (!database || m_selectedSerial.isEmpty()) {
        setLastError(kTokenManagerFailure);
        return kTokenManagerFailure;
    }
    const int result = database->deleteToken(m_selectedSerial);
    if (result != kTokenManagerOk) {
        setLastError(result);
    } else {
        // The selection is not cleared, so it names an unlisted serial until another is selected.
        forgetToken(m_selectedSerial);
    }
    return result;
}

void TokenManager::setLastError(int code) {
    // Success does not erase an earlier error: after a 16, a successful call still leaves "Error
    // #16" to be read.
    if (code == kTokenManagerOk) return;
    m_lastError = code;
    // Dropped so that an older message is not shown with the new code.
    m_lastErrorMessage.clear();
}

void TokenManager::setLastError(int code, const QString& message) {
    if (code == kTokenManagerOk) return;
    m_lastError = code;
    m_lastErrorMessage = message;
}

QString TokenManager::errorString() const {
    if (m_lastError == kTokenManagerOk) return QStringLiteral("No Error Reported");
    return QStringLiteral("Error #%1").arg(m_lastError);
}

QString TokenManager::errorText() const { return m_lastErrorMessage.isEmpty() ? errorString() : m_lastErrorMessage; }

}  // namespace ZEL::Tavolix
