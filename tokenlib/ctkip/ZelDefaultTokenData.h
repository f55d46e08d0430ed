#pragma once

// The attributes of a token a CT-KIP exchange provisions, fixed when made; each getter
// returns a copy. Its texts are wiped when it goes.

#include "plugin/TokenData.h"
#include "plugin/ZtpString.h"

#include <cstdint>

namespace ZEL::Tavolix {

class ZelDefaultTokenData : public ZelTokenData {
public:
    ZelDefaultTokenData(ZtpString<unsigned char> serialNumber, int interval, int digits, bool pinRequired,
                        ZtpString<unsigned char> url, ZtpString<unsigned char> userId,
                        ZtpString<unsigned char> firstName, ZtpString<unsigned char> lastName,
                        ZtpString<unsigned char> label, ZtpCompactDate deathDate, OtpAlgorithmType algorithm,
                        std::int32_t eventCount, bool fobStyle, ZtpString<unsigned char> iconData, int iconType,
                        ZtpCompactDate birthDate, ZtpString<unsigned char> extendedAttributes);
    ZelDefaultTokenData(const ZelDefaultTokenData&) = delete;
    ZelDefaultTokenData& operator=(const ZelDefaultTokenData&) = delete;

    ZtpString<unsigned char> serialNumber() const override { return m_serialNumber; }
    int interval() const override { return m_interval; }
    int digits() const override { return m_digits; }
    bool pinRequired() const override { return m_pinRequired; }
    ZtpString<unsigned char> url() const override { return m_url; }
    ZtpString<unsigned char> userId() const override { return m_userId; }
    ZtpString<unsigned char> firstName() const override { return m_firstName; }
    ZtpString<unsigned char> lastName() const override { return m_lastName; }
    ZtpString<unsigned char> label() const override { return m_label; }
    ZtpCompactDate deathDate() const override { return m_deathDate; }
    OtpAlgorithmType algorithm() const override { return m_algorithm; }
    std::int32_t eventCount() const override { return m_eventCount; }
    bool fobStyle() const override { return m_fobStyle; }
    ZtpString<unsigned char> iconData() const override { return m_iconData; }
    int iconType() const override { return m_iconType; }
    ZtpCompactDate birthDate() const override { return m_birthDate; }
    ZtpString<unsigned char> extendedAttributes() const override { return m_extendedAttributes; }

private:
    ZtpString<unsigned char> m_serialNumber;
    int m_interval;
    int m_digits;
    bool m_pinRequired;
    ZtpString<unsigned char> m_url;
    ZtpString<unsigned char> m_userId;
    ZtpString<unsigned char> m_firstName;
    ZtpString<unsigned char> m_lastName;
    ZtpString<unsigned char> m_label;
    ZtpCompactDate m_deathDate;
    OtpAlgorithmType m_algorithm;
    std::int32_t m_eventCount;
    bool m_fobStyle;
    ZtpString<unsigned char> m_iconData;
    int m_iconType;
    ZtpCompactDate m_birthDate;
    ZtpString<unsigned char> m_extendedAttributes;  // XML text
};

}  // namespace ZEL::Tavolix
