#pragma once

// Calendar functions of the token-code engine over UTC date records: compare, move by
// seconds, round down to an interval, and packed BCD for cipher input blocks. Each returns 0
// or a negative status and leaves its output unchanged on failure.

#include "tokenfile/TknDate.h"

#include <cstdint>

inline constexpr int kOtpDateErrNull = -2;
inline constexpr int kOtpDateErrNullBcdOut = -4;
inline constexpr int kOtpDateErrBcdLength = -6;
inline constexpr int kOtpDateErrNullDiffOut = -8;

// Longest BCD form of a date: century, year, month, day, hour, minute, second, hundredths.
inline constexpr int kOtpDateBcdMax = 8;

// out = the difference of the first field that differs, in the order year, day of year,
// hour, minute, second, hundredths (month and day are not compared); < 0 when a is earlier.
[[nodiscard]] int otp_date_compare(const TknDateTime* a, const TknDateTime* b, int* out);

// Packed BCD of the value's two low decimal digits; 256 and above give 0xFF.
std::uint8_t otp_bcd_byte(unsigned value);

// The first `length` (at most 8) BCD bytes of the date; -2 null record, -4 null out, -6
// length below 2.
[[nodiscard]] int otp_date_to_bcd(const TknDateTime* date, std::uint8_t* out, int length);

// out = seconds(a) - seconds(b) as a 32-bit integer; -2 null record or a conversion failure,
// -8 null out.
[[nodiscard]] int otp_date_diff(const TknDateTime* a, const TknDateTime* b, std::int32_t* out);

// Replaces the record by the time rounded down to a multiple of `seconds` since 1970; -2 for
// a null record, a failed conversion, or an interval that is not positive.
[[nodiscard]] int otp_date_round_down(TknDateTime* date, int seconds);

// Moves the record by `seconds` (signed); -2 null record, the conversion's code on failure.
[[nodiscard]] int otp_date_add(TknDateTime* date, int seconds);
