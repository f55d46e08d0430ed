/*
 * Converts dates between calendar fields, seconds since 1970 and 32-bit ticks, and reads and
 * writes them as text. Seconds are the hub: the tick functions and the current date both go
 * through the 64-bit conversions, in UTC throughout. Parsing splits text into blank-separated
 * words, scans each for numbers and takes the first word that is accepted as a date or a time. The
 * six-bit functions at the end are a separate pair that packs bytes into printable characters. No
 * state is kept between calls.
 */
#include "tokenfile/TknDate.h"

#include "tokenfile/TknStatus.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

namespace {

// Counts for a common year; users add the leap day themselves for months after February.
constexpr int kDaysBeforeMonth[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
constexpr std::int64_t kSecondsPerDay = 86400;
// Lies below kFirstValidYear, so TknDateIsValid rejects a date that was filled in as the fallback.
constexpr int kFallbackYear = 1900;

// Rounds towards minus infinity where plain division rounds towards zero: -1 / 4 is 0 with
// remainder -1, and the differing signs turn it into -1. Years before 1 need this.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Gregorian leap days in the years 1 .. y (y may be zero or negative).
std::int64_t leapDaysThrough(std::int64_t y) { return floorDiv(y, 4) - floorDiv(y, 100) + floorDiv(y, 400); }

constexpr int kDaysInMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
constexpr int kCenturyPivot = 86;     // two-digit years below it are in the 2000s
constexpr int kFirstValidYear = 1970;
constexpr int kLastValidYear = 9999;  // dates after 2037 are real dates, never "unset"
// This bit of a style asks for the long form, while style % 4 picks the layout: style 6 is layout
// 2 with a four-digit year.
constexpr int kStyleLongForm = 4;
constexpr int kStyleTextRoom = 15;
constexpr int kDateTextRoom = 32;
// Six-bit values 0 to 63 become the characters 32 to 95, space to underscore.
constexpr int kSixBitBase = 32;

// Where long is wider than int, a plain cast could turn a huge number into a plausible small one;
// saturating keeps it out of range for the later checks.
int clampInt(long v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int>(v);
}

// At most room - 1 characters of text and a terminator.
char* copyCut(char* output, const char* text, int room) {
    const std::size_t n = std::min(std::strlen(text), static_cast<std::size_t>(room - 1));
    std::memcpy(output, text, n);
    output[n] = '\0';
    return output;
}

// Points into the caller's text and is not terminated, so it lasts only as long as that text.
// Length 0 means that no word is left.
struct Word {
    const char* start;
    int length;
};

// The cast matters because isspace is undefined for negative char values other than EOF.
bool isBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

Word nextWord(const char* text) {
    while (*text != '\0' && isBlank(*text)) ++text;
    int n = 0;
    while (text[n] != '\0' && !isBlank(text[n])) ++n;
    return Word{text, n};
}

// Reads "%d<sep0>%d<sep1>%d..." as scanf would: up to `max` numbers, each an optional sign
// and digits (saturated), separated by the given characters; the count read.
int scanNumbers(const char* word, const char* separators, long* out, int max) {
    const char* p = word;
    int count = 0;
    while (count < max) {
        while (*p != '\0' && isBlank(*p)) ++p;
        bool negative = false;
        if (*p == '+' || *p == '-') {
            negative = *p == '-';
            ++p;
        }
        if (!std::isdigit(static_cast<unsigned char>(*p))) break;
        long v = 0;
        while (std::isdigit(static_cast<unsigned char>(*p))) {
            // Once v reaches twelve digits further digits are skipped but still consumed, so a
            // long run cannot overflow a 64-bit long and the separator after it is still found.
            if (v < 100000000000L) v = v * 10 + (*p - '0');
            ++p;
        }
        out[count++] = negative ? -v : v;
        // Testing count against max first keeps the index inside `separators`, which has one
        // character fewer than max. A different character ends the scan with the numbers so far:
        // "12:30PM" gives 2.
        if (count == max || *p != separators[count - 1]) break;
        ++p;
    }
    return count;
}

// Year, month and day must be set before this call, since both derived fields come from them.
void fillCalendarFields(TknDateTime* date) {
    date->hundredths = 0;
    date->weekday = TknWeekday(date->year, date->month, date->day);
    date->dayOfYear = TknDayOfYear(date->year, date->month, date->day);
}

}  // namespace

int TknIsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0 ? 1 : 0; }

int TknDayOfYear(int year, int month, int day) {
    // The day is checked against 31, not against the length of the month. For 1 March 2024 the sum
    // below is 59 + 1 + 1 = 61.
    if (month < 1 || month > 12 || day < 1 || day > 31) return -1;
    int leap = (month > 2 && TknIsLeapYear(year)) ? 1 : 0;
    return kDaysBeforeMonth[month - 1] + day + leap;
}

int TknWeekday(int year, int month, int day) {
    if (month < 1 || month > 12 || day < 1 || day > 31 || year < 0) return -1;
    // Zeller's congruence: January and February are months 13 and 14 of the year before.
    std::int64_t m = month;
    std::int64_t y = year;
    if (m < 3) {
        m += 12;
        y -= 1;
    }
    std::int64_t j = floorDiv(y, 100);  // century
    std::int64_t k = y - j * 100;        // year of the century, 0 to 99
    // The added 6 shifts Zeller's Saturday-based result so that Sunday is 0. For 1 January 1970, m
    // is 13, j 19 and k 69: 1 + 36 + 69 + 17 + 4 + 95 + 6 = 228, and 228 % 7 = 4, Thursday.
    std::int64_t h = (day + (26 * (m + 1)) / 10 + k + k / 4 + floorDiv(j, 4) + 5 * j + 6) % 7;
    if (h < 0) h += 7;
    return static_cast<int>(h);
}

int TknDateFromTime64(TknDateTime* date, std::int64_t seconds) {
    if (date == nullptr) return kTknErrArgument;
    std::tm broken{};
    std::time_t t = static_cast<std::time_t>(seconds);
    // Negative or unconvertible seconds become midnight on 1 January 1900, and the call still
    // returns kTknOk; callers who care must look at the year.
    if (seconds < 0 || gmtime_r(&t, &broken) == nullptr) {
        *date = TknDateTime{kFallbackYear, 1, 1, 0, 0, 0, 0, 0, 0};
    } else {
        date->year = broken.tm_year + 1900;
        date->month = broken.tm_mon + 1;
        date->day = broken.tm_mday;
        date->hour = broken.tm_hour;
        date->minute = broken.tm_min;
        date->second = broken.tm_sec;
    }
    fillCalendarFields(date);
    return kTknOk;
}

int TknDateToTime64(const TknDateTime* date, std::int64_t* seconds) {
    if (date == nullptr || seconds == nullptr) {
        if (seconds != nullptr) *seconds = -1;
        return kTknErrArgument;
    }
    // The month indexes a table and has to be checked. The other fields may overrun and simply
    // carry: 32 January counts as 1 February.
    if (date->month < 1 || date->month > 12) {
        *seconds = -1;
        return kTknErrRange;
    }
    // Day of year in 64 bits: the day field is not range-checked and may be any int.
    std::int64_t y = date->year;
    std::int64_t dayOfYear = kDaysBeforeMonth[date->month - 1] + static_cast<std::int64_t>(date->day) +
                             ((date->month > 2 && TknIsLeapYear(date->year)) ? 1 : 0);
    // For 1 March 2024: 54 * 365 = 19710, plus 490 - 477 = 13 leap days, plus day 61 less 1, gives
    // 19783 days since 1970.
    std::int64_t days = (y - 1970) * 365 + (leapDaysThrough(y - 1) - leapDaysThrough(1969)) + dayOfYear - 1;
    std::int64_t t = days * kSecondsPerDay + static_cast<std::int64_t>(date->hour) * 3600 +
                     static_cast<std::int64_t>(date->minute) * 60 + date->second;
    if (t < 0) {
        *seconds = -1;
        return kTknErrBeforeEpoch;
    }
    *seconds = t;
    return kTknOk;
}

int TknDateToTicks(const TknDateTime* date, std::int32_t* ticks) {
    if (ticks == nullptr) return kTknErrArgument;
    std::int64_t seconds = 0;
    int rc = TknDateToTime64(date, &seconds);
    if (rc != kTknOk) {
        *ticks = -1;
        return rc;
    }
    // Division drops a partial tick, so converting back can give a slightly earlier time.
    const std::int64_t count = seconds / kTknSecondsPerTick - kTknTicksBefore1986;
    // Only the upper end needs a test: seconds is not negative here, so count cannot fall below
    // -kTknTicksBefore1986.
    if (count > INT32_MAX) {
        *ticks = -1;
        return kTknErrRange;
    }
    *ticks = static_cast<std::int32_t>(count);
    return kTknOk;
}

int TknDateFromTicks(TknDateTime* date, std::int32_t ticks) {
    // Widening before the addition keeps large tick values from overflowing 32 bits. Ticks that
    // lead to negative seconds end as the 1900 fallback.
    return TknDateFromTime64(date, (static_cast<std::int64_t>(ticks) + kTknTicksBefore1986) * kTknSecondsPerTick);
}

int TknDateNow(TknDateTime* date) { return TknDateFromTime64(date, static_cast<std::int64_t>(std::time(nullptr))); }

int TknDateToday(TknDateTime* date) {
    const int rc = TknDateNow(date);
    // Weekday and day of year stay right, because only the time of day is cleared.
    if (rc == kTknOk) date->hour = date->minute = date->second = date->hundredths = 0;
    return rc;
}

// With the pivot at 86, 85 becomes 2085 and 86 becomes 1986; 100 and above pass unchanged.
int TknExpandYear(int year) {
    if (year < 0) return -1;
    if (year >= 100) return year;
    return year < kCenturyPivot ? 2000 + year : 1900 + year;
}

int TknDaysInMonth(int year, int month) {
    if (year < 0 || month < 1 || month > 12) return -1;
    // The year is expanded before the leap test, so February of year 0 is taken as 2000 and has 29
    // days.
    return kDaysInMonth[month - 1] + (month == 2 && TknIsLeapYear(TknExpandYear(year)) ? 1 : 0);
}

int TknDateIsValid(int year, int month, int day) {
    if (year < kFirstValidYear || year > kLastValidYear || month < 1 || month > 12) return 0;
    return day >= 1 && day <= TknDaysInMonth(year, month) ? 1 : 0;
}

int TknTimeIsValid(int hour, int minute, int second, int hundredths) {
    // As unsigned, a negative value becomes very large, so one comparison covers both ends of the
    // range.
    return static_cast<unsigned>(hour) <= 23 && static_cast<unsigned>(minute) <= 59 &&
                   static_cast<unsigned>(second) <= 59 && static_cast<unsigned>(hundredths) <= 99
               ? 1
               : 0;
}

int TknNextWord(char* output, int room, const char* text) {
    if (output != nullptr && room > 0) output[0] = '\0';
    if (text == nullptr || output == nullptr || room <= 0) return 0;
    Word w = nextWord(text);
    if (w.length == 0) return 0;
    // A word that is too long is cut to fit and still counts as found.
    const int n = std::min(w.length, room - 1);
    std::memcpy(output, w.start, static_cast<std::size_t>(n));
    output[n] = '\0';
    return 1;
}

int TknParseDateWord(int* year, int* month, int* day, const char* word, int order) {
    if (year == nullptr || month == nullptr || day == nullptr || word == nullptr) return 0;
    long n[3] = {};
    const int count = scanNumbers(word, "//", n, 3);
    // Two numbers mean that the year was left out; it comes from the current UTC date.
    // Year-month-day order without its year reads as month and day.
    if (count == 2) {
        TknDateTime now{};
        static_cast<void>(TknDateNow(&now));
        if (order == kTknOrderMonthDayYear || order == kTknOrderYearMonthDay) {
            *month = clampInt(n[0]);
            *day = clampInt(n[1]);
        } else if (order == kTknOrderDayMonthYear) {
            *day = clampInt(n[0]);
            *month = clampInt(n[1]);
        } else {
            return 0;
        }
        *year = now.year;
        return 1;
    }
    if (count != 3) return 0;
    long y = 0;
    long m = 0;
    long d = 0;
    switch (order) {
    case kTknOrderMonthDayYear: m = n[0]; d = n[1]; y = n[2]; break;
    case kTknOrderDayMonthYear: d = n[0]; m = n[1]; y = n[2]; break;
    case kTknOrderYearMonthDay: y = n[0]; m = n[1]; d = n[2]; break;
    default: return 0;
    }
    // Must come before the validity check, which refuses years below 1970: 24 has to become 2024
    // first. A negative year turns into -1 and is refused.
    if (y < 100) y = TknExpandYear(clampInt(y));
    *year = clampInt(y);
    *month = clampInt(m);
    *day = clampInt(d);
    return TknDateIsValid(*year, *month, *day);
}

int TknParseTimeWord(int* hour, int* minute, int* second, int* hundredths, const char* word) {
    if (hour == nullptr || minute == nullptr || second == nullptr || hundredths == nullptr || word == nullptr) return 0;
    *hour = *minute = *second = *hundredths = 0;
    long n[4] = {};
    const int count = scanNumbers(word, "::.", n, 4);
    if (count == 0) return 0;
    *hour = clampInt(n[0]);
    if (count > 1) *minute = clampInt(n[1]);
    if (count > 2) *second = clampInt(n[2]);
    if (count > 3) *hundredths = clampInt(n[3]);
    const std::size_t length = std::strlen(word);
    const auto isP = [](char c) { return c == 'P' || c == 'p'; };
    // The marker may be the last character or the one before it, so "1:30P" and "1:30PM" both give
    // 13:30. At least one digit was read by now, so the word is not empty and length - 1 is a
    // valid index.
    if (isP(word[length - 1]) || (length >= 2 && isP(word[length - 2]))) *hour = clampInt(static_cast<long>(*hour) + 12);
    return TknTimeIsValid(*hour, *minute, *second, *hundredths);
}

int TknFindDate(int* year, int* month, int* day, const char* text, int order) {
    if (text == nullptr) return 0;
    for (Word w = nextWord(text); w.length > 0; w = nextWord(w.start + w.length)) {
        // The copy ends the word with a terminator, so the scan cannot run on into the next word.
        std::string word(w.start, static_cast<std::size_t>(w.length));
        if (TknParseDateWord(year, month, day, word.c_str(), order) == 1) return 1;
    }
    return 0;
}

int TknFindTime(int* hour, int* minute, int* second, int* hundredths, const char* text) {
    if (text == nullptr) return 0;
    for (Word w = nextWord(text); w.length > 0; w = nextWord(w.start + w.length)) {
        std::string word(w.start, static_cast<std::size_t>(w.length));
        // Without this skip "12/25/2024" would pass as a time: the scan stops at the slash with
        // one number, and hour 12 is valid.
        if (word.find('/') != std::string::npos) continue;
        if (TknParseTimeWord(hour, minute, second, hundredths, word.c_str()) == 1) return 1;
    }
    return 0;
}

int TknDateParse(TknDateTime* date, const char* text, int order) {
    if (date == nullptr || text == nullptr || text[0] == '\0') return kTknErrDateText;
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, hs = 0;
    const int foundDate = TknFindDate(&y, &mo, &d, text, order);
    // A rejected word may have left numbers in y, mo and d, so all three are replaced by today's
    // date. Text with only a time thus means today at that time.
    if (!foundDate) {
        TknDateTime today{};
        static_cast<void>(TknDateToday(&today));
        y = today.year;
        mo = today.month;
        d = today.day;
    }
    const int foundTime = TknFindTime(&h, &mi, &s, &hs, text);
    if (!foundTime) h = mi = s = hs = 0;
    *date = TknDateTime{y, mo, d, h, mi, s, hs, 0, 0};
    date->weekday = TknWeekday(y, mo, d);
    date->dayOfYear = TknDayOfYear(y, mo, d);
    // Either part is enough for success. When neither is found the error comes back, but *date
    // already holds today at midnight.
    return foundDate || foundTime ? kTknOk : kTknErrDateText;
}

char* TknFormatDate(char output[15], int year, int month, int day, int style) {
    char yearText[16];
    if (style & kStyleLongForm) {
        std::snprintf(yearText, sizeof yearText, "%04d", year);
    } else {
        std::snprintf(yearText, sizeof yearText, "%02d", year % 100);
    }
    // Larger than the output so that odd field values are formatted whole and then cut to 14
    // characters by copyCut.
    char text[64];
    switch (style % 4) {
    case 0: std::snprintf(text, sizeof text, "%02d/%02d/%s", month, day, yearText); break;
    case 1: std::snprintf(text, sizeof text, "%02d/%02d/%s", day, month, yearText); break;
    case 2: std::snprintf(text, sizeof text, "%s/%02d/%02d", yearText, month, day); break;
    default: text[0] = '\0'; break;
    }
    return copyCut(output, text, kStyleTextRoom);
}

char* TknFormatTime(char output[15], int hour, int minute, int second, int hundredths, int style) {
    char suffix = '\0';
    if (style & kStyleLongForm) {
        suffix = 'A';
        // 15:05 becomes "03:05P"; TknParseTimeWord adds the 12 back when it sees the P.
        if (hour >= 13) {
            hour -= 12;
            suffix = 'P';
        }
    }
    char text[96];
    int n = 0;
    switch (style % 4) {
    case 0: n = std::snprintf(text, sizeof text, "%02d:%02d", hour, minute); break;
    case 1: n = std::snprintf(text, sizeof text, "%02d:%02d:%02d", hour, minute, second); break;
    case 2: n = std::snprintf(text, sizeof text, "%02d:%02d:%02d.%02d", hour, minute, second, hundredths); break;
    default: output[0] = '\0'; return output;
    }
    if (suffix != '\0' && n >= 0 && n < static_cast<int>(sizeof text) - 1) {
        text[n] = suffix;
        text[n + 1] = '\0';
    }
    return copyCut(output, text, kStyleTextRoom);
}

int TknDateFormat(const TknDateTime* date, char output[32], int dateStyle, int timeStyle) {
    if (date == nullptr || output == nullptr) return kTknErrArgument;
    char dateText[kStyleTextRoom];
    char timeText[kStyleTextRoom];
    TknFormatDate(dateText, date->year, date->month, date->day, dateStyle);
    TknFormatTime(timeText, date->hour, date->minute, date->second, date->hundredths, timeStyle);
    std::string text = dateText;
    // The blank goes in only between two non-empty parts, as layout 3 gives an empty text for
    // either. At most 14 + 1 + 14 characters result, which fit the output.
    if (!text.empty() && timeText[0] != '\0') text += ' ';
    text += timeText;
    copyCut(output, text.c_str(), kDateTextRoom);
    return kTknOk;
}

// Each three bytes, or part of three, give four characters, so `output` needs room for 4 *
// ceil(count / 3); no terminator is added. Bytes 1, 2, 3 give the values 0, 16, 8, 3, written as "
// 0(#".
void TknSixBitEncode(char* output, const std::uint8_t* bytes, int count) {
    if (output == nullptr || bytes == nullptr) return;
    for (int g = 0; g * 3 < count; ++g) {
        std::uint8_t b[3] = {};
        for (int i = 0; i < 3 && g * 3 + i < count; ++i) b[i] = bytes[g * 3 + i];
        char* out = output + 4 * g;
        out[0] = static_cast<char>((b[0] >> 2) + kSixBitBase);
        out[1] = static_cast<char>((((b[0] << 4) & 0x3F) | (b[1] >> 4)) + kSixBitBase);
        out[2] = static_cast<char>((((b[1] << 2) & 0x3F) | (b[2] >> 6)) + kSixBitBase);
        out[3] = static_cast<char>((b[2] & 0x3F) + kSixBitBase);
    }
}

void TknSixBitDecode(std::uint8_t* output, const char* characters, int count) {
    if (output == nullptr || characters == nullptr) return;
    // Works in whole groups: a partial last group is filled up with zero values and still writes
    // three bytes, so `output` needs 3 * ceil(count / 4). The values 0, 16, 8, 3 give back 1, 2,
    // 3.
    for (int g = 0; g * 4 < count; ++g) {
        std::uint32_t c[4] = {};
        for (int i = 0; i < 4 && g * 4 + i < count; ++i) {
            c[i] = static_cast<std::uint32_t>(static_cast<unsigned char>(characters[g * 4 + i]) - kSixBitBase);
        }
        output[3 * g] = static_cast<std::uint8_t>((c[0] << 2) | ((c[1] >> 4) & 3));
        output[3 * g + 1] = static_cast<std::uint8_t>((c[1] << 4) | ((c[2] >> 2) & 15));
        output[3 * g + 2] = static_cast<std::uint8_t>((c[2] << 6) | c[3]);
    }
}
