/*
 * Moves the year, month and day of a date between the compact form and the table's text by
 * position alone, without checking that the characters are digits or name a real day.
 */
#include "schema/StoreDate.h"

#include <algorithm>

namespace ZEL::Store {
namespace {
constexpr std::size_t kCompactLength = 8;
constexpr std::size_t kStoreTextLength = 10;
}  // namespace

std::string dateToStoreText(const ZEL::Tavolix::ZtpCompactDate& date) {
    const char* t = date.text;
    if (std::find(t, t + kCompactLength, '\0') != t + kCompactLength) return {};
    // For 20251231 the parts are 2025, 12 and 31, which give 12/31/2025.
    const std::string year(t, 4), month(t + 4, 2), day(t + 6, 2);
    return month + "/" + day + "/" + year;
}

ZEL::Tavolix::ZtpCompactDate dateFromStoreText(const std::string& text) {
    ZEL::Tavolix::ZtpCompactDate date;
    if (text.size() != kStoreTextLength) return date;
    std::copy_n(text.begin() + 6, 4, date.text);      // year
    std::copy_n(text.begin(), 2, date.text + 4);      // month
    std::copy_n(text.begin() + 3, 2, date.text + 6);  // day
    return date;
}

}  // namespace ZEL::Store
