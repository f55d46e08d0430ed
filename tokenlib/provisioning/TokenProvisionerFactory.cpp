/*
 * Builds the two objects that token import asks its factory for, handing each one the shared
 * pointer it works on, so that import deals only with interfaces. The factory keeps no state, and
 * each call gives the caller sole ownership of a new object.
 */
#include "provisioning/TokenProvisionerFactory.h"

#include "provisioning/Provisioner.h"
#include "tokendb/databases/TokenDatabasePassword.h"

namespace ZEL::Tavolix {

namespace {

// The token databases' password protection of one token, behind import's interface.
class TokenPassword final : public ITokenDatabasePassword {
public:
    explicit TokenPassword(std::shared_ptr<Token> token) : m_protection(std::move(token)) {}
    // Returns the wrapped protection's own answer, adding no check of either password.
    bool changePassword(const QString& oldPassword, const QString& newPassword) override {
        return m_protection.changePassword(oldPassword, newPassword);
    }

private:
    TokenDatabasePassword m_protection;
};

}  // namespace

std::unique_ptr<IProvisioner> TokenProvisionerFactory::createProvisioner(const QString& source,
                                                                         const QString& password,
                                                                         const OtpAlgorithmType& algorithms,
                                                                         std::shared_ptr<KelbinTokenManager> manager,
                                                                         const QUuid& device) {
    // The manager arrives by value, so moving it passes this call's reference on without another
    // count.
    return std::make_unique<Provisioner>(source, password, algorithms, std::move(manager), device);
}

std::unique_ptr<ITokenDatabasePassword> TokenProvisionerFactory::createTokenPassword(std::shared_ptr<Token> token) {
    // The adapter is returned instead of a TokenDatabasePassword itself, since import knows only
    // the interface.
    return std::make_unique<TokenPassword>(std::move(token));
}

}  // namespace ZEL::Tavolix
