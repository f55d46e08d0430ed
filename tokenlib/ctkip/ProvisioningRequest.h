#pragma once

// What one provisioning run asks for: the server's address, the activation code, the
// client's product texts, the target device's own CT-KIP key provider (null for the
// software one) and the CT-KIP type number. Lives for one run.

#include "ZEL/SecretMemory.h"

#include <string>
#include <string_view>

namespace ZEL::Tavolix {

namespace CTKIP {
class IZelCtkipProvider;
}

class ProvisioningRequest {
public:
    ProvisioningRequest(std::string serverUrl, std::string_view activationCode, std::string productVersion,
                        std::string manufacturer, std::string formFactor, std::string productName,
                        std::string reservedText, CTKIP::IZelCtkipProvider* ctkipProvider, int ctkipType);
    // Releases the seven texts, the last first; the activation code wipes itself. The key
    // provider is not the request's to release.
    ~ProvisioningRequest();
    ProvisioningRequest(const ProvisioningRequest&) = default;
    ProvisioningRequest& operator=(const ProvisioningRequest&) = delete;

    std::string serverUrl() const { return m_serverUrl; }
    ZEL::SecretString activationCode() const { return m_activationCode; }
    std::string productVersion() const { return m_productVersion; }
    std::string manufacturer() const { return m_manufacturer; }
    std::string formFactor() const { return m_formFactor; }
    std::string productName() const { return m_productName; }
    std::string reservedText() const { return m_reservedText; }
    CTKIP::IZelCtkipProvider* ctkipProvider() const { return m_ctkipProvider; }
    int ctkipType() const { return m_ctkipType; }

private:
    std::string m_serverUrl;
    ZEL::SecretString m_activationCode;  // UTF-8
    std::string m_productVersion;
    std::string m_manufacturer;
    std::string m_formFactor;
    std::string m_productName;
    std::string m_reservedText;
    CTKIP::IZelCtkipProvider* m_ctkipProvider;
    int m_ctkipType;
};

}  // namespace ZEL::Tavolix
