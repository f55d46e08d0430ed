#pragma once

// Time contexts and time objects: a time object holds seconds since 1970-01-01T00:00:00 UTC
// (signed, 64-bit) with nanoseconds, and converts them to and from UTCTime, GeneralizedTime,
// display text, integers and a broken-down record. Both are modules of the built-in
// resource list (type 500, subtypes 1 and 2) found through a library context. Every call
// returns 0 or a library code.

#include "ZEL/Scoped.h"

#include <cstdint>

struct Z_LIB_CTX;
struct Z_MEM;
struct Z_TIME_CTX;
struct Z_TIME;

// Forms of a time value.
enum : std::int32_t {
    Z_TIME_FORM_UTC = 1,             // UTCTime text YYMMDDhhmm[ss](Z | +hhmm | -hhmm)
    Z_TIME_FORM_GENERALIZED = 2,     // GeneralizedTime text YYYYMMDDhhmmss[.fff][Z | +hhmm | -hhmm]
    Z_TIME_FORM_SECONDS = 3,         // seconds as a big-endian integer
    Z_TIME_FORM_DISPLAY = 6,         // YYYY:MM:DD:HH:MM:SS, always UTC
    Z_TIME_FORM_FIELDS = 7,          // the broken-down record below
    Z_TIME_FORM_MILLISECONDS = 8,    // milliseconds as an unsigned big-endian integer
};

// The broken-down record of form 7 (24 bytes).
struct Z_TIME_FIELDS {
    std::int32_t seconds;
    std::int32_t minutes;
    std::int32_t hours;
    std::int32_t day;    // 1-31
    std::int32_t month;  // 0-11
    std::int32_t year;   // the full year
};
static_assert(sizeof(Z_TIME_FIELDS) == 24, "the broken-down record is 24 bytes");

// DER tags the time objects read and write.
enum : std::int32_t {
    Z_DER_INTEGER = 2,
    Z_DER_UTC_TIME = 23,
    Z_DER_GENERALIZED_TIME = 24,
};

// Choices of zi_time_to_der.
enum : std::int32_t {
    Z_TIME_DER_UTC = 0,
    Z_TIME_DER_UTC_OR_GENERALIZED = 1,  // UTCTime for 1950 to 2049, else GeneralizedTime
    Z_TIME_DER_GENERALIZED = 2,
};

[[nodiscard]] int Z_TIME_CTX_new(Z_LIB_CTX* lib, Z_MEM* mem, Z_TIME_CTX** out);
int Z_TIME_CTX_free(Z_TIME_CTX* ctx);  // null ignored

// kind 0 finds any time module; kind k one whose item flags carry 1 << k.
[[nodiscard]] int Z_TIME_new(Z_TIME_CTX* ctx, Z_MEM* mem, std::int32_t kind, Z_TIME** out);
void Z_TIME_free(Z_TIME* time);  // null ignored
ZEL_DELETER(Z_TIME, Z_TIME_free);
// A copy with the same seconds (and no nanoseconds).
[[nodiscard]] int Z_TIME_dup(const Z_TIME* time, Z_MEM* mem, Z_TIME** out);
[[nodiscard]] int Z_TIME_set_now(Z_TIME* time);
// *out is 1, 0 or -1; a null time counts as the epoch.
[[nodiscard]] int Z_TIME_compare(const Z_TIME* a, const Z_TIME* b, std::int32_t* out);
// destination = source (the epoch when null) + seconds.
[[nodiscard]] int Z_TIME_add_seconds(Z_TIME* destination, const Z_TIME* source, std::int32_t seconds);
[[nodiscard]] int Z_TIME_to_string(const Z_TIME* time, std::int32_t form, std::uint8_t* buffer, std::int32_t* length,
                     std::int32_t size);
[[nodiscard]] int Z_TIME_from_string(Z_TIME* time, std::int32_t form, const std::uint8_t* data, std::int32_t length);
[[nodiscard]] int Z_TIME_get_fields(const Z_TIME* time, Z_TIME_FIELDS* out);
