#pragma once

// The last step of a successful exchange: the new token's attributes from the server's
// ServerFinished, the provisioning data gathered over the exchange and the engine's clock.

#include "ctkip/CtkipPDUServer2.h"
#include "ctkip/CtkipProvisioningData.h"
#include "ctkip/ZelDefaultTokenData.h"
#include "engine/runtime/EngineClock.h"

#include <memory>

namespace ZEL::Tavolix::CTKIP {

enum class ProvisionedTokenDataResult {
    ok,
    expiryDateTooShort,  // a KeyExpiryDate without the ten characters of a date
};

// Serial number from KeyID, interval, digits, the PIN flags and names, the death date from
// the first ten characters of KeyExpiryDate (year, month and day; the separators are not
// looked at), the birth date from the clock's UTC day, the algorithm from the interval
// (time-based unless it is 0) and the extended attributes from the site addresses and the
// device's serial number and class. Fails, leaving `out` as it was, on an expiry date under
// ten characters.
[[nodiscard]] ProvisionedTokenDataResult buildProvisionedTokenData(const CtkipPDUServer2& finished,
                                                                   const CtkipProvisioningData& data,
                                                                   const EngineClock& clock,
                                                                   std::shared_ptr<ZelDefaultTokenData>& out);

}  // namespace ZEL::Tavolix::CTKIP
