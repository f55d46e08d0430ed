// Compact dates YYYYMMDD read into date records.

#include "tokendb/CompactDate.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The record starts filled with 0x7F so that a field the parser leaves unwritten fails its
// comparison instead of passing by chance as zero.
TknDateTime parse(const char (&text)[9]) {
    TknDateTime out;
    std::memset(&out, 0x7F, sizeof out);
    parseCompactDate(&out, text);  // the eight characters, terminator not read
    return out;
}

}  // namespace

TEST(ParseCompactDate, ValidDates) {
    struct Case {
        char text[9];
        int year, month, day, weekday, dayOfYear;
    };
    // Weekdays count from Sunday as 0, so Sunday 20231231 gives 0 and Tuesday 20240507 gives 2.
    // Day numbers start at 1: 7 May 2024 is 31 + 29 + 31 + 30 + 7 = 128, while 2100 has no leap
    // day and ends on 365.
    const Case cases[] = {
        {"20240507", 2024, 5, 7, 2, 128},
        {"20240229", 2024, 2, 29, 4, 60},
        {"19700101", 1970, 1, 1, 4, 1},
        {"21001231", 2100, 12, 31, 5, 365},
        {"20231231", 2023, 12, 31, 0, 365},
    };
    for (const Case& c : cases) {
        TknDateTime d = parse(c.text);
        EXPECT_EQ(d.year, c.year) << c.text;
        EXPECT_EQ(d.month, c.month) << c.text;
        EXPECT_EQ(d.day, c.day) << c.text;
        EXPECT_EQ(d.weekday, c.weekday) << c.text;
        EXPECT_EQ(d.dayOfYear, c.dayOfYear) << c.text;
        EXPECT_EQ(d.hour, 0);
        EXPECT_EQ(d.minute, 0);
        EXPECT_EQ(d.second, 0);
        EXPECT_EQ(d.hundredths, 0);
    }
}

TEST(ParseCompactDate, ImpossibleDatesReadAsZero) {
    const char cases[][9] = {"20241301", "20230229", "2024ab07", "00000101", "abcdefgh"};
    for (const auto& text : cases) {
        TknDateTime d = parse(text);
        EXPECT_EQ(d.year, 0) << text;
        EXPECT_EQ(d.month, 0) << text;
        EXPECT_EQ(d.day, 0) << text;
        EXPECT_EQ(d.weekday, 0) << text;
        EXPECT_EQ(d.dayOfYear, 0) << text;
    }
    // Eight zero bytes with no terminator after them: they read as the zero date, and the output
    // pointer still comes back.
    char zeros[8] = {};
    TknDateTime d;
    EXPECT_EQ(parseCompactDate(&d, zeros), &d);
    EXPECT_EQ(d.year, 0);
    EXPECT_EQ(parseCompactDate(&d, nullptr), &d);
    EXPECT_EQ(d.year, 0);
    EXPECT_EQ(parseCompactDate(nullptr, "20240507"), nullptr);
}

// Where a compact date enters it is checked: eight digits naming a day of the calendar.
TEST(ParseCompactDate, OnlyDaysThatExistArePossible) {
    struct Case {
        const char* text;
        bool possible;
    };
    // 2100 divides by 100 but not by 400 and so has no 29 February; 2000 has one. "2024-5-7" and "
    // 2024050" are eight characters long, so it is the digit check that must refuse them, not the
    // length.
    const Case cases[] = {
        {"20240229", true},  {"20240230", false}, {"20230229", false}, {"21000229", false}, {"20000229", true},
        {"20241301", false}, {"20240001", false}, {"20240100", false}, {"20240431", false}, {"00000101", false},
        {"2024050x", false}, {"2024-5-7", false}, {" 2024050", false}, {"19700101", true},  {"99991231", true},
    };
    for (const Case& c : cases) EXPECT_EQ(isPossibleCompactDate(c.text), c.possible) << c.text;
    EXPECT_FALSE(isPossibleCompactDate(nullptr));
    const char zeros[8] = {};
    EXPECT_FALSE(isPossibleCompactDate(zeros));
}
