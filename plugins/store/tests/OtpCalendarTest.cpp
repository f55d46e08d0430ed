// The engine's calendar functions: the published edge cases, their refusals, and comparison
// by calendar order.

#include "otp/OtpCalendar.h"

#include "OtpTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using otp_test::secondsOf;

namespace {

// Runs the engine's rounding, packing, adding, subtracting and comparing on TknDateTime values and
// checks the results field by field or byte by byte. Both at() overloads go through
// TknDateFromTime64, so dayOfYear and weekday come from the conversion and need not be filled by
// hand. expectTime covers the six civil fields, and a test checks any further field itself.
// Refusal cases keep a copy or a known fill beforehand, because a refused call must leave its
// argument or output as it was.
TknDateTime at(std::int64_t seconds) {
    TknDateTime t{};
    TknDateFromTime64(&t, seconds);
    return t;
}

TknDateTime at(int y, int mo, int d, int h, int mi, int s) { return at(secondsOf(y, mo, d, h, mi, s)); }

void expectTime(const TknDateTime& t, int y, int mo, int d, int h, int mi, int s) {
    EXPECT_EQ(t.year, y);
    EXPECT_EQ(t.month, mo);
    EXPECT_EQ(t.day, d);
    EXPECT_EQ(t.hour, h);
    EXPECT_EQ(t.minute, mi);
    EXPECT_EQ(t.second, s);
}

}  // namespace

// Every row lies on 4 July 2013, so only the time of day may move. 00:03:59 is 239 seconds into
// the day, less than one step of 240, and so falls back to midnight.
TEST(OtpCalendar, RoundDown) {
    struct Case {
        TknDateTime from;
        int seconds;
        int h, mi, s;
    };
    const Case cases[] = {
        {at(2013, 7, 4, 12, 0, 59), 30, 12, 0, 30},
        {at(2013, 7, 4, 0, 3, 59), 240, 0, 0, 0},
        {at(2013, 7, 4, 10, 3, 30), 60, 10, 3, 0},
        {at(2013, 7, 4, 10, 3, 30), 86400, 0, 0, 0},
    };
    for (const Case& c : cases) {
        TknDateTime t = c.from;
        EXPECT_EQ(otp_date_round_down(&t, c.seconds), 0);
        expectTime(t, 2013, 7, 4, c.h, c.mi, c.s);
        EXPECT_EQ(t.hundredths, 0);
        // The derived fields must still fit the date after rounding: 181 days before July plus 4
        // give 185, and weekday 4 is Thursday with Sunday as 0.
        EXPECT_EQ(t.dayOfYear, 185);
        EXPECT_EQ(t.weekday, 4);
    }
}

// A null date, a step of zero or less and a year before 1970 share one status, so callers cannot
// tell these causes apart by it.
TEST(OtpCalendar, RoundDownRefusals) {
    TknDateTime t = at(2013, 7, 4, 12, 0, 59);
    TknDateTime before = t;
    EXPECT_EQ(otp_date_round_down(nullptr, 30), kOtpDateErrNull);
    EXPECT_EQ(otp_date_round_down(&t, 0), kOtpDateErrNull);
    EXPECT_EQ(otp_date_round_down(&t, -30), kOtpDateErrNull);
    TknDateTime old = at(2013, 7, 4, 12, 0, 59);
    old.year = 1969;
    TknDateTime oldBefore = old;
    EXPECT_EQ(otp_date_round_down(&old, 30), kOtpDateErrNull);
    EXPECT_EQ(std::memcmp(&old, &oldBefore, sizeof old), 0);
    EXPECT_EQ(std::memcmp(&t, &before, sizeof t), 0);
}

TEST(OtpCalendar, ToBcd) {
    TknDateTime t = at(2013, 7, 4, 10, 5, 9);
    std::uint8_t out[10];
    std::memset(out, 0xEE, sizeof out);
    EXPECT_EQ(otp_date_to_bcd(&t, out, 7), 0);
    // The year takes two bytes, so seven bytes end with the seconds; the eighth must keep the 0xEE
    // fill.
    const std::uint8_t expected[] = {0x20, 0x13, 0x07, 0x04, 0x10, 0x05, 0x09, 0xEE};
    EXPECT_EQ(std::memcmp(out, expected, sizeof expected), 0);

    t.hundredths = 42;
    std::memset(out, 0xEE, sizeof out);
    EXPECT_EQ(otp_date_to_bcd(&t, out, 10), 0);  // a length above 8 writes 8
    const std::uint8_t all[] = {0x20, 0x13, 0x07, 0x04, 0x10, 0x05, 0x09, 0x42, 0xEE, 0xEE};
    EXPECT_EQ(std::memcmp(out, all, sizeof all), 0);

    std::memset(out, 0xEE, sizeof out);
    EXPECT_EQ(otp_date_to_bcd(nullptr, out, 7), kOtpDateErrNull);
    EXPECT_EQ(otp_date_to_bcd(&t, nullptr, 7), kOtpDateErrNullBcdOut);
    EXPECT_EQ(otp_date_to_bcd(&t, out, 1), kOtpDateErrBcdLength);
    EXPECT_EQ(out[0], 0xEE);
}

TEST(OtpCalendar, BcdByte) {
    struct Case {
        unsigned value;
        std::uint8_t bcd;
    };
    // Up to 255 only the last two decimal digits are packed, so 213 gives 0x13; from 256 on the
    // result is 0xFF.
    const Case cases[] = {{0, 0x00}, {9, 0x09}, {42, 0x42}, {99, 0x99}, {100, 0x00},
                          {213, 0x13}, {255, 0x55}, {256, 0xFF}, {4000000000u, 0xFF}};
    for (const Case& c : cases) EXPECT_EQ(otp_bcd_byte(c.value), c.bcd) << c.value;
}

TEST(OtpCalendar, AddCrossesYearBoundaries) {
    TknDateTime t = at(1986, 1, 1, 0, 0, 0);
    EXPECT_EQ(otp_date_add(&t, -1), 0);
    expectTime(t, 1985, 12, 31, 23, 59, 59);
    EXPECT_EQ(t.dayOfYear, 365);
    // One second reaches 1 January 1986, and 59 days are January's 31 plus February's 28, which
    // lands on 1 March.
    EXPECT_EQ(otp_date_add(&t, 1 + 59 * 86400), 0);
    expectTime(t, 1986, 3, 1, 0, 0, 0);
    EXPECT_EQ(otp_date_add(nullptr, 1), kOtpDateErrNull);
    TknDateTime bad = t;
    bad.month = 13;
    TknDateTime badBefore = bad;
    EXPECT_NE(otp_date_add(&bad, 1), 0);
    EXPECT_EQ(std::memcmp(&bad, &badBefore, sizeof bad), 0);
}

TEST(OtpCalendar, Diff) {
    TknDateTime a = at(2024, 3, 1, 0, 0, 0);
    TknDateTime b = at(2024, 2, 28, 23, 0, 0);
    std::int32_t out = 7;
    EXPECT_EQ(otp_date_diff(&a, &b, &out), 0);
    // The result is first minus second: one hour to the end of 28 February, then the whole leap
    // day, 90000 seconds.
    EXPECT_EQ(out, 86400 + 3600);
    EXPECT_EQ(otp_date_diff(&b, &a, &out), 0);
    EXPECT_EQ(out, -(86400 + 3600));
    out = 7;
    EXPECT_EQ(otp_date_diff(nullptr, &b, &out), kOtpDateErrNull);
    EXPECT_EQ(otp_date_diff(&a, nullptr, &out), kOtpDateErrNull);
    EXPECT_EQ(otp_date_diff(&a, &b, nullptr), kOtpDateErrNullDiffOut);
    TknDateTime early = a;
    early.year = 1960;
    EXPECT_EQ(otp_date_diff(&early, &b, &out), kOtpDateErrNull);
    EXPECT_EQ(out, 7);
}

TEST(OtpCalendar, CompareIgnoresMonthAndDay) {
    TknDateTime a = at(2024, 5, 7, 10, 0, 0);
    TknDateTime b = a;
    // Only month and day change here; dayOfYear stays 128 from the copy, so the two still compare
    // as equal.
    b.month = 1;
    b.day = 1;
    int out = 99;
    EXPECT_EQ(otp_date_compare(&a, &b, &out), 0);
    EXPECT_EQ(out, 0);
    EXPECT_EQ(otp_date_compare(nullptr, &b, &out), kOtpDateErrNull);
    EXPECT_EQ(otp_date_compare(&a, nullptr, &out), kOtpDateErrNull);
    EXPECT_EQ(out, 0);
}

TEST(OtpCalendar, CompareFollowsCalendarOrder) {
    std::mt19937_64 random(7);
    std::uniform_int_distribution<std::int64_t> pick(0, secondsOf(2199, 12, 31, 23, 59, 59));
    for (int i = 0; i < 20000; ++i) {
        std::int64_t x = pick(random);
        // Every fourth pair is -1, 0 or 1 second apart, since random picks alone would hardly ever
        // be equal or adjacent.
        std::int64_t y = (i % 4 == 0) ? x + (i % 3) - 1 : pick(random);  // close pairs as well
        TknDateTime a = at(x);
        TknDateTime b = at(y);
        int out = 0;
        ASSERT_EQ(otp_date_compare(&a, &b, &out), 0);
        ASSERT_EQ(out < 0, x < y) << x << " " << y;
        ASSERT_EQ(out == 0, x == y) << x << " " << y;
    }
}
