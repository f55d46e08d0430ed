#pragma once

// When a token has expired, for every place of the desktop that asks (the code display, the
// token menu, the expiry check): counted in whole days from today's date in UTC, as the
// desktop's clock tells it, to the token's death date.

#include <QDate>

#include <optional>

namespace ZEL::Tavolix {

// Today's date in UTC by the desktop's clock.
QDate todayUtc();

// Days from today to the death date (0 on the day itself, negative after it); nothing for a
// date that is not valid (never read, or no date at all).
std::optional<qint64> daysUntilExpiry(const QDate& deathDate);

// Expired on and after the death date. A date that is not valid is no expiry: a token whose
// death date could not be read must not be shown as expired, nor renewed for it.
bool hasExpired(const QDate& deathDate);

}  // namespace ZEL::Tavolix
