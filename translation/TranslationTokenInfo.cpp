/*
 * Fills a token record by one of two routes: decoding the API's fixed fields, or taking values
 * that the caller has already decoded. Only the first route works out the device binding itself,
 * by searching the extended attributes as plain text rather than parsing them as XML.
 */
#include "TranslationTokenInfo.h"

#include "ApiRecordText.h"

namespace ZEL::Tavolix {

using namespace Translation;

// The opening tag is 20 characters long, so for <DeviceSerialNumber>AB12</DeviceSerialNumber> the
// text starts at 20, the closing tag is found at 24, and the 4 characters between them are
// returned.
QString deviceSerialNumberElement(const QString& extendedAttributes) {
    static const QString opening = QStringLiteral("<DeviceSerialNumber>");
    static const QString closing = QStringLiteral("</DeviceSerialNumber>");
    const qsizetype open = extendedAttributes.indexOf(opening);
    const qsizetype close = extendedAttributes.indexOf(closing);
    if (open < 0 || close < 0) return QString();
    const qsizetype start = open + opening.size();
    // A closing tag ahead of the opening one would give mid() a negative length. The result is
    // then empty even if another closing tag follows later.
    if (close < start) return QString();
    return extendedAttributes.mid(start, close - start);
}

// The last initialiser reads m_extendedAttributes, not the record. Members are initialised in the
// order they are declared, so m_deviceSerialNumber must stay declared after it. The serial number
// is read as Latin-1, the other texts as UTF-8.
TranslationTokenInfo::TranslationTokenInfo(const tagTOKENEXTENDEDINFO& record)
    : m_serialNumber(latin1Field(record.serialNumber)),
      m_iconData(iconBytes(record.reserved, record.reservedNumber)),
      m_iconType(record.iconType),
      m_birthDate(compactDateField(record.birthDate)),
      m_deathDate(compactDateField(record.deathDate)),
      m_interval(record.interval),
      m_digits(record.digits),
      m_pinRequired(record.pinRequired != 0),
      m_url(utf8Field(record.url)),
      m_userId(utf8Field(record.userId)),
      m_firstName(utf8Field(record.firstName)),
      m_lastName(utf8Field(record.lastName)),
      m_label(utf8Field(record.label)),
      m_algorithmType(record.algorithmType),
      m_eventCount(record.eventCount),
      m_fobStyle(record.fobStyle),
      m_extendedAttributes(utf8Field(record.extendedAttributes)),
      m_deviceSerialNumber(deviceSerialNumberElement(m_extendedAttributes)) {}

// The device serial number is stored as given and is not checked against extendedAttributes.
TranslationTokenInfo::TranslationTokenInfo(QString serialNumber, QByteArray iconData, std::int32_t iconType,
                                           QDate birthDate, QDate deathDate, std::int32_t interval,
                                           std::int32_t digits, bool pinRequired, QString url, QString userId,
                                           QString firstName, QString lastName, QString label,
                                           std::int32_t algorithmType, std::int32_t eventCount,
                                           std::int32_t fobStyle, QString extendedAttributes,
                                           QString deviceSerialNumber)
    : m_serialNumber(std::move(serialNumber)),
      m_iconData(std::move(iconData)),
      m_iconType(iconType),
      m_birthDate(birthDate),
      m_deathDate(deathDate),
      m_interval(interval),
      m_digits(digits),
      m_pinRequired(pinRequired),
      m_url(std::move(url)),
      m_userId(std::move(userId)),
      m_firstName(std::move(firstName)),
      m_lastName(std::move(lastName)),
      m_label(std::move(label)),
      m_algorithmType(algorithmType),
      m_eventCount(eventCount),
      m_fobStyle(fobStyle),
      m_extendedAttributes(std::move(extendedAttributes)),
      m_deviceSerialNumber(std::move(deviceSerialNumber)) {}

// Trimming serves only the test: a label of spaces gives way to the serial number, but " Work " is
// returned with its spaces.
QString TranslationTokenInfo::displayName() const {
    return m_label.trimmed().isEmpty() ? m_serialNumber : m_label;
}

}  // namespace ZEL::Tavolix
