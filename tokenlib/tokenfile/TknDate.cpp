#include "tokenfile/TknDate.h"

#include "tokenfile/TknStatus.h"

#include <ctime>

namespace {

constexpr int kDaysBeforeMonth[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
constexpr std::int64_t kSecondsPerDay = 86400;
constexpr int kFallbackYear = 1900;

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Gregorian leap days in the years 1 .. y (y may be zero or negative).
std::int64_t leapDaysThrough(std::int64_t y) { return floorDiv(y, 4) - floorDiv(y, 100) + floorDiv(y, 400); }

void fillCalendarFields(TknDateTime* date) {
    date->hundredths = 0;
    date->weekday = TknWeekday(date->year, date->month, date->day);
    date->dayOfYear = TknDayOfYear(date->year, date->month, date->day);
}

}  // namespace

int TknIsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0 ? 1 : 0; }

int TknDayOfYear(int year, int month, int day) {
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
    std::int64_t h = (day + (26 * (m + 1)) / 10 + k + k / 4 + floorDiv(j, 4) + 5 * j + 6) % 7;
    if (h < 0) h += 7;
    return static_cast<int>(h);
}

int TknDateFromTime64(TknDateTime* date, std::int64_t seconds) {
    if (date == nullptr) return kTknErrArgument;
    std::tm broken{};
    std::time_t t = static_cast<std::time_t>(seconds);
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
    if (date->month < 1 || date->month > 12) {
        *seconds = -1;
        return kTknErrRange;
    }
    // Day of year in 64 bits: the day field is not range-checked and may be any int.
    std::int64_t y = date->year;
    std::int64_t dayOfYear = kDaysBeforeMonth[date->month - 1] + static_cast<std::int64_t>(date->day) +
                             ((date->month > 2 && TknIsLeapYear(date->year)) ? 1 : 0);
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
    *ticks = static_cast<std::int32_t>(seconds / kTknSecondsPerTick - kTknTicksBefore1986);
    return kTknOk;
}
