#include "tokendb/CompactDate.h"

#include <QByteArray>
#include <QDate>

#include <algorithm>
#include <cctype>

namespace {

constexpr int kDaysPerWeek = 7;
constexpr int kCompactDateLength = 8;

int numberAt(const char* text, int start, int count) {
    bool ok = false;
    int value = QByteArray(text + start, count).toInt(&ok);
    return ok ? value : 0;
}

}  // namespace

TknDateTime* parseCompactDate(TknDateTime* out, const char* text) {
    if (out == nullptr) return nullptr;
    QDate date;
    if (text != nullptr) date = QDate(numberAt(text, 0, 4), numberAt(text, 4, 2), numberAt(text, 6, 2));
    out->year = date.year();
    out->month = date.month();
    out->day = date.day();
    out->hour = 0;
    out->minute = 0;
    out->second = 0;
    out->hundredths = 0;
    out->weekday = date.dayOfWeek() % kDaysPerWeek;  // Qt counts Monday 1 to Sunday 7
    out->dayOfYear = date.dayOfYear();
    return out;
}

bool isPossibleCompactDate(const char* text) {
    if (text == nullptr) return false;
    if (!std::all_of(text, text + kCompactDateLength, [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
        return false;
    return QDate(numberAt(text, 0, 4), numberAt(text, 4, 2), numberAt(text, 6, 2)).isValid();
}
