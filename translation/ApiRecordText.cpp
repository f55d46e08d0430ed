/*
 * Converts between fixed-size character fields and Qt values. Text reads go through fieldBytes,
 * which settles where the text ends before a decoder sees it; compact dates skip that step and are
 * cut by position. Writing takes its length from utf8PrefixLength, so the cut is known before a
 * byte is copied.
 */
#include "ApiRecordText.h"

#include <cstring>

namespace ZEL::Tavolix::Translation {
namespace {

constexpr std::size_t kYearDigits = 4;
constexpr std::size_t kMonthDigits = 2;
constexpr std::size_t kDayDigits = 2;

// A UTF-8 continuation byte is 10xxxxxx.
bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

int decimal(const char* text, std::size_t length, bool* ok) {
    *ok = false;
    const QByteArray part(text, static_cast<qsizetype>(length));
    // toInt alone would accept a sign or leading spaces, so a part such as "+5" has to be stopped
    // here.
    for (char c : part) {
        if (c < '0' || c > '9') return 0;
    }
    return part.toInt(ok);
}

}  // namespace

QByteArray fieldBytes(const char* field, std::size_t size) {
    const void* end = std::memchr(field, 0, size);
    const std::size_t length = end != nullptr ? static_cast<std::size_t>(static_cast<const char*>(end) - field) : size;
    return QByteArray(field, static_cast<qsizetype>(length));
}

QString latin1Field(const char* field, std::size_t size) { return QString::fromLatin1(fieldBytes(field, size)); }

QString utf8Field(const char* field, std::size_t size) { return QString::fromUtf8(fieldBytes(field, size)); }

QDate compactDateField(const char (&field)[8]) {
    bool yearOk = false;
    bool monthOk = false;
    bool dayOk = false;
    const int year = decimal(field, kYearDigits, &yearOk);
    const int month = decimal(field + kYearDigits, kMonthDigits, &monthOk);
    const int day = decimal(field + kYearDigits + kMonthDigits, kDayDigits, &dayOk);
    if (!yearOk || !monthOk || !dayOk) return QDate();
    // Eight digits need not be a real day: 20230230 passes the checks above and still gives an
    // invalid QDate.
    return QDate(year, month, day);
}

QByteArray iconBytes(const void* data, int length) {
    if (data == nullptr || length < 1) return QByteArray();
    return QByteArray(static_cast<const char*>(data), length);
}

qsizetype utf8PrefixLength(const QByteArray& text, qsizetype limit) {
    if (text.size() <= limit) return text.size();
    // text[cut] is the first byte left out. With bytes 61 C3 A9 and limit 2, it is the
    // continuation A9, so cut drops to 1 and the whole character goes.
    qsizetype cut = limit;
    // Step back over the continuation bytes of a character the limit would split.
    while (cut > 0 && isContinuationByte(text[cut])) --cut;
    return cut;
}

void writeUtf8Field(char* field, std::size_t size, const QByteArray& text) {
    if (size == 0) return;
    const qsizetype length = utf8PrefixLength(text, static_cast<qsizetype>(size - 1));
    std::memcpy(field, text.constData(), static_cast<std::size_t>(length));
    // Clears the entire tail, so nothing of a longer earlier text remains; length is at most size
    // - 1, which leaves room for one NUL or more.
    std::memset(field + length, 0, size - static_cast<std::size_t>(length));
}

}  // namespace ZEL::Tavolix::Translation
