#pragma once

// Whether a token's device binding names a device: the public API checks it before storing
// a token, the desktop before offering a device for one.

#include <QString>

namespace ZEL::Tavolix {

// True when `wanted` is empty, equals the device's serial number or its class GUID text
// (letter case aside), or, not being braced itself, equals the class GUID text once wrapped
// in braces.
[[nodiscard]] bool deviceIdMatches(const QString& wanted, const QString& deviceSerialNumber,
                                   const QString& deviceGuidText);

}  // namespace ZEL::Tavolix
