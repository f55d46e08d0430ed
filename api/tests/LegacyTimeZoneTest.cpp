// The time-zone field of the old device record under zones east and west of UTC, at noon and
// on both sides of local midnight. The field is UTC minus local time in minutes; comparing the
// times of day alone would give 1380 instead of -60 just after midnight one hour east of UTC,
// and -1140 instead of 300 just before midnight five hours west.

#include "LegacyTestFixture.h"

#include "LegacyRecords.h"

#include <string>

namespace {

using zel::test::LegacyTest;
using zel::test::TimeZoneScope;

QDateTime utc(int month, int day, int hour, int minute, int second = 0) {
    return QDateTime(QDate(2026, month, day), QTime(hour, minute, second), Qt::UTC);
}

struct ZoneCase {
    const char* zone;  // POSIX TZ text: the offset is written as local time to UTC, west positive
    const char* local;  // the local reading of the instant, for the reader
    QDateTime instant;
    int minutes;
};

const ZoneCase kZoneCases[] = {
    {"ZEA-1", "03-10 12:00", utc(3, 10, 11, 0), -60},
    {"ZEA-1", "03-10 23:59:30", utc(3, 10, 22, 59, 30), -60},
    {"ZEA-1", "03-11 00:00:30", utc(3, 10, 23, 0, 30), -60},
    {"ZEA-1", "03-11 00:59", utc(3, 10, 23, 59), -60},
    {"ZWE+5", "03-10 12:00", utc(3, 10, 17, 0), 300},
    {"ZWE+5", "03-10 23:59:30", utc(3, 11, 4, 59, 30), 300},
    {"ZWE+5", "03-11 00:00:30", utc(3, 11, 5, 0, 30), 300},
    {"<+0530>-5:30", "03-11 00:10", utc(3, 10, 18, 40), -330},
    {"<+0530>-5:30", "03-10 23:50", utc(3, 10, 18, 20), -330},
    {"<-0930>+9:30", "03-10 23:59", utc(3, 11, 9, 29), 570},
    {"UTC0", "03-11 00:00:30", utc(3, 11, 0, 0, 30), 0},
    // Summer time in force: two hours east; still just after local midnight.
    {"CET-1CEST,M3.5.0,M10.5.0/3", "07-01 00:30", utc(6, 30, 22, 30), -120},
    {"CET-1CEST,M3.5.0,M10.5.0/3", "01-01 00:30", utc(12, 31, 23, 30).addYears(-1), -60},
    // A zone 30 minutes 45 seconds east: the remainder of the division is dropped.
    {"<+003045>-0:30:45", "03-11 00:10:45", utc(3, 10, 23, 40), -30},
};

TEST_F(LegacyTest, TimeZoneFieldComparesFullDatesAndTimes) {
    const int h = open();
    for (const ZoneCase& c : kZoneCases) {
        TimeZoneScope zone(c.zone);
        clock->instant = c.instant;
        RawRecord raw;
        ASSERT_EQ(GetDeviceInfo(h, nullptr, raw.record()), 1);
        EXPECT_EQ(raw.int32At(76), c.minutes) << c.zone << " at local " << c.local;
        EXPECT_EQ(raw.int32At(72), static_cast<std::int32_t>(c.instant.toSecsSinceEpoch())) << c.zone;
    }
}

TEST_F(LegacyTest, TimeZoneFieldOfTheImplicitSession) {
    ASSERT_EQ(StartPelora(), 1);
    TimeZoneScope zone("ZEA-1");
    clock->instant = utc(3, 10, 23, 0, 30);  // 00:00:30 local
    RawRecord raw;
    ASSERT_EQ(GetPRNInfo(raw.record()), 1);
    EXPECT_EQ(raw.record()->timeZone, -60);
}

TEST(LegacyTimeZone, TheLocalReadingCheckedForEachCase) {
    // The table's local readings, as the C library gives them: a check on the table itself.
    for (const ZoneCase& c : kZoneCases) {
        TimeZoneScope zone(c.zone);
        const QString local = c.instant.toLocalTime().toString(
            QString::fromLatin1(c.local).count(QLatin1Char(':')) == 2 ? "MM-dd HH:mm:ss" : "MM-dd HH:mm");
        EXPECT_EQ(local.toStdString(), c.local) << c.zone;
        EXPECT_EQ(ZEL::Tavolix::Api::legacyTimeZoneMinutes(c.instant), c.minutes) << c.zone << " at local " << c.local;
    }
}

}  // namespace
