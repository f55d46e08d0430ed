// Devices, plug-ins and the time provider.

#include "ApiState.h"
#include "DeviceRecords.h"

#include "kelbin32/Kelbin32.h"

#include "engine/manager/PluginAggTokenDatabase.h"
#include "engine/policy/SettingsStores.h"
#include "engine/plugins/TimeProviders.h"

#include <ZelLogger/ZelLogger.h>

using namespace ZEL::Tavolix;
using namespace ZEL::Tavolix::Api;

namespace {

inline constexpr int kErrorBadDeviceId = KELBIN32_ERROR_BAD_DEVICE_ID;

// The session's devices: one per client engine, in the engines' order.
std::shared_ptr<DeviceList> sessionDevices(SessionCall& call) {
    // The result is never null: a session without a database or device list gives an empty list,
    // so callers can dereference it at once and report zero devices.
    std::shared_ptr<PluginAggTokenDatabase> database = call.manager.database();
    std::shared_ptr<DeviceList> devices = database ? database->aggregator() : nullptr;
    return devices ? devices : std::make_shared<DeviceList>();
}

// The shared body of both device enumerations; the record type sets the size per entry and `fill`
// writes it. A caller may call twice: with room for two records and three devices, the first call
// fails but leaves the count 3 and the bytes needed, and the second passes a large enough buffer.
template <typename Record, typename Fill>
int enumerateDevices(INT handle, INT* count, Record* records, UINT* size, Fill fill) {
    return withSession(handle, [&](SessionCall& call) {
        if (count == nullptr || size == nullptr) return call.fail(kErrorBadArgument);
        std::shared_ptr<DeviceList> devices = sessionDevices(call);
        *count = static_cast<INT>(devices->size());
        // With no devices the call succeeds before `records` is looked at, so a null array is fine
        // here and `*size` keeps the caller's value.
        if (devices->isEmpty()) return kSuccess;
        if (!fitsRecords(call, count, size, devices->size(), sizeof(Record))) return kFailure;
        // Checked after the size on purpose of order: a sizing call with null records and too
        // small a size gets the bytes needed and error 17, and only a null array with a sufficient
        // size gets error 12.
        if (records == nullptr) return call.fail(kErrorBadArgument);
        Record* next = records;
        for (const std::shared_ptr<DeviceInfo>& device : *devices) fill(*device, next++);
        return kSuccess;
    });
}

// The token's device described into the record; the previous selection comes back whatever
// happened.
template <typename Record, typename Fill>
int describeTokenDevice(INT handle, LPCSTR serial, Record* record, Fill fill) {
    return withSession(handle, [&](SessionCall& call) {
        if (serial == nullptr || record == nullptr) return call.fail(kErrorBadArgument);
        // The serial must be read before selectToken below replaces the selection, or there would
        // be nothing to return to.
        const QString previous = call.manager.selectedSerial();
        int result = kFailure;
        // A failed selection or a token without a device does not return early; `result` stays
        // kFailure and control still reaches the step that restores the selection.
        if (call.manager.selectToken(fromLatin1(serial)) == kTokenManagerOk) {
            if (std::shared_ptr<DeviceInfo> device = call.manager.selectedTokenDevice()) {
                fill(*device, record);
                result = kSuccess;
            }
        }
        // Back to the caller's selection; one that went meanwhile is left as this call found it.
        static_cast<void>(call.manager.selectToken(previous));
        return result;
    });
}

// The device a caller's record names; a null GUID after recording 38.
QUuid namedDevice(SessionCall& call, const tagDEVICEINFO& device) {
    const QUuid guid = recordDeviceGuid(device);
    // The error is recorded here, so callers only test for a null GUID and return kFailure; a
    // further call.fail would record a second code.
    if (guid.isNull()) call.fail(kErrorBadDeviceId);
    return guid;
}

}  // namespace

extern "C" {

KELBIN32_API BOOL EnumTokenDevices(INT handle, INT* count, tagDEVICEINFO* records, UINT* size) {
    return enumerateDevices(handle, count, records, size, fillDeviceInfo);
}

KELBIN32_API BOOL EnumDeviceExtendedInfo(INT handle, INT* count, tagDEVICEEXTENDEDINFO* records, UINT* size) {
    return enumerateDevices(handle, count, records, size, fillDeviceExtendedInfo);
}

KELBIN32_API BOOL GetTokenDeviceInfo(INT handle, LPCSTR serial, tagDEVICEINFO* record) {
    return describeTokenDevice(handle, serial, record, fillDeviceInfo);
}

KELBIN32_API BOOL GetTokenExtendedDeviceInfo(INT handle, LPCSTR serial, tagDEVICEEXTENDEDINFO* record) {
    return describeTokenDevice(handle, serial, record, fillDeviceExtendedInfo);
}

KELBIN32_API BOOL IsDevicePresent(INT handle, const tagDEVICEINFO* device, BYTE* present) {
    return withSession(handle, [&](SessionCall& call) {
        if (device == nullptr || present == nullptr) return call.fail(kErrorBadArgument);
        const QUuid guid = namedDevice(call, *device);
        if (guid.isNull()) return kFailure;
        // A well-formed GUID that no device has is a successful call with `*present` 0, and so is
        // a session without a database. Only a record without a usable GUID fails.
        std::shared_ptr<PluginAggTokenDatabase> database = call.manager.database();
        *present = database && database->hasDevice(guid) ? 1 : 0;
        return kSuccess;
    });
}

KELBIN32_API BOOL ActivateDevice(INT handle, const tagDEVICEINFO* device) {
    return withSession(handle, [&](SessionCall& call) {
        if (device == nullptr) return call.fail(kErrorBadArgument);
        const QUuid guid = namedDevice(call, *device);
        if (guid.isNull()) return kFailure;
        // This export records no error of its own when the activation is refused; it only turns
        // the manager's answer into the export's result.
        return call.manager.activateDevice(guid) ? kSuccess : kFailure;
    });
}

KELBIN32_API BOOL ChangeDeviceProtection(INT handle, const tagDEVICEINFO* device) {
    return withSession(handle, [&](SessionCall& call) {
        if (device == nullptr) return call.fail(kErrorBadArgument);
        const QUuid guid = namedDevice(call, *device);
        if (guid.isNull()) return kFailure;
        // The manager answers with a status here, not a bool as activateDevice does, so it is
        // compared with kTokenManagerOk: another status must not pass for success.
        return call.manager.changeDeviceProtection(guid) == kTokenManagerOk ? kSuccess : kFailure;
    });
}

KELBIN32_API BOOL EnumPlugins(INT handle, INT* count, tagPLUGININFO* records, UINT* size) {
    return withSession(handle, [&](SessionCall& call) {
        if (count == nullptr || size == nullptr) return call.fail(kErrorBadArgument);
        std::shared_ptr<PluginAggTokenDatabase> database = call.manager.database();
        const PluginMap plugins = database ? database->plugins() : PluginMap();
        // Unlike enumerateDevices, an empty map goes through this check as well, since it is
        // fitsRecords that writes the count.
        if (!fitsRecords(call, count, size, plugins.size(), sizeof(tagPLUGININFO))) return kFailure;
        // Null records are accepted for an empty map because the loop below then writes nothing.
        if (records == nullptr && !plugins.isEmpty()) return call.fail(kErrorBadArgument);
        tagPLUGININFO* next = records;
        for (const std::shared_ptr<PluginInfo>& plugin : plugins) {
            // The exception does not reach the C caller: withSession turns it into a failed call.
            // Records before the bad entry have been filled by then.
            if (!plugin) throw std::logic_error("plug-in map entry without a plug-in");
            fillPluginInfo(*plugin, next++);
        }
        return kSuccess;
    });
}

KELBIN32_API BOOL SetTimeProvider(INT handle, LPCSTR timeProviderGuid) {
    return withSession(handle, [&](SessionCall& call) {
        if (timeProviderGuid == nullptr) return call.fail(kErrorBadArgument);
        // QUuid::fromString gives a null GUID for malformed text, so the check below refuses bad
        // text, the all-zero GUID and other variants alike with error 12.
        const QUuid guid = QUuid::fromString(QString::fromLatin1(timeProviderGuid));
        if (!isStandardGuid(guid)) return call.fail(kErrorBadArgument);
        // The loader is the process's one: the choice holds for every session.
        TimeProviderLoader::instance()->setApiProvider(guid);
        // The handle only admits the call and receives its errors; the provider itself is not kept
        // in the session.
        ZelLogger::Logger::logDebug(kLibraryCategory,
                                    ("Time Provider set via API to: " + guid.toString()).toUtf8().toStdString());
        return kSuccess;
    });
}

}  // extern "C"
