#pragma once

// What token import asks of provisioning: a provisioner that reads a token file or runs a
// CT-KIP exchange for one session and device, the password helper of each token read from a
// file, and the factory that makes both. The public API calls only these interfaces; the
// provisioning and token-file libraries implement them, and tests stand in for them.

#include "engine/tokens/Token.h"
#include "plugin/TokenData.h"

#include <QMap>
#include <QString>
#include <QUuid>

#include <exception>
#include <memory>

namespace ZEL::Tavolix {

class KelbinTokenManager;

// Codes a provisioner fails with; import turns them into session errors.
inline constexpr int kProvisionerServiceFailed = 0;   // a CT-KIP service result
inline constexpr int kProvisionerServiceRefused = 1;  // a CT-KIP service result
inline constexpr int kProvisionerWrongPassword = 2;
inline constexpr int kProvisionerUnreadable = 3;      // the file cannot be opened, or its first line is empty
inline constexpr int kProvisionerNoSuchFile = 4;
inline constexpr int kProvisionerNotXml = 5;          // the first line does not mention "xml"; or no kind of source
inline constexpr int kProvisionerBindingMismatch = 6;
inline constexpr int kProvisionerNoDelegate = 7;      // no reader for the source; a name not ending in ".tvtid"
inline constexpr int kProvisionerTooManyTokens = 8;

// Sources a provisioner tells apart (its status).
inline constexpr int kProvisionerCtkipSource = 0;
inline constexpr int kProvisionerFileSource = 1;

class __attribute__((visibility("default"))) ProvisionerException : public std::exception {
public:
    explicit ProvisionerException(int code) : m_code(code) {}
    int code() const { return m_code; }
    const char* what() const noexcept override { return "provisioning failed"; }

private:
    int m_code;
};

// The tokens a provisioner produced, by serial, in ascending serial order.
using ProvisionedTokens = QMap<QString, std::shared_ptr<Token>>;

class IProvisioner {
public:
    virtual ~IProvisioner() = default;
    // kProvisionerFileSource or kProvisionerCtkipSource.
    virtual int status() const = 0;
    // A file source: the file's tokens, read with the password. A CT-KIP source: runs the
    // exchange, stores the token on the target device itself and returns none. Throws
    // ProvisionerException.
    virtual ProvisionedTokens provision() = 0;
};

// The password protection of one token read from a token file.
class ITokenDatabasePassword {
public:
    virtual ~ITokenDatabasePassword() = default;
    // An empty new password removes the protection, opened with the old one. False when the
    // old password does not open it.
    virtual bool changePassword(const QString& oldPassword, const QString& newPassword) = 0;
};

class IProvisionerFactory {
public:
    virtual ~IProvisionerFactory() = default;
    // Decides between a token-file and a CT-KIP source and checks it; throws
    // ProvisionerException. A null device GUID asks for no device.
    virtual std::unique_ptr<IProvisioner> createProvisioner(const QString& source, const QString& password,
                                                            const OtpAlgorithmType& algorithms,
                                                            std::shared_ptr<KelbinTokenManager> manager,
                                                            const QUuid& device) = 0;
    virtual std::unique_ptr<ITokenDatabasePassword> createTokenPassword(std::shared_ptr<Token> token) = 0;
};

}  // namespace ZEL::Tavolix
