#include "provisioning/TokenProvisionerFactory.h"

#include "provisioning/Provisioner.h"

namespace ZEL::Tavolix {

namespace {

class UnprotectedToken final : public ITokenDatabasePassword {
public:
    bool changePassword(const QString&, const QString&) override { return true; }
};

class RefusedProtection final : public ITokenDatabasePassword {
public:
    bool changePassword(const QString&, const QString&) override { return false; }
};

}  // namespace

std::unique_ptr<IProvisioner> TokenProvisionerFactory::createProvisioner(const QString& source,
                                                                         const QString& password,
                                                                         const OtpAlgorithmType& algorithms,
                                                                         std::shared_ptr<KelbinTokenManager> manager,
                                                                         const QUuid& device) {
    return std::make_unique<Provisioner>(source, password, algorithms, std::move(manager), device);
}

std::unique_ptr<ITokenDatabasePassword> TokenProvisionerFactory::createTokenPassword(std::shared_ptr<Token> token) {
    if (token && !token->hasCryptoChecksum()) return std::make_unique<UnprotectedToken>();
    return std::make_unique<RefusedProtection>();
}

}  // namespace ZEL::Tavolix
