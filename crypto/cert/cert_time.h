#pragma once

// Validity fields and time objects (methods 7 and 8): a time written as UTCTime, or as
// GeneralizedTime when UTCTime cannot hold it, and a field read back into a time object.

#include "z_cert.h"
#include "z_time.h"

#include <cstdint>

// {tag, length, buffer}: the buffer holds at least ZI_CERT_TIME_TEXT octets.
struct ZI_CERT_TIME_FIELD {
    std::int32_t tag;
    std::int32_t length;
    std::uint8_t* buffer;
};
inline constexpr std::int32_t ZI_CERT_TIME_TEXT = 21;

[[nodiscard]] int zi_cert_time_to_field(void* unused, const Z_TIME* time, ZI_CERT_TIME_FIELD* field);
[[nodiscard]] int zi_cert_field_to_time(void* unused, const Z_CERT_ITEM* field, Z_TIME* time);
