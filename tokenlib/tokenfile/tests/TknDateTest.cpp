// Dates of the token files: the published edge cases, the tick base of tokencodes, and
// seconds since 1970 against the C library's timegm on random dates from 1970 to 2199.

#include "tokenfile/TknDate.h"
#include "tokenfile/TknStatus.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <random>
#include <sstream>
#include <string>
#include <climits>
#include <cstring>

#include "harness/Process.h"

namespace {

// The three trailing zeros are hundredths, weekday and dayOfYear. A conversion from such a date
// has to work from the calendar and clock fields alone, since the derived ones are not filled in.
TknDateTime dateOf(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return TknDateTime{y, mo, d, h, mi, s, 0, 0, 0};
}

// struct tm counts years from 1900 and months from 0, hence the two subtractions. timegm reads the
// fields as UTC, so the expected values do not depend on the time zone of the machine; mktime
// would shift them.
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

// A tick is a full 30 seconds, so 29 seconds still give 0 and 30 give 1. Dates between 1970 and
// 1986 are accepted and come out negative: 1986 starts at second 504921600, and 504921600 / 30 =
// 16830720.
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
        // Starting from 7, which no case expects, shows that the call stored the result, even
        // where the result is 0.
        std::int32_t ticks = 7;
        EXPECT_EQ(TknDateToTicks(&c.date, &ticks), kTknOk);
        EXPECT_EQ(ticks, c.ticks);
    }
}

// On refusal the output is set to -1. That is also the arithmetic answer for this date, one second
// before 1970, so only the status tells a caller that the date was refused.
TEST(TknDate, DatesBefore1970AreRefused) {
    TknDateTime d = dateOf(1969, 12, 31, 23, 59, 59);
    std::int64_t seconds = 0;
    EXPECT_EQ(TknDateToTime64(&d, &seconds), kTknErrBeforeEpoch);
    EXPECT_EQ(seconds, -1);
    std::int32_t ticks = 0;
    EXPECT_EQ(TknDateToTicks(&d, &ticks), kTknErrBeforeEpoch);
    EXPECT_EQ(ticks, -1);
}

// 2147483648 is 2^31, the first second that does not fit a signed 32-bit count. The two dates of
// 2100 lie one second apart, which holds only if 28 February is followed directly by 1 March; 2400
// has its leap day again.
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

// 0 and 13 are the nearest values outside the range, the others lie further out. The output must
// become -1 and not keep its 0, which would read as 1 January 1970.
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

// 504921600 seconds are 5844 days. 1 January 1970 was a Thursday, day 4 when Sunday is 0, and (4 +
// 5844) % 7 = 3. Unlike the weekday, the day of year counts from 1.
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

// A negative count is not an error here: the status is kTknOk and the date is 1 January 1900. The
// -1 that a refused conversion stores therefore turns into 1900 when it is converted back, and
// callers have to look for that year.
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

// Weekdays run from 0 for Sunday, so an impossible date needs -1 as its answer; 0 would be a real
// day.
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
    // A fixed seed repeats the same dates on each run of a build, so a failure can be reproduced.
    std::mt19937_64 random(20240507);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    for (int i = 0; i < 100000; ++i) {
        int year = pick(1970, 2199);
        int month = pick(1, 12);
        static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        // Only real dates may be drawn, because timegm would quietly turn 31 April into 1 May and
        // the fields would no longer match. For February the last day is 28 + 1 = 29 in 2000 but
        // 28 in 2100.
        int last = kDays[month - 1] + (month == 2 && TknIsLeapYear(year) ? 1 : 0);
        // The order in which C++ evaluates these arguments is unspecified, so another compiler may
        // draw different dates from the same seed.
        TknDateTime d = dateOf(year, month, pick(1, last), pick(0, 23), pick(0, 59), pick(0, 59));
        std::int64_t seconds = 0;
        ASSERT_EQ(TknDateToTime64(&d, &seconds), kTknOk);
        std::int64_t expected = timegmOf(d);
        ASSERT_EQ(seconds, expected) << year << "-" << month << "-" << d.day;

        TknDateTime back{};
        ASSERT_EQ(TknDateFromTime64(&back, seconds), kTknOk);
        // gmtime_r supplies the weekday and day of year independently of the code under test. Its
        // tm_yday starts at 0, hence the + 1 below.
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

// Python's datetime as the oracle: seconds, weekday, day of year and ticks of dates around
// the ends of the 32-bit range and the century years, and the validity of dates after 2037
// (they are real dates, never "unset").
TEST(TknDate, AgreesWithPythonDatetimePast2038) {
    // One line of answers is printed for each line of input, in the order in which the loop below
    // reads them. isoweekday gives 7 for Sunday, and % 7 makes it 0; 16830720 is the number of
    // ticks from 1970 to 1986.
    const std::string script = R"(
import datetime, sys
epoch = datetime.datetime(1970, 1, 1, tzinfo=datetime.timezone.utc)
for line in sys.stdin:
    y, mo, d, h, mi, s = map(int, line.split())
    t = datetime.datetime(y, mo, d, h, mi, s, tzinfo=datetime.timezone.utc)
    secs = (t - epoch) // datetime.timedelta(seconds=1)
    print(secs, t.isoweekday() % 7, t.timetuple().tm_yday, secs // 30 - 16830720)
)";
    // The list stays within year 9999, the last one Python's datetime can hold. Ticks outgrow 32
    // bits about 2041 years after 1986, so the year 4000 still takes the first branch below and
    // 9999 the second.
    const TknDateTime dates[] = {
        dateOf(1986, 1, 1),          dateOf(2000, 2, 29, 12, 0, 0), dateOf(2024, 5, 31),
        dateOf(2038, 1, 19, 3, 14, 7), dateOf(2038, 1, 19, 3, 14, 8), dateOf(2038, 1, 20),
        dateOf(2040, 12, 31, 23, 59, 59), dateOf(2100, 2, 28), dateOf(2100, 3, 1), dateOf(2400, 2, 29),
        dateOf(2400, 12, 31), dateOf(3000, 6, 15, 8, 30, 0), dateOf(4000, 1, 1), dateOf(9999, 12, 31, 23, 59, 59),
    };
    std::string input;
    for (const TknDateTime& d : dates) {
        input += std::to_string(d.year) + " " + std::to_string(d.month) + " " + std::to_string(d.day) + " " +
                 std::to_string(d.hour) + " " + std::to_string(d.minute) + " " + std::to_string(d.second) + "\n";
    }
    std::istringstream answers(zel::test::runPython(script, input));
    for (const TknDateTime& d : dates) {
        long long seconds = 0, ticks = 0;
        int weekday = 0, dayOfYear = 0;
        // Stops the test when the answers run out, for instance because the script failed;
        // otherwise the remaining dates would be compared with zeros.
        ASSERT_TRUE(answers >> seconds >> weekday >> dayOfYear >> ticks);
        SCOPED_TRACE(std::to_string(d.year) + "-" + std::to_string(d.month) + "-" + std::to_string(d.day));
        std::int64_t ours = 0;
        ASSERT_EQ(TknDateToTime64(&d, &ours), kTknOk);
        EXPECT_EQ(ours, seconds);
        EXPECT_EQ(TknWeekday(d.year, d.month, d.day), weekday);
        EXPECT_EQ(TknDayOfYear(d.year, d.month, d.day), dayOfYear);
        EXPECT_EQ(TknDateIsValid(d.year, d.month, d.day), 1);
        TknDateTime back{};
        ASSERT_EQ(TknDateFromTime64(&back, ours), kTknOk);
        EXPECT_EQ(back.year, d.year);
        EXPECT_EQ(back.weekday, weekday);
        std::int32_t ourTicks = 0;
        // The expected ticks are held in 64 bits, so they can be compared with the limit before
        // anything is narrowed.
        if (ticks <= INT32_MAX) {
            ASSERT_EQ(TknDateToTicks(&d, &ourTicks), kTknOk);
            EXPECT_EQ(ourTicks, ticks);
            // Ticks past 2038 convert back in 64 bits: the same date, never 1900.
            TknDateTime fromTicks{};
            ASSERT_EQ(TknDateFromTicks(&fromTicks, ourTicks), kTknOk);
            // Only the date is compared, because a tick drops up to 29 seconds: 03:14:07 comes
            // back as 03:14:00.
            EXPECT_EQ(fromTicks.year, d.year);
            EXPECT_EQ(fromTicks.month, d.month);
            EXPECT_EQ(fromTicks.day, d.day);
        } else {
            EXPECT_EQ(TknDateToTicks(&d, &ourTicks), kTknErrRange);  // refused, never wrapped
            EXPECT_EQ(ourTicks, -1);
        }
    }
}

// Two-digit years turn over at 86, the year the ticks start from, and numbers outside 0 to 99 pass
// unchanged. The month length works for 1900 too, while a valid date must lie between 1970 and
// 9999.
TEST(TknDate, CalendarHelpersTable) {
    EXPECT_EQ(TknExpandYear(85), 2085);
    EXPECT_EQ(TknExpandYear(86), 1986);
    EXPECT_EQ(TknExpandYear(100), 100);
    EXPECT_EQ(TknExpandYear(-1), -1);
    EXPECT_EQ(TknDaysInMonth(2000, 2), 29);
    EXPECT_EQ(TknDaysInMonth(1900, 2), 28);
    EXPECT_EQ(TknDaysInMonth(0, 2), 29);  // year 0 expands to 2000
    EXPECT_EQ(TknDaysInMonth(2023, 13), -1);
    EXPECT_EQ(TknDateIsValid(1969, 12, 31), 0);
    EXPECT_EQ(TknDateIsValid(2100, 2, 29), 0);
    EXPECT_EQ(TknDateIsValid(10000, 1, 1), 0);
    EXPECT_EQ(TknTimeIsValid(23, 59, 59, 99), 1);
    EXPECT_EQ(TknTimeIsValid(24, 0, 0, 0), 0);
    EXPECT_EQ(TknTimeIsValid(-1, 0, 0, 0), 0);
    TknDateTime d{};
    ASSERT_EQ(TknDateFromTicks(&d, 0), kTknOk);
    EXPECT_EQ(d.year, 1986);
    EXPECT_EQ(d.weekday, 3);
    EXPECT_EQ(d.dayOfYear, 1);
}

// Order 0 reads month/day/year, 1 day/month/year and 2 year/month/day, so 31/01/2005 fails under
// order 0 with month 31. Date and time may come in either order, and a text with only a time takes
// today's date.
TEST(TknDate, ParsingTexts) {
    TknDateTime today{};
    ASSERT_EQ(TknDateToday(&today), kTknOk);
    struct Case {
        const char* text;
        int order;
        int rc;
        TknDateTime expected;  // year 0: today's date
    };
    const Case cases[] = {
        {"2005/01/31", 2, kTknOk, {2005, 1, 31, 0, 0, 0, 0, 1, 31}},
        {"01/31/05 10:30:15.50", 0, kTknOk, {2005, 1, 31, 10, 30, 15, 50, 1, 31}},
        {"10:30:15.50 01/31/05   ", 0, kTknOk, {2005, 1, 31, 10, 30, 15, 50, 1, 31}},
        {"31/01/2005", 0, kTknErrDateText, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"10:30PM", 1, kTknOk, {0, 0, 0, 22, 30, 0, 0, 0, 0}},
        {"2040/02/29", 2, kTknOk, {2040, 2, 29, 0, 0, 0, 0, 3, 60}},
    };
    for (const Case& c : cases) {
        TknDateTime d{};
        EXPECT_EQ(TknDateParse(&d, c.text, c.order), c.rc) << c.text;
        const TknDateTime& e = c.expected;
        // This also holds for the refused 31/01/2005: after that error the output contains today's
        // date, not the zeros it started with.
        EXPECT_EQ(d.year, e.year != 0 ? e.year : today.year) << c.text;
        EXPECT_EQ(d.month, e.year != 0 ? e.month : today.month) << c.text;
        EXPECT_EQ(d.day, e.year != 0 ? e.day : today.day) << c.text;
        EXPECT_EQ(d.hour, e.hour) << c.text;
        EXPECT_EQ(d.minute, e.minute) << c.text;
        EXPECT_EQ(d.second, e.second) << c.text;
        EXPECT_EQ(d.hundredths, e.hundredths) << c.text;
        if (e.year != 0) {
            EXPECT_EQ(d.weekday, e.weekday) << c.text;
            EXPECT_EQ(d.dayOfYear, e.dayOfYear) << c.text;
        }
    }
    // An empty or null text is refused before the output is written, unlike a date that fails
    // while being read.
    TknDateTime untouched = dateOf(2001, 2, 3);
    EXPECT_EQ(TknDateParse(&untouched, "", 2), kTknErrDateText);
    EXPECT_EQ(TknDateParse(&untouched, nullptr, 2), kTknErrDateText);
    EXPECT_EQ(untouched.year, 2001);

    int y = 0, m = 0, day = 0;
    // The word parsers return 1 for accepted and 0 for refused, not a status code. A missing year
    // is taken from today.
    EXPECT_EQ(TknParseDateWord(&y, &m, &day, "5/6", 1), 1);
    EXPECT_EQ(day, 5);
    EXPECT_EQ(m, 6);
    EXPECT_EQ(y, today.year);
    int h = 0, mi = 0, s = 0, hs = 0;
    // P adds 12 to the hour: 10:30PM gave 22 above, while 12 becomes 24 and is refused. A lone
    // number is read as an hour, so 7 passes and 2005 does not.
    EXPECT_EQ(TknParseTimeWord(&h, &mi, &s, &hs, "12:00P"), 0);  // hour 24
    EXPECT_EQ(TknParseTimeWord(&h, &mi, &s, &hs, "2005"), 0);
    EXPECT_EQ(TknParseTimeWord(&h, &mi, &s, &hs, "7"), 1);
    EXPECT_EQ(h, 7);
}

TEST(TknDate, FormattingAndSixBitTexts) {
    // The third argument picks the date layout and the fourth the time layout; 3 in either place
    // leaves that part out together with the space between them.
    const TknDateTime d{2024, 5, 31, 13, 5, 9, 7, 5, 152};
    char out[32];
    ASSERT_EQ(TknDateFormat(&d, out, 6, 6), kTknOk);
    EXPECT_STREQ(out, "2024/05/31 01:05:09.07P");
    ASSERT_EQ(TknDateFormat(&d, out, 6, 3), kTknOk);
    EXPECT_STREQ(out, "2024/05/31");
    ASSERT_EQ(TknDateFormat(&d, out, 1, 1), kTknOk);
    EXPECT_STREQ(out, "31/05/24 13:05:09");
    // The 12-hour layouts mark 13:05 as 01:05 with P, but noon keeps the A.
    const TknDateTime noon{2024, 5, 31, 12, 0, 0, 0, 5, 152};
    ASSERT_EQ(TknDateFormat(&noon, out, 3, 4), kTknOk);
    EXPECT_STREQ(out, "12:00A");

    // Three bytes are 24 bits and make four characters of six bits, each added to a space: 0 gives
    // ' ' and 63 gives '_'.
    const std::uint8_t zeros[3] = {0, 0, 0};
    const std::uint8_t ones[3] = {0xFF, 0xFF, 0xFF};
    char text[13] = {};
    TknSixBitEncode(text, zeros, 3);
    EXPECT_EQ(std::string(text, 4), "    ");
    TknSixBitEncode(text, ones, 3);
    EXPECT_EQ(std::string(text, 4), "____");
    // Nine bytes become 12 characters. The encoder is given the count of bytes and the decoder the
    // count of characters.
    const std::uint8_t nine[9] = {1, 2, 3, 250, 128, 64, 33, 0, 199};
    TknSixBitEncode(text, nine, 9);
    std::uint8_t back[9] = {};
    TknSixBitDecode(back, text, 12);
    EXPECT_EQ(std::memcmp(back, nine, 9), 0);
    for (char c : std::string(text, 12)) {
        EXPECT_GE(c, ' ');
        EXPECT_LE(c, '_');
    }
}
