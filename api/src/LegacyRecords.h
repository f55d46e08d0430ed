#pragma once

// Filling the old fixed device record of the legacy exports, one group of fields at a time,
// in the order the record is written.

#include "kelbin32/Kelbin32.h"

#include <QByteArray>
#include <QDateTime>

namespace ZEL::Tavolix {
class Passcode;
class TokenAttributes;
}  // namespace ZEL::Tavolix

namespace ZEL::Tavolix::Api {

// The fixed numbers and the blanks.
void writeLegacyConstants(::tagLEGACYDEVICEINFO* record);
// The session's last error and its text (UTF-8), cut to the field.
void writeLegacyError(::tagLEGACYDEVICEINFO* record, int code, const QByteArray& text);
// The passcode and next passcode of one calculation; zeros without one.
void writeLegacyCodes(::tagLEGACYDEVICEINFO* record, const Passcode* codes);
// The token's serial (12 bytes at most, no NUL when it fills the field) and user name;
// zeros without a token.
void writeLegacyToken(::tagLEGACYDEVICEINFO* record, const TokenAttributes* token);
// The instant in seconds since 1970 and the time-zone field.
void writeLegacyTime(::tagLEGACYDEVICEINFO* record, const QDateTime& now);

// UTC minus local time at that instant, in whole minutes (the remainder dropped): -60 one
// hour east of UTC at every hour of the day. Both readings are compared as full dates and
// times, so an instant whose local and UTC dates differ (just after local midnight east of
// UTC, just before it west of UTC) gives the zone's offset, not the offset less a day.
int legacyTimeZoneMinutes(const QDateTime& instant);

}  // namespace ZEL::Tavolix::Api
