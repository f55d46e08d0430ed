// Dates of the token files: the published edge cases, the tick base of tokencodes, and
// seconds since 1970 against the C library's timegm on random dates from 1970 to 2199.

#include "tokenfile/TknDate.h"
#include "tokenfile/TknStatus.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <random>

namespace {

TknDateTime dateOf(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return TknDateTime{y, mo, d, h, mi, s, 0, 0, 0};
}

std::int64_t timegmOf(const TknDateTime& d) {
    std::tm t{};
    t.tm_year = d.year - 1900;
    t.tm_mon = d.month - 1;
    t.tm_mday = d.day;
    t.tm_hour = d.hour;
    t.tm_min = d.minute;
    t.tm_sec = d.second;
    return static_cast<std::int64_t>(timegm(&t));
}

}  // namespace

TEST(TknDate, TicksCountThirtySecondsFrom1986) {
    struct Case {
        TknDateTime date;
        std::int32_t ticks;
    };
    const Case cases[] = {
        {dateOf(1986, 1, 1), 0},
        {dateOf(1986, 1, 1, 0, 0, 29), 0},
        {dateOf(1986, 1, 1, 0, 0, 30), 1},
        {dateOf(1970, 1, 1), -16830720},
    };
    for (const Case& c : cases) {
        std::int32_t ticks = 7;
        EXPECT_EQ(TknDateToTicks(&c.date, &ticks), kTknOk);
        EXPECT_EQ(ticks, c.ticks);
    }
}

TEST(TknDate, DatesBefore1970AreRefused) {
    TknDateTime d = dateOf(1969, 12, 31, 23, 59, 59);
    std::int64_t seconds = 0;
    EXPECT_EQ(TknDateToTime64(&d, &seconds), kTknErrBeforeEpoch);
    EXPECT_EQ(seconds, -1);
    std::int32_t ticks = 0;
    EXPECT_EQ(TknDateToTicks(&d, &ticks), kTknErrBeforeEpoch);
    EXPECT_EQ(ticks, -1);
}

TEST(TknDate, PublishedSecondsValues) {
    struct Case {
        TknDateTime date;
        std::int64_t seconds;
    };
    const Case cases[] = {
        {dateOf(2000, 3, 1), 951868800},
        {dateOf(1970, 1, 1), 0},
        {dateOf(2038, 1, 19, 3, 14, 8), 2147483648LL},
        // The century years: 2100 is not a leap year, 2000 was.
        {dateOf(2100, 3, 1), 4107542400LL},
        {dateOf(2100, 2, 28, 23, 59, 59), 4107542399LL},
        {dateOf(2400, 3, 1), 13574649600LL},
    };
    for (const Case& c : cases) {
        std::int64_t seconds = 0;
        EXPECT_EQ(TknDateToTime64(&c.date, &seconds), kTknOk);
        EXPECT_EQ(seconds, c.seconds) << c.date.year << "-" << c.date.month << "-" << c.date.day;
    }
}

TEST(TknDate, MonthOutsideTheYearIsRefused) {
    for (int month : {0, 13, -1, 1000000}) {
        TknDateTime d = dateOf(2020, month, 1);
        std::int64_t seconds = 0;
        EXPECT_EQ(TknDateToTime64(&d, &seconds), kTknErrRange);
        EXPECT_EQ(seconds, -1);
    }
}

TEST(TknDate, NullArgumentsAreRefused) {
    TknDateTime d = dateOf(2020, 1, 1);
    std::int64_t seconds = 0;
    std::int32_t ticks = 0;
    EXPECT_EQ(TknDateToTime64(nullptr, &seconds), kTknErrArgument);
    EXPECT_EQ(TknDateToTime64(&d, nullptr), kTknErrArgument);
    EXPECT_EQ(TknDateToTicks(&d, nullptr), kTknErrArgument);
    EXPECT_EQ(TknDateToTicks(nullptr, &ticks), kTknErrArgument);
    EXPECT_EQ(TknDateFromTime64(nullptr, 0), kTknErrArgument);
}

TEST(TknDate, FromTime64FillsWeekdayAndDayOfYear) {
    TknDateTime d{};
    EXPECT_EQ(TknDateFromTime64(&d, 504921600), kTknOk);
    EXPECT_EQ(d.year, 1986);
    EXPECT_EQ(d.month, 1);
    EXPECT_EQ(d.day, 1);
    EXPECT_EQ(d.weekday, 3);  // a Wednesday
    EXPECT_EQ(d.dayOfYear, 1);
    EXPECT_EQ(d.hundredths, 0);
}

TEST(TknDate, NegativeTimeBecomes1900) {
    TknDateTime d{};
    EXPECT_EQ(TknDateFromTime64(&d, -1), kTknOk);
    EXPECT_EQ(d.year, 1900);
    EXPECT_EQ(d.month, 1);
    EXPECT_EQ(d.day, 1);
    EXPECT_EQ(d.hour, 0);
    EXPECT_EQ(d.weekday, 1);  // 1 January 1900 was a Monday
    EXPECT_EQ(d.dayOfYear, 1);
}

TEST(TknDate, WeekdayByZeller) {
    EXPECT_EQ(TknWeekday(2024, 1, 1), 1);
    EXPECT_EQ(TknWeekday(2000, 2, 29), 2);
    EXPECT_EQ(TknWeekday(2024, 13, 1), -1);
    EXPECT_EQ(TknWeekday(2024, 1, 32), -1);
    EXPECT_EQ(TknWeekday(-1, 1, 1), -1);
}

// 10^5 random date-times from 1970 to 2199: seconds agree with timegm, and converting back
// gives the same fields with timegm's weekday and day of year.
TEST(TknDate, AgreesWithTimegmFrom1970To2199) {
    std::mt19937_64 random(20240507);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    for (int i = 0; i < 100000; ++i) {
        int year = pick(1970, 2199);
        int month = pick(1, 12);
        static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        int last = kDays[month - 1] + (month == 2 && TknIsLeapYear(year) ? 1 : 0);
        TknDateTime d = dateOf(year, month, pick(1, last), pick(0, 23), pick(0, 59), pick(0, 59));
        std::int64_t seconds = 0;
        ASSERT_EQ(TknDateToTime64(&d, &seconds), kTknOk);
        std::int64_t expected = timegmOf(d);
        ASSERT_EQ(seconds, expected) << year << "-" << month << "-" << d.day;

        TknDateTime back{};
        ASSERT_EQ(TknDateFromTime64(&back, seconds), kTknOk);
        std::tm t{};
        std::time_t tt = static_cast<std::time_t>(seconds);
        gmtime_r(&tt, &t);
        ASSERT_EQ(back.year, d.year);
        ASSERT_EQ(back.month, d.month);
        ASSERT_EQ(back.day, d.day);
        ASSERT_EQ(back.hour, d.hour);
        ASSERT_EQ(back.minute, d.minute);
        ASSERT_EQ(back.second, d.second);
        ASSERT_EQ(back.weekday, t.tm_wday);
        ASSERT_EQ(back.dayOfYear, t.tm_yday + 1);
    }
}
