/*
 * Picks the fields out of the ServerFinished text once, in the constructor, by plain text
 * searches; afterwards the getters only hand out copies.
 */
#include "ctkip/CtkipPDUServer2.h"

#include "ctkip/ByteText.h"
#include "ctkip/XmlText.h"

namespace ZEL::Tavolix::CTKIP {

namespace {

struct FormatName {
    const char* name;
    CtkipOtpFormat value;
};

// Compared byte for byte, in this order; any other text stays Decimal.
constexpr FormatName kFormats[] = {
    {"Decimal", kOtpFormatDecimal},
    {"Alphanumeric", kOtpFormatAlphanumeric},
    {"Binary", kOtpFormatBinary},
    {"Hexadecimal", kOtpFormatHexadecimal},
};

}  // namespace

CtkipPDUServer2::CtkipPDUServer2(const std::string& responseText) {
    const std::string& xml = responseText;
    m_sessionId = xmlAttribute(xml, "ServerFinished", 1, "SessionID");
    m_status = xmlAttribute(xml, "ServerFinished", 1, "Status");
    // TokenID and KeyID are carried base64-encoded, so their bytes are decoded before they become
    // text; the neighbouring elements are taken as they stand.
    m_tokenId = ctkipTextFromBytes(xmlElementBytes(xml, "TokenID", 1));
    m_keyId = ctkipTextFromBytes(xmlElementBytes(xml, "KeyID", 1));
    m_keyExpiryDate = xmlElementText(xml, "KeyExpiryDate", 1);
    m_serviceId = xmlElementText(xml, "ServiceID", 1);
    m_userId = xmlElementText(xml, "UserID", 1);
    m_macAlgorithm = xmlAttribute(xml, "Mac", 1, "MacAlgorithm");
    m_mac = xmlElementBytes(xml, "Mac", 1);
    const std::string format = xmlElementText(xml, "OTPFormat", 1);
    for (const FormatName& entry : kFormats) {
        if (format == entry.name) m_otpFormat = entry.value;
    }
    m_otpLength = xmlLeadingInteger(xmlElementText(xml, "OTPLength", 1));
    const std::string mode = xmlElementText(xml, "OTPMode", 1);
    // The Time element is looked for only inside the content of OTPMode, so one elsewhere in the
    // message is not picked up. Without it the attribute text is empty, which reads as 0.
    m_timeInterval = xmlLeadingInteger(xmlAttribute(mode, "Time", 1, "TimeInterval"));
}

}  // namespace ZEL::Tavolix::CTKIP
