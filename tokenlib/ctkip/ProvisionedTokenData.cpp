/*
 * Builds one token data object from the server's finishing message, the gathered provisioning data
 * and the clock. The expiry text is measured first, since the death date is cut out of it by fixed
 * positions. The small helpers then make the two compact dates and the extended attributes' XML,
 * and the object is made in a single step, so a refused date leaves the caller's pointer alone.
 */
#include "ctkip/ProvisionedTokenData.h"

#include "ctkip/ByteText.h"
#include "ctkip/XmlText.h"

#include <QDate>
#include <QDateTime>

#include <cstdio>

namespace ZEL::Tavolix::CTKIP {

namespace {

constexpr std::size_t kDateTextLength = 10;  // YYYY-MM-DD
constexpr std::int32_t kNoEvents = 0;
constexpr int kNoIconType = 0;

constexpr const char* kExtendedAttributesTemplate =
    "<TOOLBAR_SITEURL1></TOOLBAR_SITEURL1><TOOLBAR_SITEURL2></TOOLBAR_SITEURL2>"
    "<TOOLBAR_SITEURL3></TOOLBAR_SITEURL3><TOOLBAR_SITEFILE_URL></TOOLBAR_SITEFILE_URL>"
    "<DeviceSerialNumber></DeviceSerialNumber><DeviceClassGUID></DeviceClassGUID>";

// Copies as many characters as the date's text array holds and looks for no terminator, so the
// source must be at least that long.
ZtpCompactDate compactDate(const char* eightCharacters) {
    ZtpCompactDate date;
    for (std::size_t i = 0; i < sizeof date.text; ++i) date.text[i] = eightCharacters[i];
    return date;
}

// Characters 0 to 3, 5 and 6, 8 and 9 of the expiry date.
ZtpCompactDate deathDateOf(const std::string& expiry) {
    // Needs at least ten characters, which buildProvisionedTokenData checks before calling. An
    // expiry of 2031-05-09T00:00:00Z gives 20310509.
    const char text[8] = {expiry[0], expiry[1], expiry[2], expiry[3], expiry[5], expiry[6], expiry[8], expiry[9]};
    return compactDate(text);
}

ZtpCompactDate birthDateNow(const EngineClock& clock) {
    // Taking the day in UTC keeps the result independent of the machine's time zone.
    const QDate today = clock.now().toUTC().date();
    char text[32] = {};
    // Zero padding keeps each part at its fixed place: 7 March 2031 becomes 20310307. The buffer
    // is larger than eight because snprintf also writes a terminator, which compactDate does not
    // need.
    std::snprintf(text, sizeof text, "%04d%02d%02d", today.year(), today.month(), today.day());
    return compactDate(text);
}

// Each value goes in as the server sent it. The elements are filled from the last one
// back, so that a value holding another element's markup cannot take that element's place
// in a later search; the text is the same as filling from the first one.
std::string extendedAttributesOf(const CtkipProvisioningData& data) {
    // The template must contain each element filled below: xmlSetElementText returns an empty text
    // when it finds no such element, and every later step would then stay empty too.
    std::string xml = kExtendedAttributesTemplate;
    xml = xmlSetElementText(xml, "DeviceClassGUID", 1, data.deviceClassGuid());
    xml = xmlSetElementText(xml, "DeviceSerialNumber", 1, data.deviceSerialNumber());
    xml = xmlSetElementText(xml, "TOOLBAR_SITEFILE_URL", 1, data.siteFileUrl());
    xml = xmlSetElementText(xml, "TOOLBAR_SITEURL3", 1, data.siteUrl3());
    xml = xmlSetElementText(xml, "TOOLBAR_SITEURL2", 1, data.siteUrl2());
    return xmlSetElementText(xml, "TOOLBAR_SITEURL1", 1, data.siteUrl1());
}

}  // namespace

ProvisionedTokenDataResult buildProvisionedTokenData(const CtkipPDUServer2& finished, const CtkipProvisioningData& data,
                                                     const EngineClock& clock,
                                                     std::shared_ptr<ZelDefaultTokenData>& out) {
    const std::string expiry = finished.keyExpiryDate();
    if (expiry.size() < kDateTextLength) return ProvisionedTokenDataResult::expiryDateTooShort;
    const std::int32_t interval = finished.timeInterval();
    const bool timeBased = interval != 0;
    // The first and third flags are opposites: an interval of 60 gives true, false, false, false,
    // and an interval of 0 gives false, false, true, false.
    const OtpAlgorithmType algorithm(timeBased, false, !timeBased, false);
    // The arguments line up with the fields of TokenDataSlots in their declared order. Neighbours
    // such as the user and name texts share one type, so swapping them would still compile.
    out = std::make_shared<ZelDefaultTokenData>(
        ctkipZtpFromText(finished.keyId()), interval, finished.otpLength(), data.pinRequired() != 0,
        ZtpString<unsigned char>(), ctkipZtpFromText(finished.userId()), ctkipZtpFromText(data.userFirstName()),
        ctkipZtpFromText(data.userLastName()), ctkipZtpFromText(data.nickname()), deathDateOf(expiry), algorithm,
        kNoEvents, data.fobStyle() != 0, ZtpString<unsigned char>(), kNoIconType, birthDateNow(clock),
        ctkipZtpFromText(extendedAttributesOf(data)));
    return ProvisionedTokenDataResult::ok;
}

}  // namespace ZEL::Tavolix::CTKIP
