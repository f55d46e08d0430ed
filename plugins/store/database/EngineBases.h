#pragma once

// The engine's token-manager and token-database base classes. While the engine does not
// provide them yet, a stand-in with the same interface and behaviour serves; once
// "engine/TokenManager.h" exists the engine's own classes are used.

#if __has_include("engine/TokenManager.h") && __has_include("engine/TokenDatabase.h")

#include "engine/TokenDatabase.h"
#include "engine/TokenManager.h"

namespace ZEL::Store {
using TokenManagerBase = ZEL::Tavolix::TokenManager;
using TokenDatabaseBase = ZEL::Tavolix::TokenDatabase;
}  // namespace ZEL::Store

#else

#include "engine/Token.h"
#include "plugin/ZtpQString.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>

namespace ZEL::Store {

class TokenDatabaseBase : public QObject {
public:
    explicit TokenDatabaseBase(QObject* parent = nullptr) : QObject(parent) {}
    virtual int refresh() = 0;
    virtual int addToken(std::shared_ptr<ZEL::Tavolix::Token> token) = 0;
    virtual int deleteToken(const QString& serial) = 0;
};

class TokenManagerBase : public QObject {
public:
    static constexpr int kOk = 0;
    static constexpr int kFailure = 1;
    static constexpr int kNoSuchToken = 16;
    static constexpr int kDuplicateToken = 44;

    explicit TokenManagerBase(QObject* parent = nullptr) : QObject(parent) {}

    virtual int loadTokens() = 0;
    virtual int selectToken(const QString& serial) {
        if (!serial.isEmpty() && !hasToken(serial)) {
            setLastError(kNoSuchToken);
            return kNoSuchToken;
        }
        m_selectedSerial = serial;
        return kOk;
    }
    virtual int addToken(std::shared_ptr<ZEL::Tavolix::Token> token) {
        if (!token) {
            setLastError(kFailure);
            return kFailure;
        }
        const QString serial = ZEL::Tavolix::ztpToQString(token->serialNumber());
        int result = kDuplicateToken;
        if (!hasToken(serial)) {
            std::shared_ptr<TokenDatabaseBase> database = tokenDatabase();
            result = database ? database->addToken(token) : kFailure;
            if (result == kOk) {
                rememberToken(serial, token);
                selectToken(serial);
            }
        }
        setLastError(result);
        return result;
    }
    virtual int setTokenLabel(const QString& label) = 0;
    virtual std::shared_ptr<TokenDatabaseBase> tokenDatabase() = 0;
    virtual int refresh() = 0;
    virtual bool hasToken(const QString& serial) = 0;
    virtual int forgetToken(const QString& serial) = 0;
    virtual void rememberToken(const QString& serial, std::shared_ptr<ZEL::Tavolix::Token> token) = 0;

    void setLastError(int code) {
        if (code != kOk) m_lastError = code;
    }
    int lastError() const { return m_lastError; }
    QString selectedSerial() const { return m_selectedSerial; }

protected:
    void setSelectedSerial(const QString& serial) { m_selectedSerial = serial; }

private:
    QString m_selectedSerial;
    std::int32_t m_lastError = kOk;
};

}  // namespace ZEL::Store

#endif
