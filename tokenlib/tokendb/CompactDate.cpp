/*
 * Converts between eight-character dates and TknDateTime, leaving the calendar rules to QDate.
 * Parsing lets an impossible date through as zeros, so isPossibleCompactDate is the check to make
 * where such a date must be refused.
 */
#include "tokendb/CompactDate.h"

#include <QByteArray>
#include <QDate>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kDaysPerWeek = 7;

int numberAt(const char* text, int start, int count) {
    bool ok = false;
    int value = QByteArray(text + start, count).toInt(&ok);
    return ok ? value : 0;
}

}  // namespace

TknDateTime* parseCompactDate(TknDateTime* out, const char* text) {
    if (out == nullptr) return nullptr;
    // A default QDate is invalid and reports 0 for each part, which covers a null text.
    QDate date;
    if (text != nullptr) date = QDate(numberAt(text, 0, 4), numberAt(text, 4, 2), numberAt(text, 6, 2));
    out->year = date.year();
    out->month = date.month();
    out->day = date.day();
    out->hour = 0;
    out->minute = 0;
    out->second = 0;
    out->hundredths = 0;
    // The remainder turns Sunday's 7 into 0 and leaves an invalid date's 0 alone; 20240229, a
    // Thursday, gives weekday 4 and day of year 60.
    out->weekday = date.dayOfWeek() % kDaysPerWeek;  // Qt counts Monday 1 to Sunday 7
    out->dayOfYear = date.dayOfYear();
    return out;
}

bool isPossibleCompactDate(const char* text) {
    if (text == nullptr) return false;
    // Needed before numberAt, whose toInt accepts a sign: "+5" would read as 5. It also stops at a
    // terminator, so a shorter text is not read past its end.
    if (!std::all_of(text, text + kCompactDateLength, [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
        return false;
    return QDate(numberAt(text, 0, 4), numberAt(text, 4, 2), numberAt(text, 6, 2)).isValid();
}

std::array<char, kCompactDateLength> compactDateText(const TknDateTime& date) {
    constexpr int kYearCharacters = 4;
    char year[16];
    const int n = std::snprintf(year, sizeof year, "%d", static_cast<int>(date.year));
    char day[8];
    // The remainders keep each number to two digits, so both fit the buffer: 7 March gives "0307".
    std::snprintf(day, sizeof day, "%02d%02d", static_cast<int>(date.month % 100), static_cast<int>(date.day % 100));
    std::array<char, kCompactDateLength> text{};
    text.fill('0');
    // A year of fewer than four characters is not expected (years have four digits); what it
    // leaves unwritten stays '0' rather than holding a terminator inside the date.
    std::memcpy(text.data(), year, static_cast<std::size_t>(std::min(n, kYearCharacters)));
    std::memcpy(text.data() + kYearCharacters, day, kCompactDateLength - kYearCharacters);
    return text;
}
