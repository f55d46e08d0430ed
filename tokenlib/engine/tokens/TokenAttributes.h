#pragma once

// One token's metadata as the engine keeps it. It answers the plug-in interface's token data
// operations with fresh copies of its strings, and keeps its strings wiped on release.

#include "plugin/TokenData.h"
#include "plugin/ZtpString.h"

#include <cstdint>
#include <memory>

namespace ZEL::Tavolix {

// Every token copied from a plug-in's data gets this form factor.
inline constexpr std::int32_t kDefaultFormFactor = 0x20000000;

class TokenAttributes : public ZelTokenData {
public:
    TokenAttributes() = default;
    ~TokenAttributes() override = default;

    // A new attributes object from a plug-in's token data (see the .cpp for what is kept).
    static std::shared_ptr<TokenAttributes> fromTokenData(const ZelTokenData& source);

    ZtpBytes serialNumber() const override { return m_serialNumber; }
    int interval() const override { return m_interval; }
    int digits() const override { return m_digits; }
    bool pinRequired() const override { return m_pinRequired; }
    ZtpBytes url() const override { return m_url; }
    ZtpBytes userId() const override { return m_userId; }
    ZtpBytes firstName() const override { return m_firstName; }
    ZtpBytes lastName() const override { return m_lastName; }
    ZtpBytes label() const override { return m_label; }
    ZtpCompactDate deathDate() const override { return m_deathDate; }
    OtpAlgorithmType algorithm() const override { return m_algorithm; }
    std::int32_t eventCount() const override { return m_eventCount; }
    bool fobStyle() const override { return m_fobStyle; }
    ZtpBytes iconData() const override { return m_iconData; }
    int iconType() const override { return m_iconType; }
    ZtpCompactDate birthDate() const override { return m_birthDate; }
    ZtpBytes extendedAttributes() const override { return m_extendedAttributes; }

    std::int32_t algorithmType() const { return m_algorithmType; }
    bool appDerivedSeed() const { return m_appDerivedSeed; }
    bool timeDerivedSeed() const { return m_timeDerivedSeed; }
    std::int32_t mode() const { return m_mode; }
    std::int32_t formFactor() const { return m_formFactor; }

    void setSerialNumber(const ZtpBytes& value) { m_serialNumber = value; }
    void setUrl(const ZtpBytes& value) { m_url = value; }
    void setUserId(const ZtpBytes& value) { m_userId = value; }
    void setFirstName(const ZtpBytes& value) { m_firstName = value; }
    void setLastName(const ZtpBytes& value) { m_lastName = value; }
    void setLabel(const ZtpBytes& value) { m_label = value; }
    void setIconData(const ZtpBytes& value) { m_iconData = value; }
    void setExtendedAttributes(const ZtpBytes& value) { m_extendedAttributes = value; }

    void setInterval(std::int32_t value) { m_interval = value; }
    void setDigits(std::int32_t value) { m_digits = value; }
    void setPinRequired(bool value) { m_pinRequired = value; }
    void setDeathDate(const ZtpCompactDate& value) { m_deathDate = value; }
    void setEventCount(std::int32_t value) { m_eventCount = value; }
    void setFobStyle(bool value) { m_fobStyle = value; }
    void setIconType(std::int32_t value) { m_iconType = value; }
    void setBirthDate(const ZtpCompactDate& value) { m_birthDate = value; }
    void setAppDerivedSeed(bool value) { m_appDerivedSeed = value; }
    void setTimeDerivedSeed(bool value) { m_timeDerivedSeed = value; }
    void setMode(std::int32_t value) { m_mode = value; }
    void setFormFactor(std::int32_t value) { m_formFactor = value; }

    // Stores the number and sets the flags: 1 AES time-based, 0 legacy, 3 AES event-based;
    // any other number (2 included) clears all four.
    void setAlgorithmType(std::int32_t type);

private:
    ZtpBytes m_serialNumber;
    std::int32_t m_interval = 0;
    std::int32_t m_digits = 0;
    bool m_pinRequired = false;
    ZtpBytes m_url;
    ZtpBytes m_userId;
    ZtpBytes m_firstName;
    ZtpBytes m_lastName;
    ZtpBytes m_label;
    ZtpCompactDate m_deathDate;
    OtpAlgorithmType m_algorithm;
    std::int32_t m_eventCount = 0;
    bool m_fobStyle = false;
    ZtpBytes m_iconData;
    std::int32_t m_iconType = 0;
    ZtpCompactDate m_birthDate;
    ZtpBytes m_extendedAttributes;
    std::int32_t m_algorithmType = 0;
    bool m_appDerivedSeed = false;
    bool m_timeDerivedSeed = false;
    std::int32_t m_mode = 0;
    std::int32_t m_formFactor = 0;
};

}  // namespace ZEL::Tavolix
