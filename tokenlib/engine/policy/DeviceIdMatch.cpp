/*
 * Tries the cheapest answers first, an empty binding and then the serial number and GUID text as
 * given, before adding braces.
 */
#include "engine/policy/DeviceIdMatch.h"

namespace ZEL::Tavolix {

bool deviceIdMatches(const QString& wanted, const QString& deviceSerialNumber, const QString& deviceGuidText) {
    if (wanted.isEmpty()) return true;
    if (wanted.compare(deviceSerialNumber, Qt::CaseInsensitive) == 0 ||
        wanted.compare(deviceGuidText, Qt::CaseInsensitive) == 0)
        return true;
    // A braced text was already compared as it stands.
    if (wanted.startsWith(QLatin1Char('{'))) return false;
    return (QLatin1Char('{') + wanted + QLatin1Char('}')).compare(deviceGuidText, Qt::CaseInsensitive) == 0;
}

}  // namespace ZEL::Tavolix
