#pragma once

// What the desktop reads of a standard HOTP or TOTP token from the record the translation
// layer gives: its parameters (the element its extended attributes hold), whether each code
// uses up a counter value, and whether an import source is a link or picture of such tokens
// rather than a token file.

#include "translation/TranslationTokenInfo.h"

#include "engine/tokens/StandardOtp.h"

#include <QString>

#include <optional>

namespace ZEL::Tavolix {

// The token's standard parameters; nothing for the system's own tokens, or when the element
// is missing or malformed.
[[nodiscard]] std::optional<StandardOtpParameters> standardParameters(const TranslationTokenInfo& token);

// A standard token: its algorithm type says so, or its record holds the element.
[[nodiscard]] bool isStandardToken(const TranslationTokenInfo& token);

// An HOTP token: every code asked of it moves its counter on, so the desktop asks only when
// the user does.
[[nodiscard]] bool isCountingToken(const TranslationTokenInfo& token);

// The token's issuer and account: from its element, else the label split at its first ": "
// (the label a standard token is stored under), else the label as the account.
struct IssuerAndAccount {
    QString issuer;
    QString account;
};
[[nodiscard]] IssuerAndAccount issuerAndAccount(const TranslationTokenInfo& token);

// One line of a standard token's parameters for the user: "TOTP, SHA1, 6 digits, 30 s".
[[nodiscard]] QString standardSummary(const StandardOtpParameters& parameters);

// An import source that holds standard tokens: an otpauth:// or otpauth-migration:// link
// (scheme in any case, after leading blanks), or a regular file that starts as a PNG or JPEG
// picture or as a text of such links. Token files and CT-KIP addresses are neither.
[[nodiscard]] bool isStandardTokenSource(const QString& source);

// The text is a link of standard tokens (the first test above alone).
[[nodiscard]] bool isStandardTokenLink(const QString& text);

}  // namespace ZEL::Tavolix
