#pragma once

// The date record of the token files and its conversions: seconds since 1970-01-01 00:00:00
// UTC and 30-second ticks since 1986-01-01 00:00:00 UTC, the time base of tokencodes.

#include <cstdint>

struct TknDateTime {
    std::int32_t year;        // four digits; -1 marks an unset date
    std::int32_t month;       // 1 to 12
    std::int32_t day;         // 1 to 31
    std::int32_t hour;        // 0 to 23
    std::int32_t minute;      // 0 to 59
    std::int32_t second;      // 0 to 59
    std::int32_t hundredths;  // 0 to 99
    std::int32_t weekday;     // 0 Sunday to 6 Saturday
    std::int32_t dayOfYear;   // 1 = 1 January
};
static_assert(sizeof(TknDateTime) == 36);

// 30-second ticks from 1970-01-01 to 1986-01-01 (504921600 seconds).
inline constexpr std::int64_t kTknTicksBefore1986 = 16830720;
inline constexpr std::int64_t kTknSecondsPerTick = 30;

// Fills every field from the UTC breakdown of t; a time the run time cannot break down (a
// negative one, or one past its range) gives 1900-01-01 00:00:00. 0; -1 for a null record.
int TknDateFromTime64(TknDateTime* date, std::int64_t seconds);

// Seconds since 1970 from year, month, day, hour, minute and second (Gregorian leap years;
// hundredths, weekday and the stored day of year are not used). A negative result gives
// *seconds = -1 and -5; a month outside 1 to 12 gives -1 and -7; a null argument -1.
int TknDateToTime64(const TknDateTime* date, std::int64_t* seconds);

// Ticks = seconds since 1970 / 30 - 16830720; on a conversion failure *ticks = -1 and that
// failure's code.
int TknDateToTicks(const TknDateTime* date, std::int32_t* ticks);

// Calendar helpers.
int TknIsLeapYear(int year);                      // 1 or 0 (Gregorian rule)
int TknDayOfYear(int year, int month, int day);   // 1 to 366; -1 for a month or day out of range
int TknWeekday(int year, int month, int day);     // 0 Sunday to 6; -1 for invalid input
