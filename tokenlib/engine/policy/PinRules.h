#pragma once

// Which PIN texts a token accepts.

#include <QString>

namespace ZEL::Tavolix {

inline constexpr qsizetype kShortestPin = 4;
inline constexpr qsizetype kLongestPin = 8;

// Every character a decimal digit, or with letters allowed a digit or a letter; an empty PIN
// passes. The length is not checked here.
[[nodiscard]] bool isValidPinText(const QString& pin, bool lettersAllowed);

// The PIN rule of the web dialogs, the engine and the broker: anything when no PIN is
// required; else empty, or 4 to 8 characters that isValidPinText accepts.
[[nodiscard]] bool isValidPin(const QString& pin, bool pinNotRequired, bool lettersAllowed);

// What a token that requires a PIN accepts: empty, or 4 to 8 characters that
// isValidPinText accepts (letters only for fob-style tokens).
[[nodiscard]] bool isAcceptablePin(const QString& pin, bool fobStyle);

}  // namespace ZEL::Tavolix
