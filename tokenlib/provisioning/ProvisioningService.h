#pragma once

// A provisioning run that produces one token: either the token with its seed, for a device
// that stores what it is given, or the serial number of a token a device made inside itself.
// Results are 0 for success, else the run's code.

#include "plugin/TokenData.h"
#include "plugin/ZtpString.h"

#include <memory>

namespace ZEL::Tavolix {

class ProvisioningService {
public:
    virtual ~ProvisioningService() = default;
    [[nodiscard]] virtual int startService(std::shared_ptr<ZelTokenImportData>& token) = 0;
    [[nodiscard]] virtual int finishService(ZtpString<unsigned char>& serial) = 0;
    virtual void reset() = 0;
};

}  // namespace ZEL::Tavolix
