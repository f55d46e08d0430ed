// Expiry by whole UTC days on the desktop's clock: yesterday and today are expired, tomorrow
// and a date that is not valid are not.

#include "ScriptedAccessor.h"
#include "TokenExpiry.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

using namespace ZEL::Tavolix;

TEST(TokenExpiry, WholeUtcDaysOnTheDesktopClock) {
    auto clock = std::make_shared<zel::test::SteppedClock>();
    // 23:30 UTC: already the next day east of Greenwich, still this one in UTC.
    clock->seconds = QDateTime(QDate(2026, 3, 10), QTime(23, 30), QTimeZone::utc()).toSecsSinceEpoch();
    setDesktopClock(clock);
    EXPECT_EQ(todayUtc(), QDate(2026, 3, 10));
    const struct {
        QDate death;
        bool expired;
        std::optional<qint64> days;
    } cases[] = {
        {QDate(2026, 3, 9), true, -1},   {QDate(2026, 3, 10), true, 0}, {QDate(2026, 3, 11), false, 1},
        {QDate(2027, 3, 10), false, 365}, {QDate(), false, std::nullopt}, {QDate(2026, 2, 30), false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.death.toString(Qt::ISODate).toStdString());
        EXPECT_EQ(hasExpired(c.death), c.expired);
        EXPECT_EQ(daysUntilExpiry(c.death), c.days);
    }
    setDesktopClock(nullptr);
}

}  // namespace
