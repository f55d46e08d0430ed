#pragma once

// The serial number of a standard token: twelve decimal digits, "9" and eleven digits taken
// from SHA-256 over the issuer, a zero byte and the account (UTF-8), so the same issuer and
// account give the same serial on every machine. When that serial is taken, the next free one
// (+1, wrapping within the eleven digits) is used.

#include <QSet>
#include <QString>

namespace ZEL::Tavolix {

inline constexpr int kStandardSerialDigits = 12;

// The serial the issuer and account ask for, before any is taken.
[[nodiscard]] QString standardSerialOf(const QString& issuer, const QString& account);

// The first serial from standardSerialOf on that `taken` does not hold.
[[nodiscard]] QString freeStandardSerial(const QString& issuer, const QString& account, const QSet<QString>& taken);

}  // namespace ZEL::Tavolix
