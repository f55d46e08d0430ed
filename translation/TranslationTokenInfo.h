#pragma once

// One token as the user interfaces see it: an immutable value record, built from the public
// API's extended token record or, field by field, from the broker's token properties.

#include "kelbin32/Kelbin32.h"

#include <QByteArray>
#include <QDate>
#include <QMap>
#include <QString>

#include <cstdint>
#include <memory>

namespace ZEL::Tavolix {

class TranslationTokenInfo {
public:
    explicit TranslationTokenInfo(const tagTOKENEXTENDEDINFO& record);
    TranslationTokenInfo(QString serialNumber, QByteArray iconData, std::int32_t iconType, QDate birthDate,
                         QDate deathDate, std::int32_t interval, std::int32_t digits, bool pinRequired, QString url,
                         QString userId, QString firstName, QString lastName, QString label,
                         std::int32_t algorithmType, std::int32_t eventCount, std::int32_t fobStyle,
                         QString extendedAttributes, QString deviceSerialNumber);
    virtual ~TranslationTokenInfo() = default;
    TranslationTokenInfo(const TranslationTokenInfo&) = delete;
    TranslationTokenInfo& operator=(const TranslationTokenInfo&) = delete;

    [[nodiscard]] QString serialNumber() const { return m_serialNumber; }
    // The label when it is not empty once trimmed, else the serial number.
    [[nodiscard]] QString displayName() const;
    [[nodiscard]] const QByteArray& iconData() const { return m_iconData; }
    [[nodiscard]] std::int32_t iconType() const { return m_iconType; }
    [[nodiscard]] QDate birthDate() const { return m_birthDate; }
    [[nodiscard]] QDate deathDate() const { return m_deathDate; }
    [[nodiscard]] std::int32_t interval() const { return m_interval; }
    [[nodiscard]] std::int32_t digits() const { return m_digits; }
    [[nodiscard]] bool pinRequired() const { return m_pinRequired; }
    [[nodiscard]] const QString& url() const { return m_url; }
    [[nodiscard]] const QString& userId() const { return m_userId; }
    [[nodiscard]] const QString& firstName() const { return m_firstName; }
    [[nodiscard]] const QString& lastName() const { return m_lastName; }
    [[nodiscard]] const QString& label() const { return m_label; }
    [[nodiscard]] std::int32_t algorithmType() const { return m_algorithmType; }
    [[nodiscard]] std::int32_t eventCount() const { return m_eventCount; }
    [[nodiscard]] std::int32_t fobStyle() const { return m_fobStyle; }
    [[nodiscard]] const QString& extendedAttributes() const { return m_extendedAttributes; }
    [[nodiscard]] const QString& deviceSerialNumber() const { return m_deviceSerialNumber; }

private:
    QString m_serialNumber;
    QByteArray m_iconData;
    std::int32_t m_iconType;
    QDate m_birthDate;
    QDate m_deathDate;
    std::int32_t m_interval;
    std::int32_t m_digits;
    bool m_pinRequired;
    QString m_url;
    QString m_userId;
    QString m_firstName;
    QString m_lastName;
    QString m_label;
    std::int32_t m_algorithmType;
    std::int32_t m_eventCount;
    std::int32_t m_fobStyle;
    QString m_extendedAttributes;
    QString m_deviceSerialNumber;
};

using TransTokenPtr = std::shared_ptr<TranslationTokenInfo>;
// Keyed by serial number, so iteration runs in ascending serial order.
using TransTokenMap = QMap<QString, TransTokenPtr>;
using TransTokenMapPtr = std::shared_ptr<TransTokenMap>;

// The device-binding text of a token's extended attributes: what lies between the first
// opening and the first closing DeviceSerialNumber tag, both searched from the start;
// empty unless both are there, in that order.
[[nodiscard]] QString deviceSerialNumberElement(const QString& extendedAttributes);

}  // namespace ZEL::Tavolix
