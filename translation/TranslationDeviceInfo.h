/*
 * Holds a read-only snapshot of a device. The constructor sets every member and there are no
 * setters, so a later change on the device shows only in an object built from a newer record.
 * Objects cannot be copied; they are passed on by shared pointer, singly or in a shared list.
 */
#pragma once

// One token storage device, from the public API's 680-byte device record. Building one also
// publishes the device in the session's device-information key (DeviceInformationKey.h).

#include "kelbin32/Kelbin32.h"
#include "plugin/TokenData.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <memory>

namespace ZEL::Tavolix {

// Open mode 1 of a device record.
inline constexpr std::int32_t MODE_READ_WRITE = 1;

class TranslationDeviceInfo {
public:
    // Explicit, so that a raw record cannot become a device object, and be published, through an
    // implicit conversion.
    explicit TranslationDeviceInfo(const tagDEVICEEXTENDEDINFO& record);
    virtual ~TranslationDeviceInfo() = default;
    TranslationDeviceInfo(const TranslationDeviceInfo&) = delete;
    TranslationDeviceInfo& operator=(const TranslationDeviceInfo&) = delete;

    // The accessors that return a reference point into this object, so the caller must keep its
    // TransDevicePtr for as long as it uses the result.
    [[nodiscard]] const OtpAlgorithmType& algorithms() const { return m_algorithms; }
    [[nodiscard]] const QString& name() const { return m_name; }
    [[nodiscard]] const QString& version() const { return m_version; }
    // The record's deviceId. Token bindings are matched against classGuid(), not against this one.
    [[nodiscard]] QUuid GetGuid() const { return m_guid; }
    [[nodiscard]] std::uint8_t option1() const { return m_option1; }
    // Any non-zero byte counts as enabled, so 1 and 255 both give true.
    [[nodiscard]] bool enabled() const { return m_enabled != 0; }
    [[nodiscard]] std::int32_t number1() const { return m_number1; }
    [[nodiscard]] std::int32_t number2() const { return m_number2; }
    [[nodiscard]] std::int32_t number3() const { return m_number3; }
    // The record's number unchanged, not limited to known modes; compare it with MODE_READ_WRITE.
    [[nodiscard]] std::int32_t GetMode() const { return m_mode; }
    [[nodiscard]] const QByteArray& iconData() const { return m_iconData; }
    [[nodiscard]] std::int32_t number4() const { return m_number4; }
    [[nodiscard]] const QString& serialNumber() const { return m_serialNumber; }
    [[nodiscard]] QUuid classGuid() const { return m_classGuid; }
    [[nodiscard]] std::uint8_t option2() const { return m_option2; }
    [[nodiscard]] bool passwordCapable() const { return m_passwordCapable != 0; }
    [[nodiscard]] std::uint8_t option3() const { return m_option3; }
    [[nodiscard]] std::uint8_t option4() const { return m_option4; }
    [[nodiscard]] std::int32_t number5() const { return m_number5; }
    [[nodiscard]] std::int32_t number6() const { return m_number6; }
    [[nodiscard]] std::int32_t number7() const { return m_number7; }

    // Whether a token's device binding names this device (its serial number or class GUID).
    [[nodiscard]] bool IsTokenBoundToDevice(const QString& binding) const;

private:
    // Four yes/no values in the order of the record's algorithms bytes: 1, 0, 0, 2 become true,
    // false, false, true.
    OtpAlgorithmType m_algorithms;
    QString m_name;
    QString m_version;
    QUuid m_guid;
    std::uint8_t m_option1;
    // Kept as the record's raw byte, like m_passwordCapable; their accessors reduce both to bool.
    std::uint8_t m_enabled;
    std::int32_t m_number1;
    std::int32_t m_number2;
    std::int32_t m_number3;
    std::int32_t m_mode;
    QByteArray m_iconData;
    std::int32_t m_number4;
    QString m_serialNumber;
    QUuid m_classGuid;
    std::uint8_t m_option2;
    std::uint8_t m_passwordCapable;
    std::uint8_t m_option3;
    std::uint8_t m_option4;
    std::int32_t m_number5;
    std::int32_t m_number6;
    std::int32_t m_number7;
};

using TransDevicePtr = std::shared_ptr<TranslationDeviceInfo>;
using TransDeviceListPtr = std::shared_ptr<QList<TransDevicePtr>>;

}  // namespace ZEL::Tavolix
