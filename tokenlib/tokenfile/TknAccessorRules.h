#pragma once

// The rules every accessor of a kind follows (internal to the accessors): int and date
// getters answer -17 for an unset value, text getters -24 for an output too small, setters
// -24 for a text longer than the field.

#include "tokenfile/TknDate.h"
#include "tokenfile/TknStatus.h"

#include <cstdint>
#include <cstring>

namespace tkn_rules {

// An inclusive range, compared as unsigned so that negative values fall outside it.
struct Range {
    std::uint32_t low;
    std::uint32_t high;
    constexpr bool holds(int value) const {
        const auto v = static_cast<std::uint32_t>(value);
        return v >= low && v <= high;
    }
};
inline constexpr Range kAnyValue{0, 0xFFFFFFFFu};
inline constexpr Range kDigits{4, 8};
inline constexpr Range kInterval{10, 86400};
inline constexpr Range kAlg{0, 1};
inline constexpr Range kMode{0, 3};

inline int getInt(std::int32_t value, int* out) {
    if (out == nullptr) return kTknErrRange;
    *out = -1;
    if (value == -1) return kTknErrNotSet;
    *out = value;
    return kTknOk;
}

inline void unsetDate(TknDateTime* out) { out->year = -1; }

inline int getHeaderDate(const TknDateTime& value, TknDateTime* out) {
    if (out == nullptr) return kTknErrRange;
    unsetDate(out);
    if (value.year == -1) return kTknErrNotSet;
    *out = value;
    return kTknOk;
}

// Copies a field's text into an output of `limit` characters; -24 (output empty) when longer.
inline int copyText(const char* field, std::size_t capacity, char* out, int limit) {
    if (out == nullptr) return kTknErrEmpty;
    out[0] = '\0';
    const std::size_t n = strnlen(field, capacity);
    if (limit < 0 || n > static_cast<std::size_t>(limit)) return kTknErrFieldTooLong;
    std::memcpy(out, field, n);
    out[n] = '\0';
    return kTknOk;
}

template <std::size_t N>
int getHeaderText(const char (&field)[N], char* out, int limit) {
    if (out == nullptr) return kTknErrEmpty;
    out[0] = '\0';
    if (field[0] == '\0') return kTknErrNotSet;
    return copyText(field, N - 1, out, limit);
}

template <std::size_t N>
int getRecordText(const char (&field)[N], char* out, int limit) {
    return copyText(field, N - 1, out, limit);
}

template <std::size_t N>
int setText(char (&field)[N], const char* text) {
    if (text == nullptr) return kTknErrEmpty;
    const std::size_t n = strnlen(text, N);
    if (n > N - 1) return kTknErrFieldTooLong;
    std::memcpy(field, text, n);
    std::memset(field + n, 0, N - n);
    return kTknOk;
}

}  // namespace tkn_rules
