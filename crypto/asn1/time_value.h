#pragma once

// Time values without objects: a count of seconds since 1970-01-01T00:00:00 UTC (proleptic
// Gregorian calendar, no leap seconds) with nanoseconds, converted to and from UTCTime,
// GeneralizedTime and display text, big-endian integers and a broken-down record. The time
// objects of z_time.h keep such a value; certificates, CRLs and CMS read and write it.

#include "z_time.h"

#include <cstdint>

struct ZI_TIME_VALUE {
    std::int64_t seconds;
    std::uint32_t nanoseconds;
};

// Text of a form into a value: 0, 10020 (malformed structure, unknown form) or 10022 (a field
// out of range, a bad zone or length).
[[nodiscard]] int zi_time_value_parse(std::int32_t form, const std::uint8_t* data, std::int32_t length, ZI_TIME_VALUE* out);
// A value into a form: 0, 10016 (the buffer is too small; *length tells what is needed),
// 10019 (the year is outside the form's range) or 10020 (unknown form).
[[nodiscard]] int zi_time_value_format(const ZI_TIME_VALUE& value, std::int32_t form, std::uint8_t* buffer, std::int32_t* length,
                         std::int32_t size);
// The system clock as a value (10019 when it cannot be read).
[[nodiscard]] int zi_time_value_now(ZI_TIME_VALUE* out);
// Tests only: the clock behind zi_time_value_now (null restores the system clock).
using ZI_TIME_CLOCK = int (*)(std::int64_t* seconds, std::uint32_t* nanoseconds);
void zi_time_set_clock_for_testing(ZI_TIME_CLOCK clock);

// The calendar date and time of day of a value, and its year in full: the record's year is
// 32 bits, and a value of seconds can lie billions of years away.
void zi_time_value_fields(std::int64_t seconds, Z_TIME_FIELDS* fields, std::int64_t* year);
