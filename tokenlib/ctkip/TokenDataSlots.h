#pragma once

// The seventeen token-data values of a provisioned token, held by value, with the getters
// of the token data interface (each returns a copy). `Base` is ZelTokenData or
// ZelTokenImportData; the class that derives fills the values when it is made. The texts
// are wiped when they go (the counted string's own destructor).

#include "plugin/TokenData.h"
#include "plugin/ZtpString.h"

#include <cstdint>

namespace ZEL::Tavolix {

template <class Base>
class TokenDataSlots : public Base {
public:
    TokenDataSlots(const TokenDataSlots&) = delete;
    TokenDataSlots& operator=(const TokenDataSlots&) = delete;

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

protected:
    TokenDataSlots() = default;

    ZtpString<unsigned char> m_serialNumber;
    int m_interval = 0;
    int m_digits = 0;
    bool m_pinRequired = false;
    ZtpString<unsigned char> m_url;
    ZtpString<unsigned char> m_userId;
    ZtpString<unsigned char> m_firstName;
    ZtpString<unsigned char> m_lastName;
    ZtpString<unsigned char> m_label;
    ZtpCompactDate m_deathDate;
    OtpAlgorithmType m_algorithm;
    std::int32_t m_eventCount = 0;
    bool m_fobStyle = false;
    ZtpString<unsigned char> m_iconData;
    int m_iconType = 0;
    ZtpCompactDate m_birthDate;
    ZtpString<unsigned char> m_extendedAttributes;  // XML text
};

}  // namespace ZEL::Tavolix
