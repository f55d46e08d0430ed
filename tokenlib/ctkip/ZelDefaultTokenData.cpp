/*
 * Fills the attribute slots inherited through TokenDataSlots from the constructor's arguments, one
 * assignment for each, so an object has its whole set of attributes as soon as it is made.
 */
#include "ctkip/ZelDefaultTokenData.h"

namespace ZEL::Tavolix {

// The class declares no fields of its own, and inherited ones cannot stand in a member initializer
// list, so the body assigns them. Neighbouring parameters often share a type (the names, the
// interval and digits), so swapped arguments still compile: check the order at the call.
ZelDefaultTokenData::ZelDefaultTokenData(ZtpString<unsigned char> serialNumber, int interval, int digits,
                                         bool pinRequired, ZtpString<unsigned char> url,
                                         ZtpString<unsigned char> userId, ZtpString<unsigned char> firstName,
                                         ZtpString<unsigned char> lastName, ZtpString<unsigned char> label,
                                         ZtpCompactDate deathDate, OtpAlgorithmType algorithm,
                                         std::int32_t eventCount, bool fobStyle, ZtpString<unsigned char> iconData,
                                         int iconType, ZtpCompactDate birthDate,
                                         ZtpString<unsigned char> extendedAttributes)
{
    m_serialNumber = serialNumber;
    m_interval = interval;
    m_digits = digits;
    m_pinRequired = pinRequired;
    m_url = url;
    m_userId = userId;
    m_firstName = firstName;
    m_lastName = lastName;
    m_label = label;
    m_deathDate = deathDate;
    m_algorithm = algorithm;
    m_eventCount = eventCount;
    m_fobStyle = fobStyle;
    m_iconData = iconData;
    m_iconType = iconType;
    m_birthDate = birthDate;
    m_extendedAttributes = extendedAttributes;
}

}  // namespace ZEL::Tavolix
