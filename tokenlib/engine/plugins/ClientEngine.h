#pragma once

// The engine's handle on one token device, as the aggregator, the aggregated database, the
// calculators and the token manager see it, and the failure every handle reports by.

#include "plugin/DeviceInfo.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <memory>
#include <stdexcept>

namespace ZEL::Tavolix {

class Token;
class TokenAttributes;

// Codes a client engine throws besides the provider's own.
inline constexpr int kEngineLoginRequired = 1;
inline constexpr int kEngineReadOnly = 4;
inline constexpr int kEngineGeneral = 10;

inline constexpr const char* kEngineLoginRequiredText = "Login Required";
inline constexpr const char* kEngineReadOnlyText = "Device opened in read-only mode";
inline constexpr const char* kEnginePluginMissingText = "Plugin does not exist";
inline constexpr const char* kEngineCorruptPluginText = "Corrupted Zel Token Plugin found.";
inline constexpr const char* kEngineErrorLoadingText = "Error Loading";
inline constexpr const char* kEngineStateErrorText = "State Error";
inline constexpr const char* kEngineRsaFailedText = "RSA Encryption Failed";
inline constexpr const char* kEngineErrorOpeningText = "Error Opening";
inline constexpr const char* kEngineGeneralProviderText = "General ZELTP Error";

class __attribute__((visibility("default"))) ClientEngineException : public std::exception {
public:
    ClientEngineException(int code, QString text) : m_code(code), m_text(std::move(text)), m_what(m_text.toStdString()) {}
    int code() const { return m_code; }
    QString text() const { return m_text; }
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    int m_code;
    QString m_text;
    std::string m_what;
};

// A device whose provider was made but found its own stored tokens damaged as it opened
// (kZtpStoreDamaged): unlike a device that cannot be opened, which is skipped, this is a
// failure the caller must hear of.
class __attribute__((visibility("default"))) DeviceOpenException : public ClientEngineException {
public:
    using ClientEngineException::ClientEngineException;
};

// Keeps a device logged in while it lives (see IClientEngine::holdLogin).
class LoginHold {
public:
    virtual ~LoginHold() = default;
};

class IClientEngine {
public:
    virtual ~IClientEngine() = default;
    // The selected token's current (next false) or next code, at most 32 bytes of it.
    virtual QString tokenCode(bool next) = 0;
    // Keeps the device logged in across the requests made while the hold lives, so that the
    // current and the next code of one calculation come from one login: what the provider keeps
    // from the first request for the second (and forgets at logout) lives exactly that long.
    // Engines without a login answer no hold.
    virtual std::unique_ptr<LoginHold> holdLogin() { return nullptr; }
    // What the provider last reported with a code; -1 before any.
    virtual int secondsRemaining() = 0;
    // The device's serials in ascending order.
    virtual std::shared_ptr<QStringList> tokenSerials() = 0;
    // Selects the serial when the device holds it (exact match), else selects nothing.
    virtual void selectToken(const QString& serial) = 0;
    virtual void changeDeviceProtection() = 0;
    // Rereads the device's token list.
    virtual void refreshTokens() = 0;
    virtual bool activate() = 0;
    virtual bool login() = 0;
    virtual std::shared_ptr<TokenAttributes> tokenAttributes(const QString& serial) = 0;
    virtual void addToken(Token& token) = 0;
    // Adds the tokens in their order, stopping at the first failure (which it throws); the
    // tokens added before it stay, for the caller to remove. An engine may add them as one
    // batch (one login, one rereading of the list).
    virtual void addTokens(const QList<Token*>& tokens) {
        for (Token* token : tokens) addToken(*token);
    }
    virtual void deleteToken(const QString& serial) = 0;
    // Relabels the selected token.
    virtual void setTokenLabel(const QString& label) = 0;
    virtual std::shared_ptr<DeviceInfo> deviceInfo() = 0;
    virtual QUuid pluginId() = 0;
    virtual void* providerContext() = 0;
};

}  // namespace ZEL::Tavolix
