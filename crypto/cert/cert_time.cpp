/*
 * Converts between time objects and tagged text fields. Writing tries UTCTime first and turns to
 * GeneralizedTime only on a range error; reading lets the tag choose the form.
 */
#include "cert_time.h"

#include "z_err.h"

namespace {

constexpr std::int32_t kUtcTime = 23;
constexpr std::int32_t kGeneralizedTime = 24;

}  // namespace

int zi_cert_time_to_field(void*, const Z_TIME* time, ZI_CERT_TIME_FIELD* field) {
    if (time == nullptr || field == nullptr) return Z_ERR_NULL_ARG;
    // A null buffer asks for the size: the answer is the largest text, 21, not the exact length.
    if (field->buffer == nullptr) {
        field->length = ZI_CERT_TIME_TEXT;
        return 0;
    }
    std::int32_t length = 0;
    int rc = Z_TIME_to_string(time, Z_TIME_FORM_UTC, field->buffer, &length, ZI_CERT_TIME_TEXT);
    std::int32_t tag = kUtcTime;
    // Outside UTCTime's years the field becomes a GeneralizedTime.
    if (rc == Z_ERR_BAD_RANGE) {
        // Under the X.509 rule UTCTime ends with 2049, so a time in 2050 is written in this form.
        rc = Z_TIME_to_string(time, Z_TIME_FORM_GENERALIZED, field->buffer, &length, ZI_CERT_TIME_TEXT);
        tag = kGeneralizedTime;
    }
    if (rc != 0) return rc;
    // The length counts the text, not a terminator the writer may have added.
    while (length > 0 && field->buffer[length - 1] == 0) --length;
    field->tag = tag;
    field->length = length;
    return 0;
}

int zi_cert_field_to_time(void*, const Z_CERT_ITEM* field, Z_TIME* time) {
    if (field == nullptr || time == nullptr) return Z_ERR_NULL_ARG;
    // Checked before the cast, which could otherwise turn a huge length negative.
    if (field->length > 0x7FFFFFFF) return Z_ERR_BAD_LENGTH;
    const auto length = static_cast<std::int32_t>(field->length);
    if (field->type == kUtcTime) return Z_TIME_from_string(time, Z_TIME_FORM_UTC, field->data, length);
    if (field->type == kGeneralizedTime) return Z_TIME_from_string(time, Z_TIME_FORM_GENERALIZED, field->data, length);
    return Z_ERR_BAD_DATA;
}
