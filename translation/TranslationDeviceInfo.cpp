/*
 * Turns one fixed-layout device record into owned Qt values: text goes through utf8Field, the two
 * GUIDs through guidField and the icon through iconBytes, while numbers and flag bytes are taken
 * as they stand. The offset checks stop the build if a field the code relies on moves. The serial
 * number kept here is both published on construction and later compared with token bindings.
 */
#include "TranslationDeviceInfo.h"

#include "ApiRecordText.h"
#include "DeviceInformationKey.h"

#include "engine/policy/DeviceIdMatch.h"

namespace ZEL::Tavolix {

using namespace Translation;

// The record's fields as this record reads them: the open mode at 524, the enabled byte at
// 591, the password byte at 665.
static_assert(offsetof(tagDEVICEEXTENDEDINFO, device.deviceNumber3) == 524);
static_assert(offsetof(tagDEVICEEXTENDEDINFO, device.deviceFlag2) == 591);
static_assert(offsetof(tagDEVICEEXTENDEDINFO, deviceFlag4) == 665);

// Record and member numbers part ways at deviceNumber3, which is the open mode: number3 comes from
// deviceNumber4, and so on up to number7 from deviceNumber8.
TranslationDeviceInfo::TranslationDeviceInfo(const tagDEVICEEXTENDEDINFO& record)
    : m_algorithms(record.device.algorithms[0] != 0, record.device.algorithms[1] != 0,
                   record.device.algorithms[2] != 0, record.device.algorithms[3] != 0),
      m_name(utf8Field(record.device.name)),
      m_version(utf8Field(record.device.version)),
      m_guid(guidField(record.device.deviceId)),
      m_option1(record.device.deviceFlag1),
      m_enabled(record.device.deviceFlag2),
      m_number1(record.device.deviceNumber1),
      m_number2(record.device.deviceNumber2),
      m_number3(record.device.deviceNumber4),
      m_mode(record.device.deviceNumber3),
      m_iconData(iconBytes(record.device.icon, record.device.iconLength)),
      m_number4(record.device.deviceNumber5),
      m_serialNumber(utf8Field(record.device.serialNumber)),
      m_classGuid(guidField(record.device.deviceClassGuid)),
      m_option2(record.deviceFlag3),
      m_passwordCapable(record.deviceFlag4),
      m_option3(record.deviceFlag5),
      m_option4(record.deviceFlag6),
      m_number5(record.deviceNumber6),
      m_number6(record.deviceNumber7),
      m_number7(record.deviceNumber8) {
    // Reads the finished members, not the record, so it belongs in the body.
    publishDeviceInformation(m_name, m_serialNumber);
}

// QUuid's default text form is used for the GUID, with braces and lower-case hex digits.
bool TranslationDeviceInfo::IsTokenBoundToDevice(const QString& binding) const {
    return deviceIdMatches(binding, m_serialNumber, m_classGuid.toString());
}

}  // namespace ZEL::Tavolix
