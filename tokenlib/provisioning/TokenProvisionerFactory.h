#pragma once

// The token library's own provisioners for token import: the provisioner of a source, and the
// password helper each imported token passes through before it is stored.

#include "engine/manager/Provisioning.h"

namespace ZEL::Tavolix {

class TokenProvisionerFactory final : public IProvisionerFactory {
public:
    std::unique_ptr<IProvisioner> createProvisioner(const QString& source, const QString& password,
                                                    const OtpAlgorithmType& algorithms,
                                                    std::shared_ptr<KelbinTokenManager> manager,
                                                    const QUuid& device) override;
    // The token's seed password protection: a token without one (a CT-KIP token) has nothing to
    // remove and any password passes; a protected one opens only with its own password.
    std::unique_ptr<ITokenDatabasePassword> createTokenPassword(std::shared_ptr<Token> token) override;
};

}  // namespace ZEL::Tavolix
