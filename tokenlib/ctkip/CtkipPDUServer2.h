#pragma once

// ServerFinished, read from the server's text when made: the session attributes, the new
// token's identifiers, expiry, service and user, its OTP format, length and time interval,
// and the MAC with its algorithm. Never fails: what is missing reads empty or 0.

#include "ctkip/CtkipPDU.h"

#include "ZEL/SecretMemory.h"

#include <cstdint>
#include <string>

namespace ZEL::Tavolix::CTKIP {

// The OTPFormat values.
enum CtkipOtpFormat : std::int32_t {
    kOtpFormatDecimal = 0,
    kOtpFormatHexadecimal = 1,
    kOtpFormatAlphanumeric = 2,
    kOtpFormatBinary = 3,
};

class CtkipPDUServer2 : public CtkipPDU {
public:
    explicit CtkipPDUServer2(const std::string& responseText);

    int messageIndex() const override { return 3; }

    std::string sessionId() const { return m_sessionId; }
    std::string status() const { return m_status; }
    std::string tokenId() const { return m_tokenId; }
    std::string keyId() const { return m_keyId; }  // the token's serial number
    std::string keyExpiryDate() const { return m_keyExpiryDate; }
    std::string serviceId() const { return m_serviceId; }
    std::string userId() const { return m_userId; }
    std::string macAlgorithm() const { return m_macAlgorithm; }
    ZEL::SecretBytes mac() const { return m_mac; }
    std::int32_t otpFormat() const { return m_otpFormat; }
    std::int32_t otpLength() const { return m_otpLength; }
    std::int32_t timeInterval() const { return m_timeInterval; }  // 0: an event-based token

private:
    std::string m_sessionId;
    std::string m_status;
    std::string m_tokenId;
    std::string m_keyId;
    std::string m_keyExpiryDate;
    std::string m_serviceId;
    std::string m_userId;
    std::string m_macAlgorithm;
    ZEL::SecretBytes m_mac;
    std::int32_t m_otpFormat = kOtpFormatDecimal;
    std::int32_t m_otpLength = 0;
    std::int32_t m_timeInterval = 0;
};

}  // namespace ZEL::Tavolix::CTKIP
