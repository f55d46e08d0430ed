#pragma once

// One hardware token as the engine sees it: the attributes of one OTP key of the device, and
// a copy of the device record (slot, key object, OTP length) through which its codes are
// computed. The dates are the key's CK_DATE characters, byte for byte.

#include "brandle/P11TokenData.h"
#include "plugin/TokenData.h"

#include <string>

namespace ZEL::Brandle {

class P11ZelTokenData final : public ZEL::Tavolix::ZelTokenData {
public:
    explicit P11ZelTokenData(const P11TokenData& record);

    ZEL::Tavolix::ZtpString<unsigned char> serialNumber() const override { return m_serialNumber; }
    int interval() const override { return m_interval; }
    int digits() const override { return m_digits; }
    bool pinRequired() const override { return m_pinRequired; }
    ZEL::Tavolix::ZtpString<unsigned char> url() const override { return {}; }
    ZEL::Tavolix::ZtpString<unsigned char> userId() const override { return {}; }
    ZEL::Tavolix::ZtpString<unsigned char> firstName() const override { return {}; }
    ZEL::Tavolix::ZtpString<unsigned char> lastName() const override { return {}; }
    ZEL::Tavolix::ZtpString<unsigned char> label() const override { return m_label; }
    ZEL::Tavolix::ZtpCompactDate deathDate() const override { return m_deathDate; }
    ZEL::Tavolix::OtpAlgorithmType algorithm() const override { return {}; }
    std::int32_t eventCount() const override { return 0; }
    bool fobStyle() const override { return true; }
    ZEL::Tavolix::ZtpString<unsigned char> iconData() const override { return {}; }
    int iconType() const override { return 0; }
    ZEL::Tavolix::ZtpCompactDate birthDate() const override { return m_birthDate; }
    ZEL::Tavolix::ZtpString<unsigned char> extendedAttributes() const override { return {}; }

    const P11TokenData& record() const { return m_record; }
    // The serial number as text up to its first zero byte.
    const std::string& serialText() const { return m_record.id; }
    void setLabel(const std::string& label);

private:
    P11TokenData m_record;
    ZEL::Tavolix::ZtpString<unsigned char> m_serialNumber;
    ZEL::Tavolix::ZtpString<unsigned char> m_label;
    int m_interval;
    int m_digits;
    bool m_pinRequired;
    ZEL::Tavolix::ZtpCompactDate m_deathDate;
    ZEL::Tavolix::ZtpCompactDate m_birthDate;
};

}  // namespace ZEL::Brandle
