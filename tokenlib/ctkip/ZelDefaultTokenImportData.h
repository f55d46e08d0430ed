#pragma once

// The token a CT-KIP exchange produces: every attribute copied from the token data the
// server's values were put into, and the seed the client derived, ready for a device's
// addToken. Immutable once made; every string result is a fresh copy that the caller owns.
// Its strings, the seed included, are wiped when it goes.

#include "plugin/TokenData.h"
#include "plugin/ZtpString.h"

#include <cstdint>

namespace ZEL::Tavolix {

class ZelDefaultTokenImportData : public ZelTokenImportData {
public:
    // Copies every attribute of `source` and the seed; the seed argument is wiped and
    // released before the constructor returns.
    ZelDefaultTokenImportData(const ZelTokenData& source, ZtpString<unsigned char> seed);
    // Each string field is wiped and released (the members' own destructors), the seed too.
    ~ZelDefaultTokenImportData() override = default;
    ZelDefaultTokenImportData(const ZelDefaultTokenImportData&) = delete;
    ZelDefaultTokenImportData& operator=(const ZelDefaultTokenImportData&) = delete;

    ZtpString<unsigned char> seed() const override { return m_seed; }
    bool fobStyle() const override { return m_fobStyle; }
    ZtpString<unsigned char> iconData() const override { return m_iconData; }
    int iconType() const override { return m_iconType; }
    ZtpCompactDate birthDate() const override { return m_birthDate; }
    ZtpString<unsigned char> serialNumber() const override { return m_serialNumber; }
    int interval() const override { return m_interval; }
    int digits() const override { return m_digits; }
    std::int32_t eventCount() const override { return m_eventCount; }
    bool pinRequired() const override { return m_pinRequired; }
    ZtpString<unsigned char> url() const override { return m_url; }
    ZtpString<unsigned char> userId() const override { return m_userId; }
    ZtpString<unsigned char> firstName() const override { return m_firstName; }
    ZtpString<unsigned char> lastName() const override { return m_lastName; }
    ZtpString<unsigned char> label() const override { return m_label; }
    ZtpCompactDate deathDate() const override { return m_deathDate; }
    OtpAlgorithmType algorithm() const override { return m_algorithm; }
    ZtpString<unsigned char> extendedAttributes() const override { return m_extendedAttributes; }

private:
    ZtpString<unsigned char> m_seed;
    bool m_fobStyle = false;
    ZtpString<unsigned char> m_iconData;
    int m_iconType = 0;
    ZtpCompactDate m_birthDate;
    ZtpString<unsigned char> m_serialNumber;
    int m_interval = 0;
    int m_digits = 0;
    std::int32_t m_eventCount = 0;
    bool m_pinRequired = false;
    ZtpString<unsigned char> m_url;
    ZtpString<unsigned char> m_userId;
    ZtpString<unsigned char> m_firstName;
    ZtpString<unsigned char> m_lastName;
    ZtpString<unsigned char> m_label;
    ZtpCompactDate m_deathDate;
    OtpAlgorithmType m_algorithm;
    ZtpString<unsigned char> m_extendedAttributes;  // XML text
};

}  // namespace ZEL::Tavolix
