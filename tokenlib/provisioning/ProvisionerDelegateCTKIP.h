#pragma once

// Tokens from a CT-KIP provisioning server: the four-pass exchange for the target device.
// Without a key provider of the device's own, the software provider derives the key and the
// new token comes back to be stored; with one, the device makes the token inside itself, the
// token is selected there and nothing comes back.

#include "plugin/CtkipProvider.h"
#include "provisioning/ProvisionerDelegate.h"

#include <string>
#include <string_view>

namespace ZEL::Tavolix {

// What the provisioning request says of the client.
inline constexpr const char* kProvisioningProductVersion = "5.0.3.712";
inline constexpr const char* kProvisioningManufacturer = "Zel";
inline constexpr const char* kProvisioningProductName = "Zel Tavolix";

// The device's CT-KIP key provider when its provider context is one (it carries the providers'
// mark), else null. The context is read as memory, never called into, before it is known.
CTKIP::IZelCtkipProvider* ctkipKeyProviderOf(void* context);

class ProvisionerDelegateCTKIP : public ProvisionerDelegate {
public:
    ProvisionedTokens provision(const QString& source, const QString& password, OtpAlgorithmType algorithm,
                                std::shared_ptr<KelbinTokenManager> tokenManager, const QUuid& device) override;

    // Runs one exchange with the server at `source`: with `keyProvider` null through the
    // software provider (the token in `importData`), else through it (the serial number in
    // `serial`). The service's result: 0, or its failure (a service that cannot be made: 1).
    [[nodiscard]] static int runService(const std::string& source, std::string_view activationCode,
                                        CTKIP::IZelCtkipProvider* keyProvider,
                                        std::shared_ptr<ZelTokenImportData>& importData,
                                        ZtpString<unsigned char>& serial);
};

}  // namespace ZEL::Tavolix
