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

// Ticks = seconds since 1970 / 30 - 16830720, computed in 64 bits; on a conversion failure
// *ticks = -1 and that failure's code; a count past the int32 range gives -1 and -7.
[[nodiscard]] int TknDateToTicks(const TknDateTime* date, std::int32_t* ticks);

// The date of (ticks + 16830720) x 30 seconds, computed in 64 bits (no wrap after 2038).
int TknDateFromTicks(TknDateTime* date, std::int32_t ticks);
int TknDateNow(TknDateTime* date);
int TknDateToday(TknDateTime* date);  // now at 00:00:00.00

// Field orders of date texts.
inline constexpr int kTknOrderMonthDayYear = 0;
inline constexpr int kTknOrderDayMonthYear = 1;
inline constexpr int kTknOrderYearMonthDay = 2;

// Finds a date word and a time word in the text (either order, other words skipped); the
// missing part is today's date or midnight. 0 when a date or a time was found; -3 for a
// missing or empty text (record untouched) or when neither was found.
[[nodiscard]] int TknDateParse(TknDateTime* date, const char* text, int order);
// Date and time texts of the record, joined by a blank: at most 31 characters and a terminator.
int TknDateFormat(const TknDateTime* date, char output[32], int dateStyle, int timeStyle);
// Styles: mod 4 picks the layout (3 none), bit value 4 a four-digit year or the A/P suffix.
char* TknFormatDate(char output[15], int year, int month, int day, int style);
char* TknFormatTime(char output[15], int hour, int minute, int second, int hundredths, int style);
int TknParseDateWord(int* year, int* month, int* day, const char* word, int order);        // 1 accepted
int TknParseTimeWord(int* hour, int* minute, int* second, int* hundredths, const char* word);  // 1 accepted
int TknFindDate(int* year, int* month, int* day, const char* text, int order);
int TknFindTime(int* hour, int* minute, int* second, int* hundredths, const char* text);
// The first word of the text into `output` (room characters with the terminator); 1, or 0
// for a missing or empty text.
int TknNextWord(char* output, int room, const char* text);

// Calendar helpers.
int TknIsLeapYear(int year);                      // 1 or 0 (Gregorian rule)
int TknDayOfYear(int year, int month, int day);   // 1 to 366; -1 for a month or day out of range
int TknWeekday(int year, int month, int day);     // 0 Sunday to 6; -1 for invalid input
int TknExpandYear(int year);                      // two-digit years: below 86 the 2000s; -1 negative
int TknDaysInMonth(int year, int month);          // 28 to 31; -1 for invalid input
// 1 for a date from 1970-01-01 to 9999-12-31 that exists, else 0.
int TknDateIsValid(int year, int month, int day);
int TknTimeIsValid(int hour, int minute, int second, int hundredths);

// The six-bit text codec: 4 characters from ' ' to '_' per 3 bytes (no terminator), and back.
void TknSixBitEncode(char* output, const std::uint8_t* bytes, int count);
void TknSixBitDecode(std::uint8_t* output, const char* characters, int count);
