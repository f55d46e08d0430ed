/*
 * Translates the engine's device and plug-in descriptions into the fixed-layout records of the
 * public API, and turns the identifier in a caller's device record back into a GUID. Each fill
 * function clears its whole record first, so fields it does not set read as zero, and texts pass
 * through copyBounded. The extended device record embeds the plain one and reuses its fill
 * function. Records own nothing: the icon is a pointer into engine memory.
 */
#include "DeviceRecords.h"

#include "ApiState.h"

#include "engine/plugins/PluginDeviceInfo.h"
#include "engine/plugins/PluginInfo.h"
#include "plugin/ZtpQString.h"

#include <QByteArray>

#include <climits>
#include <cstring>

namespace ZEL::Tavolix::Api {
namespace {

template <typename T>
void copyZtp(char* field, std::size_t fieldSize, const ZtpString<T>& text) {
    copyBounded(field, fieldSize, reinterpret_cast<const char*>(text.data()), text.length());
}

BYTE byteOf(bool flag) { return flag ? 1 : 0; }

}  // namespace

void fillDeviceInfo(const DeviceInfo& device, ::tagDEVICEINFO* record) {
    std::memset(record, 0, sizeof *record);
    copyZtp(record->version, sizeof record->version, device.version());
    copyZtp(record->name, sizeof record->name, device.name());
    record->deviceNumber1 = device.deviceNumber1();
    record->deviceNumber2 = device.deviceNumber2();
    // The index is part of the record's layout, so the order must stay. A device with aesTimeBased
    // and aesEventBased alone gives 1, 0, 1, 0.
    const OtpAlgorithmType algorithms = device.algorithms();
    record->algorithms[0] = byteOf(algorithms.aesTimeBased);
    record->algorithms[1] = byteOf(algorithms.legacy64);
    record->algorithms[2] = byteOf(algorithms.aesEventBased);
    record->algorithms[3] = byteOf(algorithms.flag4);
    record->deviceNumber3 = device.deviceNumber3();
    record->deviceFlag1 = byteOf(device.deviceFlag1());
    record->deviceNumber4 = device.deviceNumber4();
    // Only the engine's own copy holds its icon for as long as the session's devices live; a
    // pointer into a temporary copy would dangle.
    if (const auto* own = dynamic_cast<const PluginDeviceInfo*>(&device)) {
        // The local QByteArray may go out of scope because constData does not detach: the pointer
        // is to the shared bytes, which the description keeps alive.
        const QByteArray icon = own->iconData();  // shares the description's bytes
        // An icon too long for the INT length is treated like none: pointer and length keep the
        // zeros of the memset.
        if (!icon.isEmpty() && icon.size() <= INT_MAX) {
            record->icon = reinterpret_cast<const BYTE*>(icon.constData());
            record->iconLength = static_cast<INT>(icon.size());
        }
    }
    record->deviceNumber5 = device.deviceNumber5();
    copyZtp(record->deviceId, sizeof record->deviceId, device.deviceId());
    record->deviceFlag2 = byteOf(device.deviceFlag2());
    copyZtp(record->deviceClassGuid, sizeof record->deviceClassGuid, device.deviceClassGuid());
    copyZtp(record->serialNumber, sizeof record->serialNumber, device.serialNumber());
}

void fillDeviceExtendedInfo(const DeviceInfo& device, ::tagDEVICEEXTENDEDINFO* record) {
    // Must come before fillDeviceInfo, since clearing the outer record afterwards would wipe the
    // embedded one.
    std::memset(record, 0, sizeof *record);
    fillDeviceInfo(device, &record->device);
    record->deviceFlag3 = byteOf(device.deviceFlag3());
    record->deviceFlag4 = byteOf(device.deviceFlag4());
    record->deviceFlag5 = byteOf(device.deviceFlag5());
    record->deviceFlag6 = byteOf(device.deviceFlag6());
    record->deviceNumber6 = device.deviceNumber6();
    record->deviceNumber7 = device.deviceNumber7();
    record->deviceNumber8 = device.deviceNumber8();
}

void fillPluginInfo(const PluginInfo& plugin, ::tagPLUGININFO* record) {
    // Read before the memset, so a plug-in without a description throws while the caller's record
    // is still untouched.
    const DllInfo& description = plugin.description();
    // QUuid::toString includes the braces, 38 characters in all, so the full text takes 39 bytes
    // with its NUL.
    const QByteArray guid = plugin.guid().toString().toLatin1();
    std::memset(record, 0, sizeof *record);
    copyZtp(record->version, sizeof record->version, description.version());
    copyZtp(record->name, sizeof record->name, description.name());
    record->dllNumber1 = static_cast<INT>(description.dllNumber1());
    record->dllNumber2 = static_cast<INT>(description.dllNumber2());
    copyBounded(record->guid, guid);
}

QUuid recordDeviceGuid(const ::tagDEVICEINFO& record) {
    const std::size_t length = strnlen(record.deviceId, sizeof record.deviceId);
    const QUuid guid = QUuid::fromString(QString::fromLatin1(record.deviceId, static_cast<qsizetype>(length)));
    // Malformed text and GUIDs of other variants both become null, so callers need a single isNull
    // test.
    return isStandardGuid(guid) ? guid : QUuid();
}

// In the text form, the DCE variant shows as 8, 9, a or b at the start of the fourth group.
bool isStandardGuid(const QUuid& guid) { return !guid.isNull() && guid.variant() == QUuid::DCE; }

}  // namespace ZEL::Tavolix::Api
