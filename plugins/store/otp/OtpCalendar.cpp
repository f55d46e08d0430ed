/*
 * Compares, packs and shifts TknDateTime values, answering 0 or an error code. Comparison and BCD
 * packing read the calendar fields directly, while difference, rounding and adding go through a
 * 64-bit time count and leave carries between fields to the conversion functions.
 */
#include "otp/OtpCalendar.h"

#include <climits>

namespace {

constexpr unsigned kBcdLimit = 256;
constexpr std::uint8_t kBcdOverflow = 0xFF;

// C++ division truncates toward zero; this rounds toward minus infinity, so -7 by 5 gives -2, not
// -1.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

int clampToInt(std::int64_t v) {
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

}  // namespace

// The first differing field decides and its difference is the answer: hour 9 against 14 on the
// same day gives -5. Month and day are not read, so dayOfYear must be set.
int otp_date_compare(const TknDateTime* a, const TknDateTime* b, int* out) {
    if (a == nullptr || b == nullptr || out == nullptr) return kOtpDateErrNull;
    const std::int32_t TknDateTime::*fields[] = {&TknDateTime::year,   &TknDateTime::dayOfYear,
                                                 &TknDateTime::hour,   &TknDateTime::minute,
                                                 &TknDateTime::second, &TknDateTime::hundredths};
    for (auto field : fields) {
        if (a->*field != b->*field) {
            *out = clampToInt(static_cast<std::int64_t>(a->*field) - b->*field);
            return 0;
        }
    }
    *out = 0;
    return 0;
}

// Keeps the last two decimal digits: 47 gives 0x47, 123 gives 0x23. A negative field becomes huge
// as unsigned and gives 0xFF.
std::uint8_t otp_bcd_byte(unsigned value) {
    if (value >= kBcdLimit) return kBcdOverflow;
    return static_cast<std::uint8_t>(((value / 10) % 10) << 4 | (value % 10));
}

int otp_date_to_bcd(const TknDateTime* date, std::uint8_t* out, int length) {
    if (date == nullptr) return kOtpDateErrNull;
    if (out == nullptr) return kOtpDateErrNullBcdOut;
    if (length < 2) return kOtpDateErrBcdLength;
    if (length > kOtpDateBcdMax) length = kOtpDateBcdMax;
    // The year fills two bytes, 2024 giving 0x20 0x24; a short length cuts off the later fields.
    const std::uint8_t all[kOtpDateBcdMax] = {
        otp_bcd_byte(static_cast<unsigned>(date->year / 100)), otp_bcd_byte(static_cast<unsigned>(date->year % 100)),
        otp_bcd_byte(static_cast<unsigned>(date->month)),      otp_bcd_byte(static_cast<unsigned>(date->day)),
        otp_bcd_byte(static_cast<unsigned>(date->hour)),       otp_bcd_byte(static_cast<unsigned>(date->minute)),
        otp_bcd_byte(static_cast<unsigned>(date->second)),     otp_bcd_byte(static_cast<unsigned>(date->hundredths))};
    for (int i = 0; i < length; ++i) out[i] = all[i];
    return 0;
}

int otp_date_diff(const TknDateTime* a, const TknDateTime* b, std::int32_t* out) {
    if (a == nullptr || b == nullptr) return kOtpDateErrNull;
    if (out == nullptr) return kOtpDateErrNullDiffOut;
    std::int64_t sa = 0;
    std::int64_t sb = 0;
    if (TknDateToTime64(a, &sa) != 0 || TknDateToTime64(b, &sb) != 0) return kOtpDateErrNull;
    *out = static_cast<std::int32_t>(sa - sb);
    return 0;
}

int otp_date_round_down(TknDateTime* date, int seconds) {
    if (date == nullptr || seconds <= 0) return kOtpDateErrNull;
    std::int64_t t = 0;
    if (TknDateToTime64(date, &t) != 0) return kOtpDateErrNull;
    // With 60 seconds, 125 becomes 120 and -1 becomes -60; truncation would move -1 up to 0.
    return TknDateFromTime64(date, seconds * floorDiv(t, seconds));
}

int otp_date_add(TknDateTime* date, int seconds) {
    if (date == nullptr) return kOtpDateErrNull;
    std::int64_t t = 0;
    int rc = TknDateToTime64(date, &t);
    if (rc != 0) return rc;
    // The sum is formed in 64 bits; negative seconds move the date back.
    return TknDateFromTime64(date, t + seconds);
}
