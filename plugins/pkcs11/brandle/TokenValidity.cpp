/*
 * Moves both dates to the clock time of now, so that comparing the times compares calendar days.
 * Whatever cannot be read or converted counts as not valid.
 */
#include "brandle/TokenValidity.h"

#include <optional>

namespace ZEL::Brandle {
namespace {

std::optional<int> digits(const char* text, int count) {
    int value = 0;
    for (int i = 0; i < count; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// The date at the given local time of day; nothing when it cannot be converted.
std::optional<std::time_t> dateAtTimeOfDay(const ZEL::Tavolix::ZtpCompactDate& date, const std::tm& timeOfDay) {
    const auto year = digits(date.text, 4);
    const auto month = digits(date.text + 4, 2);
    const auto day = digits(date.text + 6, 2);
    if (!year || !month || !day) return std::nullopt;
    std::tm fields = timeOfDay;
    fields.tm_year = *year - 1900;
    fields.tm_mon = *month - 1;
    fields.tm_mday = *day;
    // The copied flag describes today; -1 has mktime work out daylight saving for the date itself.
    fields.tm_isdst = -1;
    const std::time_t converted = std::mktime(&fields);
    if (converted == static_cast<std::time_t>(-1)) return std::nullopt;
    return converted;
}

}  // namespace

bool tokenNotValidAt(const ZEL::Tavolix::ZtpCompactDate& start, const ZEL::Tavolix::ZtpCompactDate& end,
                     std::time_t now) {
    std::tm local{};
    if (localtime_r(&now, &local) == nullptr) return true;
    const auto startTime = dateAtTimeOfDay(start, local);
    const auto endTime = dateAtTimeOfDay(end, local);
    if (!startTime || !endTime) return true;
    // With an end of 20240131 and now 15:00 that day, the end becomes 15:00 too and the token is
    // still valid; at 00:00 on 1 February the end is 00:00 on 31 January, which is before now.
    return now < *startTime || *endTime < now;
}

}  // namespace ZEL::Brandle
