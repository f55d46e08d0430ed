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
    // A token without password protection (a CT-KIP token) has nothing to remove: any password
    // passes. A protected one is refused until the library holds the token databases' password
    // protection: it never reaches a device with its seed still enciphered.
    std::unique_ptr<ITokenDatabasePassword> createTokenPassword(std::shared_ptr<Token> token) override;
};

}  // namespace ZEL::Tavolix
