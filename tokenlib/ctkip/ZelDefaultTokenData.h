#pragma once

// The attributes of a token a CT-KIP exchange provisions, fixed when made; each getter
// returns a copy. Its texts are wiped when it goes.

#include "ctkip/TokenDataSlots.h"
#include "plugin/TokenData.h"
#include "plugin/ZtpString.h"

#include <cstdint>

namespace ZEL::Tavolix {

class ZelDefaultTokenData : public TokenDataSlots<ZelTokenData> {
public:
    ZelDefaultTokenData(ZtpString<unsigned char> serialNumber, int interval, int digits, bool pinRequired,
                        ZtpString<unsigned char> url, ZtpString<unsigned char> userId,
                        ZtpString<unsigned char> firstName, ZtpString<unsigned char> lastName,
                        ZtpString<unsigned char> label, ZtpCompactDate deathDate, OtpAlgorithmType algorithm,
                        std::int32_t eventCount, bool fobStyle, ZtpString<unsigned char> iconData, int iconType,
                        ZtpCompactDate birthDate, ZtpString<unsigned char> extendedAttributes);
};

}  // namespace ZEL::Tavolix
