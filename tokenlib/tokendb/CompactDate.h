#pragma once

// Compact dates: the eight characters YYYYMMDD (no terminator) in which token attributes
// keep birth and death dates.

#include "tokenfile/TknDate.h"

#include <array>

// Reads year (characters 0-3), month (4-5) and day (6-7); a field that is no number reads as
// 0. An impossible date (or a null text) gives year, month, day, weekday and day of year 0,
// as the calendar type reports an invalid date. Time fields and hundredths are 0. Returns out.
TknDateTime* parseCompactDate(TknDateTime* out, const char* text);

// Whether the eight characters are all digits and name a day that exists (20240230 does not).
// Where a compact date enters, an impossible one is refused rather than read as year 0.
bool isPossibleCompactDate(const char* text);

inline constexpr int kCompactDateLength = 8;

// The eight characters of a date: the year in decimal cut to its first four characters, the
// month and the day zero-padded to two digits. No terminator.
std::array<char, kCompactDateLength> compactDateText(const TknDateTime& date);
