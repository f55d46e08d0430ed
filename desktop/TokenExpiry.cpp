/*
 * hasExpired builds on daysUntilExpiry, and that on todayUtc: a death date of 10 March gives 1 on
 * 9 March, then 0, and so expired, on the 10th.
 */
#include "TokenExpiry.h"

#include "DesktopClock.h"

#include <QDateTime>
#include <QTimeZone>

namespace ZEL::Tavolix {

QDate todayUtc() { return QDateTime::fromSecsSinceEpoch(desktopClock()->secondsNow(), QTimeZone::utc()).date(); }

std::optional<qint64> daysUntilExpiry(const QDate& deathDate) {
    if (!deathDate.isValid()) return std::nullopt;
    return todayUtc().daysTo(deathDate);
}

bool hasExpired(const QDate& deathDate) {
    const std::optional<qint64> days = daysUntilExpiry(deathDate);
    return days.has_value() && *days <= 0;
}

}  // namespace ZEL::Tavolix
