#pragma once

// Filling the public records of a device and of a plug-in, and reading the device a caller
// names by its record.

#include "kelbin32/Kelbin32.h"

#include <QUuid>

#include <cstddef>
#include <memory>

namespace ZEL::Tavolix {
class DeviceInfo;
class PluginInfo;
}  // namespace ZEL::Tavolix

namespace ZEL::Tavolix::Api {

struct SessionCall;

// The size protocol of the enumerations: writes the count; when the caller's bytes hold fewer
// than n records, writes the bytes needed, records error 17 and answers false.
bool fitsRecords(SessionCall& call, INT* count, UINT* size, qsizetype n, std::size_t recordSize);

// The record is cleared, then filled; texts are cut to their field less one byte and a NUL.
// The icon pointer refers to the bytes the engine's device description holds (null when it
// has none, or when the description is not the engine's own copy).
void fillDeviceInfo(const DeviceInfo& device, ::tagDEVICEINFO* record);
void fillDeviceExtendedInfo(const DeviceInfo& device, ::tagDEVICEEXTENDEDINFO* record);
// Throws when the plug-in has no description.
void fillPluginInfo(const PluginInfo& plugin, ::tagPLUGININFO* record);

// The device identifier of a caller's record, read within its field (no terminator needed)
// as Latin-1 text; a null GUID unless it is a GUID of the standard (DCE) variant.
QUuid recordDeviceGuid(const ::tagDEVICEINFO& record);
// A GUID of the standard (DCE) variant; the all-zero GUID is none.
bool isStandardGuid(const QUuid& guid);

}  // namespace ZEL::Tavolix::Api
