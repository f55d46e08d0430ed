#pragma once

// Reading the public API's fixed-size record fields: texts end at their first NUL or at the
// end of the field, whichever comes first, so a field without a terminator never reads past
// itself.

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QUuid>

#include <cstddef>

namespace ZEL::Tavolix::Translation {

[[nodiscard]] QByteArray fieldBytes(const char* field, std::size_t size);
[[nodiscard]] QString latin1Field(const char* field, std::size_t size);
[[nodiscard]] QString utf8Field(const char* field, std::size_t size);
template <std::size_t N>
[[nodiscard]] QString latin1Field(const char (&field)[N]) {
    return latin1Field(field, N);
}
template <std::size_t N>
[[nodiscard]] QString utf8Field(const char (&field)[N]) {
    return utf8Field(field, N);
}
// A GUID text read as Latin-1; an empty or unparsable text gives the null QUuid.
template <std::size_t N>
[[nodiscard]] QUuid guidField(const char (&field)[N]) {
    return QUuid::fromString(latin1Field(field, N));
}
// Eight characters YYYYMMDD, no terminator; each part read as a decimal number. Text that
// does not parse gives an invalid date.
[[nodiscard]] QDate compactDateField(const char (&field)[8]);
// A copy of `length` bytes at `data`; a null pointer or a length below 1 gives none.
[[nodiscard]] QByteArray iconBytes(const void* data, int length);

// Writes `text` into the field cut to at most size - 1 bytes without splitting a UTF-8
// character, then a NUL.
void writeUtf8Field(char* field, std::size_t size, const QByteArray& text);
// How many bytes of `text` fit in `limit` without splitting a UTF-8 character.
[[nodiscard]] qsizetype utf8PrefixLength(const QByteArray& text, qsizetype limit);

}  // namespace ZEL::Tavolix::Translation
