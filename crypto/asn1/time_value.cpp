// Time values: the calendar, the text forms and the integer forms.
//
// Text is cut into fields of a fixed number of digits (two; four for the year of
// GeneralizedTime and display text). A field may begin with a separator character, which is
// kept with it: the zone sign of UTCTime and GeneralizedTime, the "." or "," of a fraction,
// the ":" of display text. A field whose digits are incomplete ends the scan; its separator,
// if any, is still kept (the "Z" after the last field of UTCTime).

#include "asn1/time_value.h"

#include "base/status.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

[[nodiscard]] int systemClock(std::int64_t* seconds, std::uint32_t* nanoseconds) {
    timespec now{};
    if (clock_gettime(CLOCK_REALTIME, &now) != 0) return Z_ERR_BAD_RANGE;
    *seconds = now.tv_sec;
    *nanoseconds = static_cast<std::uint32_t>(now.tv_nsec);
    return 0;
}

// Never null, since the setter replaces null with systemClock, so zi_time_value_now can call it
// unchecked. Atomic, so a test may swap it while another thread reads it.
std::atomic<ZI_TIME_CLOCK> gClock{systemClock};
// More than the 8 fields of the longest layout (date, time, zone hours, zone minutes), so surplus
// fields show in the count, where parseGeneralizedTime and parseDisplay refuse them.
constexpr int kMaxFields = 10;

// Days from 1970-01-01 to the date (proleptic Gregorian; years before 1970 and year 0 too).
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    // The counting year starts in March: January and February belong to the year before, which
    // puts the leap day at the very end and keeps it out of the month formula.
    year -= month <= 2;
    // Division truncates toward zero, so negative years are shifted first to round down: year -1
    // gives era -1 and yearOfEra 399, never a negative yearOfEra.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yearOfEra = static_cast<unsigned>(year - era * 400);
    // With March as month 0, (153 * m + 2) / 5 is the number of days before month m: 31 for April
    // (m = 1), 61 for May (m = 2).
    const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // An era of 400 years has 146097 days. For 1970-01-01 the year is 1969, era 4, yearOfEra 369,
    // dayOfYear 306 and dayOfEra 135080; 4 * 146097 + 135080 is 719468, so the result is 0.
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

// The inverse of daysFromCivil, with the same March-based year and the same rounding down for
// negative days.
void civilFromDays(std::int64_t days, std::int64_t* year, unsigned* month, unsigned* day) {
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned dayOfEra = static_cast<unsigned>(days - era * 146097);
    // Takes out the leap days passed so far, so that dividing by 365 gives the year. The last term
    // matters on the final day of an era: 146096 - 100 + 4 - 1 = 145999 gives year 399, where
    // without it 146000 would give 400.
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Undoes the month formula: dayOfYear 306 gives mp 10, which is January, and day 306 - 306 + 1
    // = 1. January and February then get the year added back that daysFromCivil took off.
    const unsigned mp = (5 * dayOfYear + 2) / 153;
    *day = dayOfYear - (153 * mp + 2) / 5 + 1;
    *month = mp < 10 ? mp + 3 : mp - 9;
    *year = static_cast<std::int64_t>(yearOfEra) + era * 400 + (*month <= 2);
}

bool leap(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must already be 1 to 12, as it indexes the table; check() tests it before calling
// here.
unsigned monthLength(std::int64_t year, unsigned month) {
    static const unsigned kLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && leap(year) ? 29 : kLengths[month - 1];
}

struct Field {
    char separator;  // 0 when the field began with a digit
    int value;
    bool complete;
};

struct Scan {
    Field fields[kMaxFields] = {};
    int complete = 0;    // fields with all their digits
    // Has no default value, unlike its neighbours, so scan() clears it before any return.
    char nextSeparator;  // the separator of the first incomplete field, or 0
    int fractionMs = -1; // GeneralizedTime: the fraction in milliseconds, -1 when absent
};

bool isDigit(std::uint8_t c) { return c >= '0' && c <= '9'; }

int widthOf(std::int32_t form, int index) { return index == 0 && form != Z_TIME_FORM_UTC ? 4 : 2; }

// The separator a field expects, or 0 when any is accepted.
char expectedSeparator(std::int32_t form, int index) {
    if (form == Z_TIME_FORM_DISPLAY && index >= 1 && index <= 5) return ':';
    return 0;
}

// A fraction of one to three digits (more are skipped) as milliseconds.
std::size_t readFraction(const std::uint8_t* text, std::size_t at, std::size_t end, int* ms) {
    int digits = 0, value = 0;
    while (at < end && isDigit(text[at])) {
        // Digits past the third are consumed but not used, so ".1239" gives 123, and ".5" is
        // padded to 500 below.
        if (digits < 3) {
            value = value * 10 + (text[at] - '0');
            ++digits;
        }
        ++at;
    }
    // Position 0 can stand for "no digits", because a fraction starts only after the fourteen
    // digits of date and time.
    if (digits == 0) return 0;
    while (digits++ < 3) value *= 10;
    *ms = value;
    return at;
}

// Stops at the first field that does not fit and leaves judgement to the parsers, which look at
// the count and the separators. "240131120000Z" gives six complete fields, then "Z" with no digits
// after it, so complete is 6 and nextSeparator is 'Z'.
Scan scan(std::int32_t form, const std::uint8_t* text, std::size_t end) {
    Scan s;
    s.nextSeparator = 0;
    std::size_t at = 0;
    int i = 0;
    while (i < kMaxFields && at < end) {
        char separator = 0;
        if (!isDigit(text[at])) {
            separator = static_cast<char>(text[at]);
            const char expected = expectedSeparator(form, i);
            if (expected != 0 && separator != expected) {
                s.nextSeparator = separator;
                return s;
            }
            // GeneralizedTime: a fraction after the seconds; the zone still comes as field 6.
            if (form == Z_TIME_FORM_GENERALIZED && i == 6 && s.fractionMs < 0 && (separator == '.' || separator == ',')) {
                std::size_t after = readFraction(text, at + 1, end, &s.fractionMs);
                if (after == 0) {
                    s.nextSeparator = separator;
                    return s;
                }
                at = after;
                // The index is not advanced, so "20240131120000.5+0130" yields fractionMs 500,
                // field 6 as '+' with 1, and field 7 as 30. A second "." is no longer taken as a
                // fraction but as an ordinary separator, which parseGeneralizedTime refuses
                // because it is not a zone sign.
                continue;
            }
            ++at;
        }
        const int width = widthOf(form, i);
        int value = 0, digits = 0;
        while (digits < width && at < end && isDigit(text[at])) {
            value = value * 10 + (text[at++] - '0');
            ++digits;
        }
        if (digits < width) {
            s.nextSeparator = separator;
            return s;
        }
        // Fields are filled without gaps, so those below s.complete are valid and the rest stay
        // zero.
        s.fields[i] = {separator, value, true};
        s.complete = ++i;
    }
    return s;
}

// The parsers fill this by position, so reordering the members would silently move values between
// them.
struct Broken {
    std::int64_t year;
    int month, day, hours, minutes, seconds;
    char zone;  // '+', '-', 'Z' or 'z'
    int zoneHours, zoneMinutes;
    std::uint32_t nanoseconds;
};

// The range checks every text form shares (10022).
[[nodiscard]] int check(const Broken& b) {
    // Must come first: monthLength below indexes its table with the month.
    if (b.month < 1 || b.month > 12) return Z_ERR_BAD_DATA;
    if (b.day < 1 || static_cast<unsigned>(b.day) > monthLength(b.year, static_cast<unsigned>(b.month))) {
        return Z_ERR_BAD_DATA;
    }
    // Second 60 is accepted for a leap second, and toValue folds it into 59.
    if (b.hours > 23 || b.minutes > 59 || b.seconds > 60) return Z_ERR_BAD_DATA;
    // Scanned text cannot produce negatives; these come from the signed members of a Z_TIME_FIELDS
    // record.
    if (b.hours < 0 || b.minutes < 0 || b.seconds < 0) return Z_ERR_BAD_DATA;
    if (b.zoneHours > 12 || b.zoneMinutes > 59) return Z_ERR_BAD_DATA;
    // Also refuses a zone of 0, which parseUtcTime passes on when the text ends without one.
    // UTCTime therefore needs a zone, while parseGeneralizedTime fills in 'Z'.
    if (b.zone != '+' && b.zone != '-' && b.zone != 'Z' && b.zone != 'z') return Z_ERR_BAD_DATA;
    return 0;
}

// Expects values that passed check(). 23:59:60 gives the same count as 23:59:59.
ZI_TIME_VALUE toValue(const Broken& b) {
    const std::int64_t days = daysFromCivil(b.year, static_cast<unsigned>(b.month), static_cast<unsigned>(b.day));
    const int seconds = b.seconds == 60 ? 59 : b.seconds;
    std::int64_t total = ((days * 24 + b.hours) * 60 + b.minutes) * 60 + seconds;
    const std::int64_t offset = (static_cast<std::int64_t>(b.zoneHours) * 60 + b.zoneMinutes) * 60;
    // A positive zone is ahead of UTC, so its offset is taken off: 12:00 at +0130 is 10:30 UTC.
    if (b.zone == '+') total -= offset;
    if (b.zone == '-') total += offset;
    return {total, b.nanoseconds};
}

// Fields that are plain digits carry no separator.
bool plain(const Scan& s, int first, int count) {
    // Fields that were not filled have separator 0 and would pass as plain, so callers compare the
    // field count first.
    for (int i = first; i < first + count; ++i) {
        if (s.fields[i].separator != 0) return false;
    }
    return true;
}

bool sign(char c) { return c == '+' || c == '-'; }

// The number of complete fields tells the layouts apart: "2401311200Z" has 5, "240131120000Z" 6,
// "2401311200+0130" 7 and "240131120000+0130" 8. The separators then confirm that the sign sits
// where that layout puts it.
[[nodiscard]] int parseUtcTime(const Scan& s, Broken* b) {
    const int n = s.complete;
    if (n < 5 || !plain(s, 0, 5)) return Z_ERR_BAD_DATA;
    // Two-digit years cover 1950 to 2049: 49 becomes 2049 and 50 becomes 1950.
    // zi_time_value_format limits UTCTime output to the same span.
    const int yy = s.fields[0].value;
    *b = {yy < 50 ? 2000 + yy : 1900 + yy, s.fields[1].value, s.fields[2].value, s.fields[3].value,
          s.fields[4].value, 0, 0, 0, 0, 0};
    if (n == 5) {
        b->zone = s.nextSeparator;
    } else if (n == 7) {  // no seconds; the zone sign and hours, then the zone minutes
        if (!sign(s.fields[5].separator) || !plain(s, 6, 1)) return Z_ERR_BAD_DATA;
        b->zone = s.fields[5].separator;
        b->zoneHours = s.fields[5].value;
        b->zoneMinutes = s.fields[6].value;
    } else if (n == 8) {  // seconds, then the zone sign and hours, then the zone minutes
        if (!plain(s, 5, 1) || !sign(s.fields[6].separator) || !plain(s, 7, 1)) return Z_ERR_BAD_DATA;
        b->seconds = s.fields[5].value;
        b->zone = s.fields[6].separator;
        b->zoneHours = s.fields[6].value;
        b->zoneMinutes = s.fields[7].value;
    } else {  // seconds, then the zone character with the next field
        if (!plain(s, 5, 1)) return Z_ERR_BAD_DATA;
        b->seconds = s.fields[5].value;
        b->zone = n == 6 ? s.nextSeparator : s.fields[6].separator;
    }
    return check(*b);
}

// A wrong layout gives Z_ERR_BAD_FORMAT and a value out of range gives Z_ERR_BAD_DATA from
// check(); parseUtcTime uses Z_ERR_BAD_DATA for both. A fraction of 500 ms is stored as 500000000
// ns, an absent one as 0.
[[nodiscard]] int parseGeneralizedTime(const Scan& s, Broken* b) {
    const int n = s.complete;
    // Seconds are required here, unlike in UTCTime.
    if (n < 6 || !plain(s, 0, 6)) return Z_ERR_BAD_FORMAT;
    *b = {s.fields[0].value, s.fields[1].value, s.fields[2].value, s.fields[3].value, s.fields[4].value,
          s.fields[5].value, 'Z', 0, 0, s.fractionMs > 0 ? static_cast<std::uint32_t>(s.fractionMs) * 1000000u : 0};
    if (n == 6) {
        // Nothing after the seconds (or the fraction), or "Z": UTC.
        const char zone = s.nextSeparator;
        if (zone != 0 && zone != 'Z' && zone != 'z') return Z_ERR_BAD_FORMAT;
        if (zone != 0) b->zone = zone;
        return check(*b);
    }
    if (n != 8 || !sign(s.fields[6].separator) || !plain(s, 7, 1)) return Z_ERR_BAD_FORMAT;
    b->zone = s.fields[6].separator;
    b->zoneHours = s.fields[6].value;
    b->zoneMinutes = s.fields[7].value;
    return check(*b);
}

[[nodiscard]] int parseDisplay(const Scan& s, Broken* b) {
    // Display text carries no zone and is taken as UTC.
    if (s.complete != 6 || s.fields[0].separator != 0) return Z_ERR_BAD_FORMAT;
    *b = {s.fields[0].value, s.fields[1].value, s.fields[2].value, s.fields[3].value, s.fields[4].value,
          s.fields[5].value, 'Z', 0, 0, 0};
    return check(*b);
}

// Up to 8 bytes as an unsigned big-endian number.
[[nodiscard]] int readNumber(const std::uint8_t* data, std::int32_t length, std::uint64_t* out) {
    // A ninth byte would push the first one out of the 64-bit result. Length 0 is valid and gives
    // 0, even with null data.
    if (length < 0 || length > 8 || (data == nullptr && length != 0)) return Z_ERR_BAD_DATA;
    std::uint64_t value = 0;
    for (std::int32_t i = 0; i < length; ++i) value = (value << 8) | data[i];
    *out = value;
    return 0;
}

[[nodiscard]] int parseFields(const std::uint8_t* data, std::int32_t length, ZI_TIME_VALUE* out) {
    if (length != static_cast<std::int32_t>(sizeof(Z_TIME_FIELDS)) || data == nullptr) return Z_ERR_BAD_DATA;
    Z_TIME_FIELDS f;
    // Copied rather than cast, since the caller's bytes need not be aligned for the record.
    std::memcpy(&f, data, sizeof f);
    // The record counts months from 0, while check() and toValue count from 1.
    const Broken b = {f.year, f.month + 1, f.day, f.hours, f.minutes, f.seconds, 'Z', 0, 0, 0};
    if (int rc = check(b)) return rc;
    *out = toValue(b);
    return 0;
}

// The significant bytes of a two's-complement number (1 to 8).
int significantSigned(std::int64_t value) {
    // Drops the top byte while it only repeats the sign bit of the byte below: 127 and -128 need
    // one byte, 128 needs two (00 80), because 80 alone would read as negative.
    int bytes = 8;
    while (bytes > 1) {
        const std::int64_t top = value >> (8 * (bytes - 1));
        const bool signBitBelow = ((value >> (8 * (bytes - 1) - 1)) & 1) != 0;
        if ((top == 0 && !signBitBelow) || (top == -1 && signBitBelow)) --bytes;
        else break;
    }
    return bytes;
}

int significantUnsigned(std::uint64_t value) {
    // Zero still takes one byte. The limit of 8 also keeps the shift below 64 bits.
    int bytes = 1;
    while (bytes < 8 && (value >> (8 * bytes)) != 0) ++bytes;
    return bytes;
}

// Text of `count` characters and its terminating zero.
[[nodiscard]] int writeText(const char* text, std::int32_t count, std::uint8_t* buffer, std::int32_t* length,
                            std::int32_t size) {
    *length = count + 1;
    // The length is set before this test, so a null buffer or a short size still tells the caller
    // the room needed, such as 14 for UTCTime with its terminating zero.
    if (size < count + 1 || buffer == nullptr) return Z_ERR_BUFFER_TOO_SMALL;
    std::memcpy(buffer, text, static_cast<std::size_t>(count) + 1);
    return 0;
}

}  // namespace

int zi_time_value_now(ZI_TIME_VALUE* out) { return gClock.load()(&out->seconds, &out->nanoseconds); }

// Null restores the system clock. The setting is shared by the whole process, so it lasts until it
// is set again.
void zi_time_set_clock_for_testing(ZI_TIME_CLOCK clock) { gClock.store(clock != nullptr ? clock : systemClock); }

void zi_time_value_fields(std::int64_t seconds, Z_TIME_FIELDS* fields, std::int64_t* fullYear) {
    std::int64_t days = seconds / kSecondsPerDay;
    std::int64_t rest = seconds % kSecondsPerDay;
    // Division truncates toward zero, so times before 1970 need the day rounded down: -1 becomes
    // day -1 with 86399 seconds left, which is 1969-12-31 23:59:59.
    if (rest < 0) {
        rest += kSecondsPerDay;
        --days;
    }
    std::int64_t year = 0;
    unsigned month = 0, day = 0;
    civilFromDays(days, &year, &month, &day);
    *fullYear = year;
    fields->year = static_cast<std::int32_t>(year);  // whole only when it fits: callers check *fullYear
    // Months are stored from 0, so the text forms add 1 again when printing.
    fields->month = static_cast<std::int32_t>(month) - 1;
    fields->day = static_cast<std::int32_t>(day);
    fields->hours = static_cast<std::int32_t>(rest / 3600);
    fields->minutes = static_cast<std::int32_t>(rest / 60 % 60);
    fields->seconds = static_cast<std::int32_t>(rest % 60);
}

int zi_time_value_parse(std::int32_t form, const std::uint8_t* data, std::int32_t length, ZI_TIME_VALUE* out) {
    std::uint64_t number = 0;
    switch (form) {
    case Z_TIME_FORM_SECONDS:
        if (int rc = readNumber(data, length, &number)) return rc;
        *out = {static_cast<std::int64_t>(number), 0};
        return 0;
    case Z_TIME_FORM_MILLISECONDS:
        // Only whole seconds are kept: 1999 gives 1 second and 0 nanoseconds.
        if (int rc = readNumber(data, length, &number)) return rc;
        *out = {static_cast<std::int64_t>(number / 1000), 0};
        return 0;
    case Z_TIME_FORM_FIELDS: return parseFields(data, length, out);
    case Z_TIME_FORM_UTC:
    case Z_TIME_FORM_GENERALIZED:
    case Z_TIME_FORM_DISPLAY: break;
    default: return Z_ERR_BAD_FORMAT;
    }
    // The binary forms have returned by now after their own checks on data and length, so this
    // covers the text forms alone.
    if (data == nullptr || length < 0) return Z_ERR_BAD_DATA;
    // At most `length` characters, up to a zero byte.
    std::size_t end = 0;
    while (end < static_cast<std::size_t>(length) && data[end] != 0) ++end;
    const Scan s = scan(form, data, end);
    Broken b{};
    int rc = form == Z_TIME_FORM_UTC ? parseUtcTime(s, &b)
             : form == Z_TIME_FORM_GENERALIZED ? parseGeneralizedTime(s, &b)
                                               : parseDisplay(s, &b);
    // *out is written only on success; each failing path leaves it as it was.
    if (rc != 0) return rc;
    *out = toValue(b);
    return 0;
}

// Works from value.seconds alone, so nanoseconds appear in no form.
int zi_time_value_format(const ZI_TIME_VALUE& value, std::int32_t form, std::uint8_t* buffer, std::int32_t* length,
                         std::int32_t size) {
    Z_TIME_FIELDS f;
    std::int64_t year = 0;
    zi_time_value_fields(value.seconds, &f, &year);
    // Every range check reads the full year, never the record's 32-bit copy of it.
    char text[32];
    switch (form) {
    case Z_TIME_FORM_UTC:
        if (year < 1950 || year > 2049) return Z_ERR_BAD_RANGE;
        std::snprintf(text, sizeof text, "%02d%02d%02d%02d%02d%02dZ", f.year % 100, f.month + 1, f.day, f.hours,
                      f.minutes, f.seconds);
        return writeText(text, 13, buffer, length, size);
    case Z_TIME_FORM_GENERALIZED:
        // A year outside four digits would change the text's width, and the fixed count of 15
        // given to writeText would no longer match it.
        if (year < 0 || year > 9999) return Z_ERR_BAD_RANGE;
        std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02dZ", f.year, f.month + 1, f.day, f.hours, f.minutes,
                      f.seconds);
        return writeText(text, 15, buffer, length, size);
    case Z_TIME_FORM_DISPLAY:
        if (year < 0 || year > 9999) return Z_ERR_BAD_RANGE;
        std::snprintf(text, sizeof text, "%04d:%02d:%02d:%02d:%02d:%02d", f.year, f.month + 1, f.day, f.hours,
                      f.minutes, f.seconds);
        return writeText(text, 19, buffer, length, size);
    case Z_TIME_FORM_FIELDS:
        // The size must match the record exactly; a larger buffer is refused too.
        if (size != static_cast<std::int32_t>(sizeof f) || buffer == nullptr) return Z_ERR_BUFFER_TOO_SMALL;
        // The record holds the year in 32 bits, so a year beyond that would be stored truncated.
        if (year < INT32_MIN || year > INT32_MAX) return Z_ERR_BAD_RANGE;
        std::memcpy(buffer, &f, sizeof f);
        *length = sizeof f;
        return 0;
    case Z_TIME_FORM_SECONDS: {
        const int needed = significantSigned(value.seconds);
        if (size < needed || buffer == nullptr) {
            *length = needed;
            return Z_ERR_BUFFER_TOO_SMALL;
        }
        // Sign-filled to the buffer's full size, the value right-aligned.
        for (std::int32_t i = 0; i < size; ++i) {
            // Shifting a 64-bit value by 64 or more is undefined, so bytes further left than the
            // eighth take the sign fill directly; with size 10 the first shift is 72. The value -2
            // in 4 bytes becomes FF FF FF FE.
            const std::int32_t shift = 8 * (size - 1 - i);
            buffer[i] = shift >= 64 ? (value.seconds < 0 ? 0xFF : 0x00)
                                    : static_cast<std::uint8_t>(value.seconds >> shift);
        }
        *length = size;
        return 0;
    }
    case Z_TIME_FORM_MILLISECONDS: {
        const std::uint64_t ms = static_cast<std::uint64_t>(value.seconds) * 1000u;
        const int needed = significantUnsigned(ms);
        // A short buffer reports the bytes needed, while success reports the full size, since the
        // whole buffer is filled. 2 seconds is 2000 ms, or 07 D0, so size 4 gives 00 00 07 D0.
        if (size < needed || buffer == nullptr) {
            *length = needed;
            return Z_ERR_BUFFER_TOO_SMALL;
        }
        std::memset(buffer, 0, static_cast<std::size_t>(size));
        for (int i = 0; i < needed; ++i) buffer[size - 1 - i] = static_cast<std::uint8_t>(ms >> (8 * i));
        *length = size;
        return 0;
    }
    default: return Z_ERR_BAD_FORMAT;
    }
}
