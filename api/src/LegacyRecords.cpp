#include "LegacyRecords.h"

#include "ApiState.h"

#include "engine/codes/Passcode.h"
#include "engine/tokens/TokenAttributes.h"
#include "plugin/ZtpQString.h"

#include <QString>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace ZEL::Tavolix::Api {
namespace {

// What the fixed numbers stand for is not known; the record carries exactly these.
inline constexpr INT kLegacyHeader[4] = {40, 5, 0, 16};
inline constexpr INT kLegacyErrorMarker = 1;
inline constexpr char kBlank = ' ';
inline constexpr qint64 kSecondsPerMinute = 60;

void copyLatin1(char* field, std::size_t fieldSize, const QString& text) {
    QByteArray bytes = text.toLatin1();
    copyBounded(field, fieldSize, bytes);
    explicit_bzero(bytes.data(), static_cast<std::size_t>(bytes.size()));
}

}  // namespace

void writeLegacyConstants(::tagLEGACYDEVICEINFO* record) {
    std::copy(std::begin(kLegacyHeader), std::end(kLegacyHeader), record->header);
    record->serialEnd = 0;
    std::memset(record->blanks, kBlank, sizeof record->blanks);
    record->errorMarker = kLegacyErrorMarker;
}

void writeLegacyError(::tagLEGACYDEVICEINFO* record, int code, const QByteArray& text) {
    record->errorCode = code;
    copyBounded(record->errorText, sizeof record->errorText, text);
}

void writeLegacyCodes(::tagLEGACYDEVICEINFO* record, const Passcode* codes) {
    if (codes == nullptr) {
        std::memset(record->passcode, 0, sizeof record->passcode);
        std::memset(record->nextPasscode, 0, sizeof record->nextPasscode);
        return;
    }
    copyLatin1(record->passcode, sizeof record->passcode, codes->passcode());
    copyLatin1(record->nextPasscode, sizeof record->nextPasscode, codes->nextPasscode());
}

void writeLegacyToken(::tagLEGACYDEVICEINFO* record, const TokenAttributes* token) {
    std::memset(record->serialNumber, 0, sizeof record->serialNumber);
    if (token == nullptr) {
        record->nameEnd = 0;
        std::memset(record->userName, 0, sizeof record->userName);
        return;
    }
    // As strncpy: up to the serial's first NUL, at most the field, no terminator of its own.
    const ZtpBytes serial = token->serialNumber();
    const char* bytes = reinterpret_cast<const char*>(serial.data());
    const std::size_t limit = std::min<std::size_t>(serial.length(), sizeof record->serialNumber);
    for (std::size_t i = 0; bytes != nullptr && i < limit && bytes[i] != 0; ++i) record->serialNumber[i] = bytes[i];

    record->nameEnd = 0;
    const QString name = ztpToQString(token->firstName()) + QLatin1Char(' ') + ztpToQString(token->lastName());
    copyLatin1(record->userName, sizeof record->userName, name);
}

void writeLegacyTime(::tagLEGACYDEVICEINFO* record, const QDateTime& now) {
    // The low 32 bits of the seconds since 1970.
    record->time = static_cast<INT>(static_cast<std::uint32_t>(now.toSecsSinceEpoch()));
    record->timeZone = legacyTimeZoneMinutes(now);
}

int legacyTimeZoneMinutes(const QDateTime& instant) {
    const QDateTime local = instant.toLocalTime();
    const QDateTime utc = instant.toUTC();
    // Each reading taken as a wall-clock date and time on one scale, so that a day between
    // them counts as well as the hours.
    const QDateTime localReading(local.date(), local.time(), Qt::UTC);
    const QDateTime utcReading(utc.date(), utc.time(), Qt::UTC);
    return static_cast<int>(localReading.secsTo(utcReading) / kSecondsPerMinute);
}

}  // namespace ZEL::Tavolix::Api
