/*
 * Stores what a provisioning run was given and leaves the release of each text to the member that
 * holds it.
 */
#include "ctkip/ProvisioningRequest.h"

#include "ZEL/SecretMemory.h"

#include <utility>

namespace ZEL::Tavolix {

// The activation code comes as a view and is copied directly into self-wiping text, so no plain
// string of it is made here. The other texts are moved in, and the provider is kept as a bare
// pointer that must outlive its use.
ProvisioningRequest::ProvisioningRequest(std::string serverUrl, std::string_view activationCode,
                                         std::string productVersion, std::string manufacturer, std::string formFactor,
                                         std::string productName, std::string reservedText,
                                         CTKIP::IZelCtkipProvider* ctkipProvider, int ctkipType)
    : m_serverUrl(std::move(serverUrl)),
      m_activationCode(activationCode),
      m_productVersion(std::move(productVersion)),
      m_manufacturer(std::move(manufacturer)),
      m_formFactor(std::move(formFactor)),
      m_productName(std::move(productName)),
      m_reservedText(std::move(reservedText)),
      m_ctkipProvider(ctkipProvider),
      m_ctkipType(ctkipType) {}

// The members then go in reverse order of declaration, the last text first.
ProvisioningRequest::~ProvisioningRequest() = default;

}  // namespace ZEL::Tavolix
